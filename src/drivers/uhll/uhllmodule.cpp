/*
 * Describes the Comtrol UHLL interface type to the program and turns its settings into an engine
 * configuration. UhllModule bundles the type's row, driver factory, settings group and value
 * bindings. Apply is the one place that builds the configuration: the module's configure step and
 * ConfigureUhll both go through it, so the two routes cannot drift apart.
 */
#include "drivers/uhll/uhllmodule.h"

#include "drivers/kit/settingsrows.h"
#include "drivers/uhll/uhlldriver.h"
#include "engine/enginetypes.h"
#include "engine/pmsengine.h"

namespace {

using namespace SettingsRows;
using namespace Controls;
using C = TUhllSettings;
constexpr TPlainFile Uhll = TPlainFile::Uhll;
using enum TStoredForm;

TRows<C> Rows()
{
    return {Address(&C::address), Text("Edit_UHLL_Port", Uhll, "line 1", &C::port, Trimmed),
            Text("Edit_UHLL_DMM", Uhll, "line 2", &C::dmmId, Trimmed)};
}

TGroupDef Group()
{
    // The edit names repeat those in Rows, so a rename has to be made in both.
    return {"Group_UHLL",
            "Comtrol Lodging Link (UHLL API Interface)",
            {PortEdit("Edit_UHLL_Port", "Port", "4600"), Edit("Edit_UHLL_DMM", "DMM Identification", "333")}};
}

TTypeConfiguration Apply(const C& settings, const TApplyContext&)
{
    // The fixed true stands where WINHMS passes context.guestPays, which is why the context
    // parameter is unnamed and unread here.
    TTypeConfiguration c =
        AddressedConfiguration(InterfaceCodes::ComtrolUhll, settings, true, TLinkStart::Tcp);
    c.startMessage = "Please wait....";
    return c;
}

} // namespace

void ConfigureUhll(TPmsEngine& engine, const QByteArray& address, const QByteArray& port,
                   const QByteArray& dmmId)
{
    engine.Configure(Apply({address, port, dmmId}, {}));
}

TTypeModule UhllModule()
{
    TTypeModule m;
    m.row = PostingTypeRow(InterfaceCodes::ComtrolUhll, "Comtrol UHLL", TTransport::Link,
                           THealthRule::LinkConnected);
    m.row.busyException = true;
    m.row.createDriver = MakeDriver<TUhllDriver>;
    m.item = ListItem("Comtrol Lodging Link (UHLL)");
    m.group = Group();
    m.bindings = Bindings(Rows());
    m.extras.saveTrimsEngineText = true;
    m.extras.enabledWhenApplied = {"Edit_Addr"};
    m.configure = Step(Rows(), Apply);
    return m;
}
