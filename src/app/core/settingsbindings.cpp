#include "app/core/settingsbindings.h"

#include "app/core/engineconfigurator.h"
#include "engine/enginetypes.h"

#include <type_traits>

namespace {

using namespace InterfaceCodes;
using enum TStoredForm;
constexpr TTableId Main = TTableId::Main;

// A binding row and the member of the typed config it fills (none for a value always stored empty).
template <class C> struct TTypedRow {
    TBindingRow row;
    std::variant<std::monostate, QByteArray C::*, qint32 C::*, bool C::*> member;
};

template <class C> using TRows = QList<TTypedRow<C>>;

template <class C>
TTypedRow<C> Text(const char* control, TStorePlace place, const char* name, QByteArray C::*member,
                  TStoredForm form)
{
    return {{control, place, name, TValueKind::Text, form}, member};
}
template <class C>
TTypedRow<C> Number(const char* control, TStorePlace place, const char* name, qint32 C::*member)
{
    return {{control, place, name, TValueKind::Number, AsTyped}, member};
}
template <class C>
TTypedRow<C> Flag(const char* control, TStorePlace place, const char* name, bool C::*member)
{
    return {{control, place, name, TValueKind::Boolean, AsTyped}, member};
}
template <class C>
TTypedRow<C> Position(const char* control, TStorePlace place, const char* name, qint32 C::*member)
{
    return {{control, place, name, TValueKind::ListPosition, AsTyped}, member};
}
template <class C> TTypedRow<C> StoredEmpty(TStorePlace place, const char* name)
{
    return {{nullptr, place, name, TValueKind::Text, AsTyped}, std::monostate()};
}
template <class C> TTypedRow<C> Address(QByteArray C::*member)
{
    return {AddressBinding(), member};
}
// Values the engine takes from the window that no binding table stores.
template <class C> TTypedRow<C> WindowText(const char* control, QByteArray C::*member)
{
    return Text(control, TWindowOnly(), nullptr, member, AsTyped);
}

// Fields that two types bind to their own window fields.
constexpr char kProductGroupField[] = "Product_Categ_Group";
constexpr char kMicrosPortField[] = "Micros_Port";
constexpr char kMicrosWorkstationField[] = "Micros_WorkStation";
constexpr char kMicrosWorkstationNumField[] = "Micros_WorkStationNum";

template <class C> C ReadConfig(const TRows<C>& rows, const TBindingSource& source)
{
    C config{};
    for (const TTypedRow<C>& typed : rows) {
        std::visit(
            [&](auto member) {
                if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
                    using TValue = std::remove_reference_t<decltype(config.*member)>;
                    config.*member = source.Value(typed.row).template value<TValue>();
                }
            },
            typed.member);
    }
    return config;
}

template <class C> using TApply = void (*)(const C&, TEngineConfigurator&, const TApplyContext&);

template <class C> TEngineStep Step(const TRows<C>& rows, TApply<C> apply)
{
    if (!apply)
        return {};
    return [rows, apply](const TBindingSource& source, TEngineConfigurator& engine,
                         const TApplyContext& context) { apply(ReadConfig(rows, source), engine, context); };
}

template <class C>
TInterfaceRecord Record(int code, const TRows<C>& rows, TApply<C> configure, TTypeExtras extras = {},
                        TApply<C> prepare = nullptr)
{
    TInterfaceRecord record;
    record.code = code;
    for (const TTypedRow<C>& typed : rows)
        record.bindings.append(typed.row);
    record.extras = std::move(extras);
    record.prepare = Step(rows, prepare);
    record.configure = Step(rows, configure);
    return record;
}

// ---- the binding tables ----

TRows<TProtelConfig> ProtelRows()
{
    using C = TProtelConfig;
    // The numbers in the order Save checks them.
    return {Address(&C::address),
            Text("Edit_Port", Main, "Protel_Port", &C::port, Trimmed),
            Number("Edit_ProductGroup", Main, kProductGroupField, &C::productGroup),
            Number("Combo_TaxClassification", Main, "Protel_TaxClassification", &C::taxClass),
            Number("Edit_Outlet", Main, "Protel_Outlet", &C::outlet),
            Number("Edit_User", Main, "Protel_User", &C::user)};
}

TRows<TClarityConfig> ClarityRows()
{
    using C = TClarityConfig;
    return {Address(&C::address),
            Flag("Check_IsSSL", Main, "Clarity_SSL", &C::ssl),
            Text("Edit_ClarityUser", Main, "Clarity_User", &C::user, Trimmed),
            Text("Edit_ClarityPass", Main, "Clarity_Password", &C::password, Trimmed),
            Text("Edit_wlapp", Main, "Clarity_wlapp", &C::wlapp, Trimmed),
            Text("Edit_SERVICE", Main, "Clarity_SERVICE", &C::service, Trimmed),
            Text("Edit_MGWLPN", Main, "Clarity_MGWLPN", &C::mgwlpn, Trimmed),
            Text("Edit_ClarityCaFile", TPlainFile::ClarityTls, "line 1", &C::caFile, Trimmed),
            Number("Edit_ProductCategory", Main, kProductGroupField, &C::category)};
}

TRows<TLogicswareConfig> LogicswareRows()
{
    return {Address(&TLogicswareConfig::address)};
}

TRows<TInnQuestConfig> InnQuestRows()
{
    using C = TInnQuestConfig;
    return {Address(&C::address), Text("Edit_InnQuestPort", Main, "IQ_Port", &C::port, AsTyped),
            Text("Edit_InnQuestWorkstation", Main, "IQ_WorkStation", &C::workstation, AsTyped),
            Text("Edit_InnQuestWorkstationNum", Main, "IQ_WorkStationNum", &C::workstationNum, AsTyped)};
}

TRows<TMicrosConfig> MicrosRows()
{
    using C = TMicrosConfig;
    // The payment method and the serial port live in micros_payment_method.dat, which start-up reads
    // into the window before the tables.
    return {Address(&C::address),
            Text("Edit_MicrosPort", Main, kMicrosPortField, &C::port, AsTyped),
            Text("Edit_MicrosWorkstation", Main, kMicrosWorkstationField, &C::workstation, AsTyped),
            Text("Edit_MicrosWorkstationNum", Main, kMicrosWorkstationNumField, &C::workstationNum, AsTyped),
            WindowText("Edit_MicrosPaymentMethod", &C::paymentMethod),
            Flag("Check_MicrosComPort", TWindowOnly(), nullptr, &C::useComPort),
            WindowText("ComCombo_MicrosPort", &C::comPortName), // the chosen port's name
            Position("ComCombo_MicrosBaudRate", TWindowOnly(), nullptr, &C::baudIndex)};
}

TRows<TIdsMicrosConfig> IdsMicrosRows()
{
    using C = TIdsMicrosConfig;
    // Stored in the Micros fields of the main table.
    return {Address(&C::address), Text("Edit_IDS_Port", Main, kMicrosPortField, &C::port, AsTyped),
            Text("Edit_IDS_Workstation", Main, kMicrosWorkstationField, &C::workstation, AsTyped),
            Text("Edit_IDS_Workstation_Num", Main, kMicrosWorkstationNumField, &C::workstationNum, AsTyped),
            WindowText("Edit_IDS_PaymentMethod", &C::paymentMethod)};
}

TRows<TGenericXmlConfig> GenericXmlRows()
{
    using C = TGenericXmlConfig;
    constexpr TTableId Xml = TTableId::GenericXml;
    return {Address(&C::address), Text("Edit_KWXML_Port", Xml, "KW_XML_Port", &C::port, Trimmed),
            Text("Edit_KWXMLVerify", Xml, "KW_XML_GVerify", &C::verifyTemplate, Trimmed),
            Text("Edit_KWXMLPayment", Xml, "KW_XML_AddPayment", &C::paymentTemplate, Trimmed)};
}

TRows<TCmnetConfig> CmnetRows()
{
    using C = TCmnetConfig;
    constexpr TTableId Cmnet = TTableId::Cmnet;
    return {Address(&C::address), Text("Edit_CMNET_Guest_File", Cmnet, "GuestFile", &C::guestFile, AsTyped),
            Text("Edit_CMNET_PaymentFile", Cmnet, "PaymentFile", &C::paymentFile, AsTyped)};
}

TRows<TFidelioConfig> FidelioRows()
{
    using C = TFidelioConfig;
    constexpr TTableId Fidelio = TTableId::Fidelio;
    return {Address(&C::address),
            Text("Edit_FidelioUser", Fidelio, "User", &C::user, Trimmed),
            Text("Edit_FidelioPass", Fidelio, "Pass", &C::password, Trimmed),
            Text("Edit_Fidelio_WSDL_Path", Fidelio, "WebServicePath", &C::servicePath, Trimmed),
            Text("Edit_FidelioDepartmentCode", Fidelio, "DepartmentCode", &C::departmentCode, Trimmed),
            Text("Edit_FidelioCurrency", Fidelio, "Currency", &C::currency, Trimmed),
            Text("Edit_FidelioDescription", Fidelio, "Description", &C::description, Trimmed)};
}

TRows<TIcgConfig> IcgRows()
{
    using C = TIcgConfig;
    constexpr TTableId Icg = TTableId::Icg;
    // ICG reaches its database, not an address: the main table keeps the address empty.
    return {StoredEmpty<C>(Main, AddressBinding().storedName),
            Position("Combo_ICG_Auth", Icg, "Auth", &C::authentication),
            Text("Edit_ICG_Server", Icg, "SQLServer", &C::server, Trimmed),
            Text("Edit_ICG_Port", Icg, "Port", &C::port, Trimmed),
            Text("Edit_ICG_User", Icg, "User", &C::user, Trimmed),
            Text("Edit_ICG_Pass", Icg, "Pass", &C::password, Trimmed),
            Flag("Check_ICG", Icg, "HSPricesCheked", &C::pricesFromHotspot),
            Flag("Check_ICG_HS_TAX", Icg, "HSTaxCheked", &C::taxIncluded),
            Text("Edit_ICG_CodArt", Icg, "CodArt", &C::articleCode, Trimmed),
            StoredEmpty<C>(Icg, "Desc")};
}

TRows<TWinhmsConfig> WinhmsRows()
{
    using C = TWinhmsConfig;
    constexpr TTableId Winhms = TTableId::Winhms;
    return {Address(&C::address), Text("Edit_WINHMSPort", Winhms, "Port", &C::port, Trimmed),
            Text("Edit_WINHMSNaration", Winhms, "Naration", &C::narration, Trimmed),
            Text("Edit_WINHMSRavenueID", Winhms, "RavenueID", &C::revenueId, Trimmed)};
}

TRows<TOperaXmlPosConfig> OperaXmlPosRows()
{
    using C = TOperaXmlPosConfig;
    constexpr TTableId Opera = TTableId::OperaXmlPos;
    return {Address(&C::address),
            Text("Edit_MicrosXML_Port", Opera, "Port", &C::port, AsTyped),
            Text("Edit_MicrosXML_WorkstationID", Opera, "WorkstationID", &C::workstationId, AsTyped),
            Text("Edit_MicrosXML_Ravenue", Opera, "RavenueCenter", &C::revenueCenter, AsTyped),
            Text("Edit_MicrosXML_WaiterId", Opera, "WaiterID", &C::waiterId, AsTyped),
            Text("Edit_MicrosXML_PaymentMethod", Opera, "PaymentMethod", &C::paymentMethod, AsTyped)};
}

TRows<TUhllConfig> UhllRows()
{
    using C = TUhllConfig;
    constexpr TPlainFile Uhll = TPlainFile::Uhll;
    return {Address(&C::address), Text("Edit_UHLL_Port", Uhll, "line 1", &C::port, Trimmed),
            Text("Edit_UHLL_DMM", Uhll, "line 2", &C::dmmId, Trimmed)};
}

// ---- how each typed config reaches the engine ----

void ApplyProtel(const TProtelConfig& c, TEngineConfigurator& e, const TApplyContext& x)
{
    e.ConfigureProtel(c.address, c.port, c.productGroup, c.taxClass, c.outlet, c.user, x.guestPays);
}

void ApplyClarity(const TClarityConfig& c, TEngineConfigurator& e, const TApplyContext& x)
{
    e.SetClarityCaFile(c.caFile.trimmed()); // a path, whatever blanks were typed around it
    e.ConfigureClarity(c.address, c.ssl, c.category, c.wlapp, c.mgwlpn, c.service, c.user, c.password,
                       x.guestPays);
}

void ApplyLogicsware(const TLogicswareConfig& c, TEngineConfigurator& e, const TApplyContext& x)
{
    e.ConfigureLogicsware(c.address, x.guestPays);
}

// ConfigureMicros serves three types, told apart by its first argument.
enum TMicrosKind { kInnQuestKind = 0, kMicrosKind = 1, kIdsMicrosKind = 2 };

void ApplyInnQuest(const TInnQuestConfig& c, TEngineConfigurator& e, const TApplyContext& x)
{
    e.ConfigureMicros(kInnQuestKind, c.address, c.port, c.workstation, c.workstationNum, x.guestPays, false,
                      QByteArray(), 0);
}

void PrepareMicros(const TMicrosConfig& c, TEngineConfigurator& e, const TApplyContext&)
{
    e.SetMicrosPaymentMethod(c.paymentMethod);
}

void ApplyMicros(const TMicrosConfig& c, TEngineConfigurator& e, const TApplyContext& x)
{
    e.ConfigureMicros(kMicrosKind, c.address, c.port, c.workstation, c.workstationNum, x.guestPays,
                      c.useComPort, c.comPortName, c.baudIndex);
}

void PrepareIdsMicros(const TIdsMicrosConfig& c, TEngineConfigurator& e, const TApplyContext&)
{
    e.SetMicrosPaymentMethod(c.paymentMethod);
}

void ApplyIdsMicros(const TIdsMicrosConfig& c, TEngineConfigurator& e, const TApplyContext& x)
{
    e.ConfigureMicros(kIdsMicrosKind, c.address, c.port, c.workstation, c.workstationNum, x.guestPays, false,
                      QByteArray(), 0);
}

void ApplyGenericXml(const TGenericXmlConfig& c, TEngineConfigurator& e, const TApplyContext& x)
{
    e.ConfigureGenericXml(c.address, c.port, c.verifyTemplate, c.paymentTemplate, x.guestPays);
}

void ApplyCmnet(const TCmnetConfig& c, TEngineConfigurator& e, const TApplyContext& x)
{
    e.ConfigureCmnet(c.guestFile, c.paymentFile, x.guestPays);
}

void PrepareFidelio(const TFidelioConfig& c, TEngineConfigurator& e, const TApplyContext&)
{
    e.SetFidelioService("http://" + c.address.trimmed() + c.servicePath.trimmed(), "Service1",
                        "Service1Soap");
}

void ApplyFidelio(const TFidelioConfig& c, TEngineConfigurator& e, const TApplyContext& x)
{
    e.ConfigureFidelio(c.departmentCode, x.guestPays, c.user, c.password, c.currency, c.description);
}

// The connection is built from trimmed values whether they come from the window or the table.
void ApplyIcg(const TIcgConfig& c, TEngineConfigurator& e, const TApplyContext& x)
{
    const bool windows = c.authentication == 0;
    e.ConfigureIcg(IcgConnectionText(windows, c.server.trimmed(), c.port.trimmed(), c.user.trimmed(),
                                     c.password.trimmed(), x.computerName),
                   x.guestPays, c.pricesFromHotspot, c.taxIncluded, c.articleCode.trimmed());
}

void ApplyWinhms(const TWinhmsConfig& c, TEngineConfigurator& e, const TApplyContext& x)
{
    e.ConfigureWinhms(c.address, c.port, c.narration, c.revenueId, x.guestPays);
}

void ApplyOperaXmlPos(const TOperaXmlPosConfig& c, TEngineConfigurator& e, const TApplyContext& x)
{
    e.ConfigureOperaXmlPos(c.address, c.port, c.workstationId, c.revenueCenter, c.waiterId, c.paymentMethod,
                           x.guestPays);
}

void ApplyUhll(const TUhllConfig& c, TEngineConfigurator& e, const TApplyContext&)
{
    e.ConfigureUhll(c.address, c.port, c.dmmId);
}

QList<TInterfaceRecord> BuildRecords()
{
    return {
        Record(Protel, ProtelRows(), ApplyProtel, {.remotelySettable = true}),
        Record(Clarity, ClarityRows(), ApplyClarity, {.remotelySettable = true}),
        Record(Logicsware, LogicswareRows(), ApplyLogicsware, {.remotelySettable = true}),
        Record(InnQuest, InnQuestRows(), ApplyInnQuest),
        Record(Micros, MicrosRows(), ApplyMicros, {.microsPaymentMethodControl = "Edit_MicrosPaymentMethod"},
               PrepareMicros),
        Record(GenericXml, GenericXmlRows(), ApplyGenericXml,
               {.saveTrimsEngineText = true, .enabledWhenApplied = {"Check_TestServer"}}),
        Record(Cmnet, CmnetRows(), ApplyCmnet),
        Record(Fidelio, FidelioRows(), ApplyFidelio, {.saveTrimsEngineText = true}, PrepareFidelio),
        Record(Icg, IcgRows(), ApplyIcg,
               {.saveTrimsEngineText = true, .refreshesIcgTaxSwitch = true, .logsDatabaseStates = true}),
        Record(Winhms, WinhmsRows(), ApplyWinhms, {.saveTrimsEngineText = true}),
        // The payment method is shared with Micros: the window shows the stored one in both fields.
        Record(IdsMicros, IdsMicrosRows(), ApplyIdsMicros,
               {.microsPaymentMethodControl = "Edit_IDS_PaymentMethod",
                .copiedAtLoading = {{"Edit_IDS_PaymentMethod", "Edit_MicrosPaymentMethod"}}},
               PrepareIdsMicros),
        Record(OperaXmlPos, OperaXmlPosRows(), ApplyOperaXmlPos,
               {.saveTrimsEngineText = true, .enabledWhenApplied = {"Edit_Addr"}}),
        Record(ComtrolUhll, UhllRows(), ApplyUhll,
               {.saveTrimsEngineText = true, .enabledWhenApplied = {"Edit_Addr"}}),
    };
}

} // namespace

const TBindingRow& AddressBinding()
{
    static const TBindingRow address{"Edit_Addr", Main, "Address", TValueKind::Text, Trimmed};
    return address;
}

const QList<TInterfaceRecord>& InterfaceRecords()
{
    static const QList<TInterfaceRecord> records = BuildRecords();
    return records;
}

const TInterfaceRecord* FindInterfaceRecord(int code)
{
    for (const TInterfaceRecord& record : InterfaceRecords())
        if (record.code == code)
            return &record;
    return nullptr;
}

QByteArray IcgConnectionText(bool windowsAuthentication, const QByteArray& server, const QByteArray& port,
                             const QByteArray& user, const QByteArray& password,
                             const QByteArray& computerName)
{
    const QByteArray dataSource = port.isEmpty() ? server : server + ',' + port;
    return "Provider=SQLOLEDB;" + QByteArray(windowsAuthentication ? "Integrated Security=SSPI;" : "") +
           "Persist Security Info=False;User ID=" + user + ";Password=" + password +
           ";Data Source=" + dataSource +
           ";Use Procedure for Prepare=1;Auto Translate=True;Packet Size=4096;Workstation ID=" +
           computerName +
           ";Use Encryption for Data=False;Tag with column collation when possible=False;MARS "
           "Connection=False;"
           "DataTypeCompatibility=0;";
}
