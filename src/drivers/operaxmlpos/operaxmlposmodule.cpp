/*
 * Describes the Opera XML-POS type to the engine as one module value. A table of rows ties the
 * stored columns to the settings members and their edit controls, and it serves both the bindings
 * and the configure step. Settings from either route, the rows or the plain arguments of
 * ConfigureOperaXmlPos, go through Apply, which turns them into the engine's configuration.
 */
#include "drivers/operaxmlpos/operaxmlposmodule.h"

#include "drivers/kit/settingsrows.h"
#include "drivers/operaxmlpos/operaxmlposdriver.h"
#include "engine/enginetypes.h"
#include "engine/pmsengine.h"

namespace {

using namespace SettingsRows;
using namespace Controls;
using C = TOperaXmlPosSettings;
constexpr TTableId Opera = TTableId::OperaXmlPos;
using enum TStoredForm;

// The control names repeat those Group() gives its edits, so renaming an edit means changing both
// places. The address has a row here but no edit in that group.
TRows<C> Rows()
{
    return {Address(&C::address),
            Text("Edit_MicrosXML_Port", Opera, "Port", &C::port, AsTyped),
            Text("Edit_MicrosXML_WorkstationID", Opera, "WorkstationID", &C::workstationId, AsTyped),
            Text("Edit_MicrosXML_Ravenue", Opera, "RavenueCenter", &C::revenueCenter, AsTyped),
            Text("Edit_MicrosXML_WaiterId", Opera, "WaiterID", &C::waiterId, AsTyped),
            Text("Edit_MicrosXML_PaymentMethod", Opera, "PaymentMethod", &C::paymentMethod, AsTyped)};
}

TGroupDef Group()
{
    return {"Group_Micros_XML",
            "Opera XML-POS (IFC Part Number 5009-313) Certified interface",
            {PortEdit("Edit_MicrosXML_Port", "Port", "91"),
             Edit("Edit_MicrosXML_WorkstationID", "Workstation ID", "CompName"),
             Edit("Edit_MicrosXML_Ravenue", "Revenue Center", "1"),
             Edit("Edit_MicrosXML_WaiterId", "WaiterId", "1"),
             Edit("Edit_MicrosXML_PaymentMethod", "Payment Method", "1")}};
}

// Both routes of configuring pass through here, so what is set here holds for either.
TTypeConfiguration Apply(const C& settings, const TApplyContext& context)
{
    TTypeConfiguration c =
        AddressedConfiguration(InterfaceCodes::OperaXmlPos, settings, context.guestPays, TLinkStart::Tcp);
    c.startMessage = "Please wait....";
    return c;
}

} // namespace

void ConfigureOperaXmlPos(TPmsEngine& engine, const QByteArray& address, const QByteArray& port,
                          const QByteArray& workstationId, const QByteArray& revenueCenter,
                          const QByteArray& waiterId, const QByteArray& paymentMethod, bool guestPays)
{
    // The braces fill the settings by position. All the members are QByteArray, so two swapped
    // arguments would still compile; keep the order of TOperaXmlPosSettings.
    engine.Configure(
        Apply({address, port, workstationId, revenueCenter, waiterId, paymentMethod}, {guestPays, {}}));
}

TTypeModule OperaXmlPosModule()
{
    TTypeModule m;
    m.row = PostingTypeRow(InterfaceCodes::OperaXmlPos, "Opera XML-POS", TTransport::Link,
                           THealthRule::LinkConnected);
    m.row.sequenceStep = TSequenceStep::AdvanceBeforePosting;
    m.row.keepsTypedLastName = true;
    m.row.upperCasesNames = true;
    m.row.answerVariant = TAnswerVariant::OperaReferences;
    m.row.createDriver = MakeDriver<TOperaXmlPosDriver>;
    m.item = ListItem("Opera XML-POS (IFC 5009-313)");
    m.group = Group();
    m.bindings = Bindings(Rows());
    m.extras.saveTrimsEngineText = true;
    m.extras.enabledWhenApplied = {"Edit_Addr"};
    m.configure = Step(Rows(), Apply);
    return m;
}
