/*
 * Describes the IDS-Micros interface type to the program: its table row, list entry, settings
 * group, stored fields and configuration step. It keeps no settings type of its own but fills
 * TMicrosSettings and hands them to the Micros configuration under its own interface code. Rows()
 * feeds both the bindings and the configure step, so the two work from the same list of fields.
 */
#include "drivers/idsmicros/idsmicrosmodule.h"

#include "drivers/idsmicros/idsmicrosdriver.h"
#include "drivers/kit/settingsrows.h"
#include "drivers/micros/microsmodule.h"
#include "engine/enginetypes.h"

namespace {

using namespace SettingsRows;
using namespace Controls;
using C = TMicrosSettings;
constexpr TTableId Main = TTableId::Main;
using enum TStoredForm;

// Stored in the Micros fields of the main table.
TRows<C> Rows()
{
    return {Address(&C::address), Text("Edit_IDS_Port", Main, "Micros_Port", &C::port, AsTyped),
            Text("Edit_IDS_Workstation", Main, "Micros_WorkStation", &C::workstation, AsTyped),
            Text("Edit_IDS_Workstation_Num", Main, "Micros_WorkStationNum", &C::workstationNum, AsTyped),
            WindowText("Edit_IDS_PaymentMethod", &C::paymentMethod)};
}

// Controls are tied to Rows() by plain strings, so the compiler does not notice a name that is
// changed in only one of the two places.
TGroupDef Group()
{
    return {"Group_IDS_Micros",
            " IDS-MICROS ",
            {PortEdit("Edit_IDS_Port", "Port", "91"), Edit("Edit_IDS_Workstation", "Workstation", "CompName"),
             Edit("Edit_IDS_Workstation_Num", "Workstation Num.", "1"),
             Edit("Edit_IDS_Outlet", "Outlet", "1"), Edit("Edit_IDS_PaymentMethod", "Payment Method", "1")}};
}

TTypeConfiguration Apply(const C& settings, const TApplyContext& context)
{
    return MicrosConfiguration(InterfaceCodes::IdsMicros, settings, context.guestPays);
}

} // namespace

TTypeModule IdsMicrosModule()
{
    TTypeModule m;
    m.row =
        PostingTypeRow(InterfaceCodes::IdsMicros, "IDS-Micros", TTransport::Link, THealthRule::LinkConnected);
    m.row.dropsLinkOnClose = true;
    m.row.createDriver = MakeDriver<TIdsMicrosDriver>;
    m.item = ListItem("IDS-Micros");
    m.group = Group();
    m.bindings = Bindings(Rows());
    // The payment method is shared with Micros: the window shows the stored one in both fields.
    m.extras.microsPaymentMethodControl = "Edit_IDS_PaymentMethod";
    // Pairs this window's payment field with the one in the Micros group; both control names must
    // exist for the copy to work.
    m.extras.copiedAtLoading = {{"Edit_IDS_PaymentMethod", "Edit_MicrosPaymentMethod"}};
    m.configure = Step(Rows(), Apply);
    return m;
}
