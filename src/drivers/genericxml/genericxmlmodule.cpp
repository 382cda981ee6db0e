/*
 * Describes the Generic XML type to the settings window and the engine. Rows ties three edit
 * controls to their stored keys and to fields of TGenericXmlSettings, Group lays out the controls,
 * and Apply turns filled settings into an engine configuration. GenericXmlModule hands all three
 * over in one TTypeModule, while ConfigureGenericXml reaches the same Apply directly from plain
 * values, so both ways build the configuration alike.
 */
#include "drivers/genericxml/genericxmlmodule.h"

#include "drivers/genericxml/genericxmldriver.h"
#include "drivers/kit/settingsrows.h"
#include "engine/enginetypes.h"
#include "engine/pmsengine.h"

namespace {

using namespace SettingsRows;
using namespace Controls;
using C = TGenericXmlSettings;
constexpr TTableId Xml = TTableId::GenericXml;
using enum TStoredForm;

TRows<C> Rows()
{
    return {Address(&C::address), Text("Edit_KWXML_Port", Xml, "KW_XML_Port", &C::port, Trimmed),
            Text("Edit_KWXMLVerify", Xml, "KW_XML_GVerify", &C::verifyTemplate, Trimmed),
            Text("Edit_KWXMLPayment", Xml, "KW_XML_AddPayment", &C::paymentTemplate, Trimmed)};
}

TGroupDef Group()
{
    // The first three control names must stay the same as in Rows, which binds by them.
    // Check_TestServer has no row there, so its state is not among the settings.
    return {"Group_KW_XML",
            " Generic XML",
            {PortEdit("Edit_KWXML_Port", "Port", "85"),
             ReadOnly("Edit_KWXMLVerify", "Guest Verify (URL without Addr and Room Num)", "/verify?room=*"),
             ReadOnly("Edit_KWXMLPayment", "Add Payment (URL without Addr and Payment)",
                      "/addpayment?room=*&guestid=*&amount=*"),
             Check("Check_TestServer", "Test Server", false)}};
}

TTypeConfiguration Apply(const C& settings, const TApplyContext& context)
{
    return AddressedConfiguration(InterfaceCodes::GenericXml, settings, context.guestPays);
}

} // namespace

void ConfigureGenericXml(TPmsEngine& engine, const QByteArray& address, const QByteArray& port,
                         const QByteArray& verifyTemplate, const QByteArray& paymentTemplate, bool guestPays)
{
    // Filled by position: the four texts share one type, so swapping two fields of
    // TGenericXmlSettings would still compile.
    engine.Configure(Apply({address, port, verifyTemplate, paymentTemplate}, {guestPays, {}}));
}

TTypeModule GenericXmlModule()
{
    TTypeModule m;
    m.row = PostingTypeRow(InterfaceCodes::GenericXml, "Generic XML", TTransport::Http,
                           THealthRule::NoHttpOutage);
    m.row.timeoutReport = TTimeoutReport::PendingResult;
    m.row.timeoutCloses = TTimeoutClose::HttpClients;
    m.row.logsNameComparisons = true;
    m.row.createDriver = MakeDriver<TGenericXmlDriver>;
    m.item = ListItem("Generic XML");
    m.group = Group();
    m.bindings = Bindings(Rows());
    m.extras.saveTrimsEngineText = true;
    m.extras.enabledWhenApplied = {"Check_TestServer"};
    m.configure = Step(Rows(), Apply);
    return m;
}
