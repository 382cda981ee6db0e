/*
 * Describes the WINHMS interface type to the program and turns its settings into an engine
 * configuration. Rows ties each setting to its edit control and its stored column, and Group lays
 * out the same controls with their defaults. The module's configure step and ConfigureWinhms both
 * end in Apply, so either route yields the same configuration for the same values.
 */
#include "drivers/winhms/winhmsmodule.h"

#include "drivers/kit/settingsrows.h"
#include "drivers/winhms/winhmsdriver.h"
#include "engine/enginetypes.h"
#include "engine/pmsengine.h"

namespace {

using namespace SettingsRows;
using namespace Controls;
using C = TWinhmsSettings;
constexpr TTableId Winhms = TTableId::Winhms;
using enum TStoredForm;

TRows<C> Rows()
{
    // Control and column names are lookup keys: their spelling has to stay the same here, in Group
    // and in the stored table.
    return {Address(&C::address), Text("Edit_WINHMSPort", Winhms, "Port", &C::port, Trimmed),
            Text("Edit_WINHMSNaration", Winhms, "Naration", &C::narration, Trimmed),
            Text("Edit_WINHMSRavenueID", Winhms, "RavenueID", &C::revenueId, Trimmed)};
}

TGroupDef Group()
{
    return {"Group_WINHMS",
            " WINHMS ",
            {PortEdit("Edit_WINHMSPort", "Port", "1456"), Edit("Edit_WINHMSNaration", "Naration", "Internet"),
             Edit("Edit_WINHMSRavenueID", "Revenue ID", "1")}};
}

TTypeConfiguration Apply(const C& settings, const TApplyContext& context)
{
    return AddressedConfiguration(InterfaceCodes::Winhms, settings, context.guestPays, TLinkStart::Tcp);
}

} // namespace

void ConfigureWinhms(TPmsEngine& engine, const QByteArray& address, const QByteArray& port,
                     const QByteArray& narration, const QByteArray& revenueId, bool guestPays)
{
    // Both braces fill by position, so the values must follow the field order of TWinhmsSettings;
    // all four are QByteArray, and the compiler would not notice a swap.
    engine.Configure(Apply({address, port, narration, revenueId}, {guestPays, {}}));
}

TTypeModule WinhmsModule()
{
    TTypeModule m;
    m.row = PostingTypeRow(InterfaceCodes::Winhms, "WINHMS", TTransport::Link, THealthRule::LinkConnected);
    m.row.createDriver = MakeDriver<TWinhmsDriver>;
    m.item = ListItem("WINHMS");
    m.group = Group();
    m.bindings = Bindings(Rows());
    m.extras.saveTrimsEngineText = true;
    m.configure = Step(Rows(), Apply);
    return m;
}
