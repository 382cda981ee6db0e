#include "drivers/prototype/prototypemodule.h"

#include "drivers/kit/settingsrows.h"
#include "drivers/prototype/prototypedriver.h"

namespace {

using namespace SettingsRows;
using C = TPrototypeSettings;

// Where each field is stored. The address is the common one (main table "Address"); a type with fields
// of its own stores them in its table (engine/typesettings.h TTableId, config/settingsschema.cpp).
TRows<C> Rows()
{
    return {Address(&C::address)};
}

// How the settings reach the engine: the parts the engine uses itself (the address, the link to start)
// and the struct for the driver.
TTypeConfiguration Apply(const C& settings, const TApplyContext& context)
{
    return AddressedConfiguration(kPrototypeCode, settings, context.guestPays);
}

} // namespace

TTypeModule PrototypeModule()
{
    TTypeModule m;
    m.row = PostingTypeRow(kPrototypeCode, "Prototype", TTransport::None, THealthRule::Configured);
    m.row.createDriver = MakeDriver<TPrototypeDriver>;
    m.item = ListItem("Prototype");
    m.group = TGroupDef{"Group_Prototype", " PROTOTYPE ", {}};
    m.bindings = Bindings(Rows());
    m.configure = Step(Rows(), Apply);
    return m;
}
