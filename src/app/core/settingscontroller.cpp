#include "app/core/settingscontroller.h"

#include "app/core/endpointcontrol.h"
#include "app/core/startupsteps.h"
#include "config/plainfiles.h"
#include "config/settingsmodel.h"
#include "config/settingsstore.h"
#include "engine/enginetypes.h"
#include "base/text8bit.h"
#include "base/timing.h"
#include "gateway/gatewaystate.h"
#include "log/operatorlog.h"

#include <QSysInfo>
#include <stdexcept>

namespace {

using namespace InterfaceCodes;

const QByteArray kMasked = "********";

std::optional<qint32> ToNumber(const QByteArray& text)
{
    bool ok = false;
    const qint32 v = text.trimmed().toInt(&ok);
    return ok ? std::optional<qint32>(v) : std::nullopt;
}

QString NotANumber(const QByteArray& text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(fromCodePage(text));
}

// The fields of a type that Save turns into numbers.
QList<const char*> NumericFields(int code)
{
    switch (code) {
    case Protel: return {"Edit_ProductGroup", "Combo_TaxClassification", "Edit_Outlet", "Edit_User"};
    case Clarity: return {"Edit_ProductCategory"};
    default: return {};
    }
}

QByteArray ListItem(const QStringList& items, qint32 number)
{
    const QString wanted = QString::number(number);
    return items.contains(wanted) ? wanted.toLatin1() : QByteArray();
}

} // namespace

QByteArray IcgConnectionText(bool windowsAuthentication, const QByteArray& server, const QByteArray& port,
                             const QByteArray& user, const QByteArray& password, const QByteArray& computerName)
{
    const QByteArray dataSource = port.isEmpty() ? server : server + ',' + port;
    return "Provider=SQLOLEDB;" + QByteArray(windowsAuthentication ? "Integrated Security=SSPI;" : "") +
           "Persist Security Info=False;User ID=" + user + ";Password=" + password + ";Data Source=" + dataSource +
           ";Use Procedure for Prepare=1;Auto Translate=True;Packet Size=4096;Workstation ID=" + computerName +
           ";Use Encryption for Data=False;Tag with column collation when possible=False;MARS Connection=False;"
           "DataTypeCompatibility=0;";
}

QByteArray ComputerName()
{
    return cutTo(toCodePage(QSysInfo::machineHostName()), 255);
}

TSettingsController::TSettingsController(TSettingsModel& model, TSettingsStore& store, TEngineConfigurator& engine,
                                         TEndpointControl* endpoint, GatewayState& state, TOperatorLog& log,
                                         QObject* parent)
    : QObject(parent), m_model(model), m_store(store), m_engine(engine), m_endpoint(endpoint), m_state(state),
      m_log(log), m_computerName(ComputerName())
{
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &TSettingsController::RestartEndpoint);
}

TSettingsController::~TSettingsController() = default;

QByteArray TSettingsController::Text(const char* control) const { return m_model.text(QLatin1String(control)); }
QByteArray TSettingsController::Trimmed(const char* control) const { return Text(control).trimmed(); }
bool TSettingsController::Checked(const char* control) const { return m_model.checked(QLatin1String(control)); }

qint32 TSettingsController::Number(const char* control) const
{
    const auto n = ToNumber(Text(control));
    if (!n)
        throw std::runtime_error(NotANumber(Text(control)).toStdString());
    return *n;
}

void TSettingsController::ApplyStartupValues(const TStartupValues& values)
{
    m_model.setChecked(QStringLiteral("Check_Letters"), values.nameCheck);
    m_model.setText(QStringLiteral("Edit_NumLetters"), QByteArray::number(values.nameLetters));
    m_model.setChecked(QStringLiteral("Check_Payment"), values.guestPays);
    m_model.setText(QStringLiteral("Edit_MicrosPaymentMethod"), values.microsPaymentMethod);
    m_model.setChecked(QStringLiteral("Check_MicrosComPort"), values.microsUseComPort);
    m_model.setPosition(QStringLiteral("ComCombo_MicrosPort"), values.microsComPortIndex);
    m_model.setPosition(QStringLiteral("ComCombo_MicrosBaudRate"), values.microsBaudIndex);
}

// ---- Save ----

QString TSettingsController::ValidateTypeNumbers(int code) const
{
    for (const char* field : NumericFields(code))
        if (!ToNumber(Text(field)))
            return NotANumber(Text(field));
    return {};
}

QString TSettingsController::ValidateForSave() const
{
    if (!ToNumber(Text("Edit_NumLetters")))
        return QStringLiteral("Edit_NumLetters: ") + NotANumber(Text("Edit_NumLetters"));
    const int code = m_model.currentCode();
    for (const char* field : NumericFields(code))
        if (!ToNumber(Text(field)))
            return QLatin1String(field) + QStringLiteral(": ") + NotANumber(Text(field));
    return {};
}

bool TSettingsController::Save()
{
    m_stored.clear();
    const int code = m_model.currentCode();
    const QString dataDir = m_store.dataDir();

    // Step 1, and every number checked before the endpoint stops, so a typing error never leaves the
    // hotspot without its endpoint. A bad letter count still stores the switch beside it.
    try {
        TPmsIni ini = ReadPmsIni(dataDir);
        ini.checkLetters = Checked("Check_Letters");
        const auto letters = ToNumber(Text("Edit_NumLetters"));
        if (letters)
            ini.numLetters = *letters;
        WritePmsIni(dataDir, ini);
        m_stored.append({PlainFileNames::PmsIni, "Checked", ini.checkLetters ? "1" : "0"});
        if (!letters)
            throw std::runtime_error(NotANumber(Text("Edit_NumLetters")).toStdString());
        m_stored.append({PlainFileNames::PmsIni, "LettersNum", QByteArray::number(ini.numLetters)});
        const QString bad = ValidateTypeNumbers(code);
        if (!bad.isEmpty())
            throw std::runtime_error(bad.toStdString());
    } catch (const std::exception& e) {
        m_log.AddToLog("=== EXCEPTION: " + QByteArray(e.what()));
        return false;
    }

    if (m_endpoint)
        m_endpoint->stop();
    m_log.AddToLog(QByteArray("STOPING API INTERFACE"));

    bool ok = true;
    try {
        const bool guestPays = Checked("Check_Payment");
        WritePaymentDat(dataDir, guestPays);
        m_stored.append({PlainFileNames::Payment, "", guestPays ? "1" : "0"});
        m_state.GuestPays = guestPays;
        m_state.InterfaceCode = code;
        SaveRow(code);
    } catch (const std::exception& e) {
        // The endpoint restarts all the same.
        m_log.AddToLog("=== EXCEPTION: " + QByteArray(e.what()));
        ok = false;
    }

    m_log.AddToLog(QByteArray("RESTARTING API INTERFACE"));
    m_restartTimer.start(m_endpoint ? timings().savePauseMs : 0);
    return ok;
}

void TSettingsController::RestartEndpoint()
{
    bool listening = true;
    if (m_endpoint) {
        listening = m_endpoint->start();
        if (!listening)
            m_log.AddToLog(QByteArray("ERROR RESTARTING API INTERFACE"));
    }
    emit saveFinished(listening);
}

void TSettingsController::ApplyNameCheck()
{
    m_engine.SetNameCheck(Checked("Check_Letters"), Number("Edit_NumLetters"));
}

void TSettingsController::StoreTable(TTableId table, const TValues& values)
{
    m_store.Store(table, values);
    const QList<QByteArray> passwords = PasswordFields(table);
    for (const auto& [field, value] : values) {
        QByteArray shown = value.typeId() == QMetaType::Bool ? QByteArray(value.toBool() ? "True" : "False")
                                                              : value.toByteArray();
        if (passwords.contains(field) && !shown.isEmpty())
            shown = kMasked;
        m_stored.append({TableFileName(table), field, shown});
    }
}

void TSettingsController::StoreUhll(const QByteArray& port, const QByteArray& dmm)
{
    WriteUhllFile(m_store.dataDir(), {port, dmm});
    m_stored.append({PlainFileNames::Uhll, "line 1", port});
    m_stored.append({PlainFileNames::Uhll, "line 2", dmm});
}

void TSettingsController::WriteMicrosFile(const QByteArray& method)
{
    const TMicrosPaymentMethodFile file{method, Checked("Check_MicrosComPort"),
                                        m_model.position(QStringLiteral("ComCombo_MicrosPort")),
                                        m_model.position(QStringLiteral("ComCombo_MicrosBaudRate"))};
    WriteMicrosPaymentMethod(m_store.dataDir(), file);
    m_stored.append({PlainFileNames::MicrosPaymentMethod, "line 1", file.method});
    m_stored.append({PlainFileNames::MicrosPaymentMethod, "line 2", file.useComPort ? "-1" : "0"});
    m_stored.append({PlainFileNames::MicrosPaymentMethod, "line 3", QByteArray::number(file.comPortIndex)});
    m_stored.append({PlainFileNames::MicrosPaymentMethod, "line 4", QByteArray::number(file.baudIndex)});
}

QByteArray TSettingsController::FidelioLocation(const QByteArray& address, const QByteArray& path) const
{
    return "http://" + address + path;
}

void TSettingsController::SaveRow(int code)
{
    const bool pays = m_state.GuestPays;
    const TValues main = {{"InterfaceID", code}, {"Address", Trimmed("Edit_Addr")}};
    switch (code) {
    case Protel: {
        ApplyNameCheck();
        const qint32 group = Number("Edit_ProductGroup");
        const qint32 tax = Number("Combo_TaxClassification");
        const qint32 outlet = Number("Edit_Outlet");
        const qint32 user = Number("Edit_User");
        m_engine.ConfigureProtel(Text("Edit_Addr"), Text("Edit_Port"), group, tax, outlet, user, pays);
        StoreTable(TTableId::Main, main + TValues{{"Protel_Port", Trimmed("Edit_Port")},
                                                  {"Protel_Outlet", outlet},
                                                  {"Protel_User", user},
                                                  {"Protel_TaxClassification", tax},
                                                  {"Product_Categ_Group", group}});
        break;
    }
    case Clarity: {
        ApplyNameCheck();
        const qint32 category = Number("Edit_ProductCategory");
        m_engine.ConfigureClarity(Text("Edit_Addr"), Checked("Check_IsSSL"), category, Text("Edit_wlapp"),
                                  Text("Edit_MGWLPN"), Text("Edit_SERVICE"), Text("Edit_ClarityUser"),
                                  Text("Edit_ClarityPass"), pays);
        StoreTable(TTableId::Main, main + TValues{{"Clarity_SSL", Checked("Check_IsSSL")},
                                                  {"Clarity_User", Trimmed("Edit_ClarityUser")},
                                                  {"Clarity_Password", Trimmed("Edit_ClarityPass")},
                                                  {"Clarity_wlapp", Trimmed("Edit_wlapp")},
                                                  {"Clarity_SERVICE", Trimmed("Edit_SERVICE")},
                                                  {"Clarity_MGWLPN", Trimmed("Edit_MGWLPN")},
                                                  {"Product_Categ_Group", category}});
        break;
    }
    case Logicsware:
        ApplyNameCheck();
        m_engine.ConfigureLogicsware(Text("Edit_Addr"), pays);
        StoreTable(TTableId::Main, main);
        break;
    case InnQuest:
        ApplyNameCheck();
        m_engine.ConfigureMicros(0, Text("Edit_Addr"), Text("Edit_InnQuestPort"), Text("Edit_InnQuestWorkstation"),
                                 Text("Edit_InnQuestWorkstationNum"), pays, false, QByteArray(), 0);
        StoreTable(TTableId::Main, main + TValues{{"IQ_Port", Text("Edit_InnQuestPort")},
                                                  {"IQ_WorkStation", Text("Edit_InnQuestWorkstation")},
                                                  {"IQ_WorkStationNum", Text("Edit_InnQuestWorkstationNum")}});
        break;
    case Micros:
        WriteMicrosFile(Text("Edit_MicrosPaymentMethod"));
        m_engine.SetMicrosPaymentMethod(Text("Edit_MicrosPaymentMethod"));
        ApplyNameCheck();
        m_engine.ConfigureMicros(1, Text("Edit_Addr"), Text("Edit_MicrosPort"), Text("Edit_MicrosWorkstation"),
                                 Text("Edit_MicrosWorkstationNum"), pays, Checked("Check_MicrosComPort"),
                                 m_model.chosenSerialPort(), m_model.position(QStringLiteral("ComCombo_MicrosBaudRate")));
        StoreTable(TTableId::Main, main + TValues{{"Micros_Port", Text("Edit_MicrosPort")},
                                                  {"Micros_WorkStation", Text("Edit_MicrosWorkstation")},
                                                  {"Micros_WorkStationNum", Text("Edit_MicrosWorkstationNum")}});
        break;
    case GenericXml:
        m_model.setEnabled(QStringLiteral("Check_TestServer"), true);
        ApplyNameCheck();
        m_engine.ConfigureGenericXml(Trimmed("Edit_Addr"), Trimmed("Edit_KWXML_Port"), Trimmed("Edit_KWXMLVerify"),
                                     Trimmed("Edit_KWXMLPayment"), pays);
        StoreTable(TTableId::Main, main);
        StoreTable(TTableId::GenericXml, {{"KW_XML_Port", Trimmed("Edit_KWXML_Port")},
                                          {"KW_XML_GVerify", Trimmed("Edit_KWXMLVerify")},
                                          {"KW_XML_AddPayment", Trimmed("Edit_KWXMLPayment")}});
        break;
    case GenericTcp:
        break; // nothing stored, the engine keeps its configuration
    case Cmnet:
        // Applied at once, as start-up would, instead of waiting for the next start.
        ApplyNameCheck();
        m_engine.ConfigureCmnet(Text("Edit_CMNET_Guest_File"), Text("Edit_CMNET_PaymentFile"), pays);
        StoreTable(TTableId::Main, main);
        StoreTable(TTableId::Cmnet, {{"GuestFile", Text("Edit_CMNET_Guest_File")},
                                     {"PaymentFile", Text("Edit_CMNET_PaymentFile")}});
        break;
    case Fidelio:
        m_engine.SetFidelioService(FidelioLocation(Trimmed("Edit_Addr"), Trimmed("Edit_Fidelio_WSDL_Path")),
                                   "Service1", "Service1Soap");
        ApplyNameCheck();
        m_engine.ConfigureFidelio(Trimmed("Edit_FidelioDepartmentCode"), pays, Trimmed("Edit_FidelioUser"),
                                  Trimmed("Edit_FidelioPass"), Trimmed("Edit_FidelioCurrency"),
                                  Trimmed("Edit_FidelioDescription"));
        StoreTable(TTableId::Main, main);
        StoreTable(TTableId::Fidelio, {{"User", Trimmed("Edit_FidelioUser")},
                                       {"Pass", Trimmed("Edit_FidelioPass")},
                                       {"WebServicePath", Trimmed("Edit_Fidelio_WSDL_Path")},
                                       {"DepartmentCode", Trimmed("Edit_FidelioDepartmentCode")},
                                       {"Currency", Trimmed("Edit_FidelioCurrency")},
                                       {"Description", Trimmed("Edit_FidelioDescription")}});
        break;
    case Icg: {
        const int auth = m_model.position(QStringLiteral("Combo_ICG_Auth"));
        const QByteArray connection = IcgConnectionText(auth == 0, Trimmed("Edit_ICG_Server"), Trimmed("Edit_ICG_Port"),
                                                        Trimmed("Edit_ICG_User"), Trimmed("Edit_ICG_Pass"),
                                                        m_computerName);
        ApplyNameCheck();
        m_engine.ConfigureIcg(connection, pays, Checked("Check_ICG"), Checked("Check_ICG_HS_TAX"),
                              Trimmed("Edit_ICG_CodArt"));
        StoreTable(TTableId::Main, {{"InterfaceID", code}, {"Address", QByteArray()}});
        StoreTable(TTableId::Icg, {{"Auth", auth},
                                   {"SQLServer", Trimmed("Edit_ICG_Server")},
                                   {"Port", Trimmed("Edit_ICG_Port")},
                                   {"User", Trimmed("Edit_ICG_User")},
                                   {"Pass", Trimmed("Edit_ICG_Pass")},
                                   {"HSPricesCheked", Checked("Check_ICG")},
                                   {"HSTaxCheked", Checked("Check_ICG_HS_TAX")},
                                   {"CodArt", Trimmed("Edit_ICG_CodArt")},
                                   {"Desc", QByteArray()}});
        break;
    }
    case Winhms:
        ApplyNameCheck();
        m_engine.ConfigureWinhms(Trimmed("Edit_Addr"), Trimmed("Edit_WINHMSPort"), Trimmed("Edit_WINHMSNaration"),
                                 Trimmed("Edit_WINHMSRavenueID"), pays);
        StoreTable(TTableId::Main, main);
        StoreTable(TTableId::Winhms, {{"Port", Trimmed("Edit_WINHMSPort")},
                                      {"Naration", Trimmed("Edit_WINHMSNaration")},
                                      {"RavenueID", Trimmed("Edit_WINHMSRavenueID")}});
        break;
    case IdsMicros:
        WriteMicrosFile(Text("Edit_IDS_PaymentMethod"));
        m_engine.SetMicrosPaymentMethod(Text("Edit_IDS_PaymentMethod"));
        ApplyNameCheck(); // as every other type does
        m_engine.ConfigureMicros(2, Text("Edit_Addr"), Text("Edit_IDS_Port"), Text("Edit_IDS_Workstation"),
                                 Text("Edit_IDS_Workstation_Num"), pays, false, QByteArray(), 0);
        StoreTable(TTableId::Main, main + TValues{{"Micros_Port", Text("Edit_IDS_Port")},
                                                  {"Micros_WorkStation", Text("Edit_IDS_Workstation")},
                                                  {"Micros_WorkStationNum", Text("Edit_IDS_Workstation_Num")}});
        break;
    case OperaXmlPos:
        ApplyNameCheck();
        m_engine.ConfigureOperaXmlPos(Trimmed("Edit_Addr"), Trimmed("Edit_MicrosXML_Port"),
                                      Trimmed("Edit_MicrosXML_WorkstationID"), Trimmed("Edit_MicrosXML_Ravenue"),
                                      Trimmed("Edit_MicrosXML_WaiterId"), Trimmed("Edit_MicrosXML_PaymentMethod"), pays);
        StoreTable(TTableId::Main, main);
        StoreTable(TTableId::OperaXmlPos, {{"Port", Text("Edit_MicrosXML_Port")},
                                           {"WorkstationID", Text("Edit_MicrosXML_WorkstationID")},
                                           {"RavenueCenter", Text("Edit_MicrosXML_Ravenue")},
                                           {"WaiterID", Text("Edit_MicrosXML_WaiterId")},
                                           {"PaymentMethod", Text("Edit_MicrosXML_PaymentMethod")}});
        break;
    case ComtrolUhll:
        ApplyNameCheck();
        m_engine.ConfigureUhll(Trimmed("Edit_Addr"), Trimmed("Edit_UHLL_Port"), Trimmed("Edit_UHLL_DMM"));
        StoreTable(TTableId::Main, main);
        StoreUhll(Trimmed("Edit_UHLL_Port"), Trimmed("Edit_UHLL_DMM"));
        break;
    default:
        break;
    }
}

// ---- Start-up ----

void TSettingsController::FillFromTable(TTableId table, std::initializer_list<TControlField> controlsAndFields)
{
    if (!m_store.FileExists(table))
        return;
    for (const auto& [control, field] : controlsAndFields)
        m_model.setText(QLatin1String(control), m_store.String(table, field));
}

void TSettingsController::LoadStoredSettingsIntoModel()
{
    m_store.DefineTables();
    if (!m_store.FileExists(TTableId::Main)) {
        m_model.Combo_APIChange();
        return;
    }
    m_store.LoadExisting();
    m_store.UpgradeMainTable();
    const int code = m_store.Integer(TTableId::Main, "InterfaceID");
    m_model.setText(QStringLiteral("Edit_Addr"), m_store.String(TTableId::Main, "Address"));
    if (const int item = TSettingsModel::ItemOfCode(code); item >= 0)
        m_model.setCurrentItem(item);

    auto set = [this](const char* control, const QByteArray& value) { m_model.setText(QLatin1String(control), value); };
    auto check = [this](const char* control, bool on) { m_model.setChecked(QLatin1String(control), on); };
    auto main = [this](const char* field) { return m_store.String(TTableId::Main, field); };
    auto number = [this](TTableId t, const char* field) { return QByteArray::number(m_store.Integer(t, field)); };

    switch (code) {
    case Protel:
        set("Edit_Port", main("Protel_Port"));
        set("Edit_Outlet", number(TTableId::Main, "Protel_Outlet"));
        set("Edit_User", number(TTableId::Main, "Protel_User"));
        set("Combo_TaxClassification",
            ListItem(TSettingsModel::Control(QStringLiteral("Combo_TaxClassification"))->items,
                     m_store.Integer(TTableId::Main, "Protel_TaxClassification")));
        set("Edit_ProductGroup", number(TTableId::Main, "Product_Categ_Group"));
        break;
    case Clarity:
        check("Check_IsSSL", m_store.Boolean(TTableId::Main, "Clarity_SSL"));
        set("Edit_ClarityUser", main("Clarity_User"));
        set("Edit_ClarityPass", main("Clarity_Password"));
        set("Edit_wlapp", main("Clarity_wlapp"));
        set("Edit_SERVICE", main("Clarity_SERVICE"));
        set("Edit_MGWLPN", main("Clarity_MGWLPN"));
        set("Edit_ProductCategory", number(TTableId::Main, "Product_Categ_Group"));
        break;
    case InnQuest:
        set("Edit_InnQuestPort", main("IQ_Port"));
        set("Edit_InnQuestWorkstation", main("IQ_WorkStation"));
        set("Edit_InnQuestWorkstationNum", main("IQ_WorkStationNum"));
        break;
    case Micros:
        set("Edit_MicrosPort", main("Micros_Port"));
        set("Edit_MicrosWorkstation", main("Micros_WorkStation"));
        set("Edit_MicrosWorkstationNum", main("Micros_WorkStationNum"));
        break;
    case GenericXml:
        FillFromTable(TTableId::GenericXml, {{"Edit_KWXML_Port", "KW_XML_Port"},
                                             {"Edit_KWXMLVerify", "KW_XML_GVerify"},
                                             {"Edit_KWXMLPayment", "KW_XML_AddPayment"}});
        m_model.setEnabled(QStringLiteral("Check_TestServer"), true);
        break;
    case Cmnet:
        FillFromTable(TTableId::Cmnet,
                      {{"Edit_CMNET_Guest_File", "GuestFile"}, {"Edit_CMNET_PaymentFile", "PaymentFile"}});
        break;
    case Fidelio:
        FillFromTable(TTableId::Fidelio, {{"Edit_FidelioUser", "User"},
                                          {"Edit_FidelioPass", "Pass"},
                                          {"Edit_Fidelio_WSDL_Path", "WebServicePath"},
                                          {"Edit_FidelioDepartmentCode", "DepartmentCode"},
                                          {"Edit_FidelioCurrency", "Currency"},
                                          {"Edit_FidelioDescription", "Description"}});
        break;
    case Icg:
        if (m_store.FileExists(TTableId::Icg)) {
            m_model.setPosition(QStringLiteral("Combo_ICG_Auth"), m_store.Integer(TTableId::Icg, "Auth"));
            FillFromTable(TTableId::Icg, {{"Edit_ICG_Server", "SQLServer"},
                                          {"Edit_ICG_Port", "Port"},
                                          {"Edit_ICG_User", "User"},
                                          {"Edit_ICG_Pass", "Pass"},
                                          {"Edit_ICG_CodArt", "CodArt"}});
            check("Check_ICG", m_store.Boolean(TTableId::Icg, "HSPricesCheked"));
            check("Check_ICG_HS_TAX", m_store.Boolean(TTableId::Icg, "HSTaxCheked"));
        }
        m_model.Check_ICGClick();
        break;
    case Winhms:
        FillFromTable(TTableId::Winhms, {{"Edit_WINHMSPort", "Port"},
                                         {"Edit_WINHMSNaration", "Naration"},
                                         {"Edit_WINHMSRavenueID", "RavenueID"}});
        break;
    case IdsMicros:
        set("Edit_IDS_Port", main("Micros_Port"));
        set("Edit_IDS_Workstation", main("Micros_WorkStation"));
        set("Edit_IDS_Workstation_Num", main("Micros_WorkStationNum"));
        // The stored payment method (shared with Micros) shows in the IDS-Micros field too.
        set("Edit_IDS_PaymentMethod", Text("Edit_MicrosPaymentMethod"));
        break;
    case OperaXmlPos:
        FillFromTable(TTableId::OperaXmlPos, {{"Edit_MicrosXML_Port", "Port"},
                                              {"Edit_MicrosXML_WorkstationID", "WorkstationID"},
                                              {"Edit_MicrosXML_Ravenue", "RavenueCenter"},
                                              {"Edit_MicrosXML_WaiterId", "WaiterID"},
                                              {"Edit_MicrosXML_PaymentMethod", "PaymentMethod"}});
        break;
    case ComtrolUhll:
        if (const auto uhll = ReadUhllFile(m_store.dataDir())) {
            set("Edit_UHLL_Port", uhll->port);
            set("Edit_UHLL_DMM", uhll->dmmId);
        }
        break;
    default:
        break;
    }
    m_model.Combo_APIChange();
    m_model.Check_MicrosComPortClick();
}

void TSettingsController::ApplyStoredSettings()
{
    LoadStoredSettingsIntoModel();
    if (!m_store.FileExists(TTableId::Main))
        return;
    const int code = m_store.Integer(TTableId::Main, "InterfaceID");
    m_state.InterfaceCode = code;
    StartupRow(code);
}

void TSettingsController::StartupRow(int code)
{
    const bool pays = m_state.GuestPays;
    auto main = [this](const char* field) { return m_store.String(TTableId::Main, field); };
    auto mainInt = [this](const char* field) { return m_store.Integer(TTableId::Main, field); };
    const QByteArray address = main("Address");
    if (code != GenericTcp && TSettingsModel::ItemOfCode(code) >= 0)
        ApplyNameCheck();
    switch (code) {
    case Protel:
        m_engine.ConfigureProtel(address, main("Protel_Port"), mainInt("Product_Categ_Group"),
                                 mainInt("Protel_TaxClassification"), mainInt("Protel_Outlet"), mainInt("Protel_User"),
                                 pays);
        break;
    case Clarity:
        m_engine.ConfigureClarity(address, m_store.Boolean(TTableId::Main, "Clarity_SSL"),
                                  mainInt("Product_Categ_Group"), main("Clarity_wlapp"), main("Clarity_MGWLPN"),
                                  main("Clarity_SERVICE"), main("Clarity_User"), main("Clarity_Password"), pays);
        break;
    case Logicsware:
        m_engine.ConfigureLogicsware(address, pays);
        break;
    case InnQuest:
        m_engine.ConfigureMicros(0, address, main("IQ_Port"), main("IQ_WorkStation"), main("IQ_WorkStationNum"), pays,
                                 false, QByteArray(), 0);
        break;
    case Micros:
        m_engine.SetMicrosPaymentMethod(Text("Edit_MicrosPaymentMethod"));
        m_engine.ConfigureMicros(1, address, main("Micros_Port"), main("Micros_WorkStation"),
                                 main("Micros_WorkStationNum"), pays, Checked("Check_MicrosComPort"),
                                 m_model.chosenSerialPort(), m_model.position(QStringLiteral("ComCombo_MicrosBaudRate")));
        break;
    case GenericXml: {
        const bool have = m_store.FileExists(TTableId::GenericXml);
        auto xml = [&](const char* f) { return have ? m_store.String(TTableId::GenericXml, f) : QByteArray(); };
        m_engine.ConfigureGenericXml(address, xml("KW_XML_Port"), xml("KW_XML_GVerify"), xml("KW_XML_AddPayment"),
                                     pays);
        break;
    }
    case Cmnet:
        m_engine.ConfigureCmnet(m_store.String(TTableId::Cmnet, "GuestFile"),
                                m_store.String(TTableId::Cmnet, "PaymentFile"), pays);
        break;
    case Fidelio:
        m_engine.SetFidelioService(FidelioLocation(address.trimmed(),
                                                   m_store.String(TTableId::Fidelio, "WebServicePath").trimmed()),
                                   "Service1", "Service1Soap");
        m_engine.ConfigureFidelio(m_store.String(TTableId::Fidelio, "DepartmentCode"), pays,
                                  m_store.String(TTableId::Fidelio, "User"), m_store.String(TTableId::Fidelio, "Pass"),
                                  m_store.String(TTableId::Fidelio, "Currency"),
                                  m_store.String(TTableId::Fidelio, "Description"));
        break;
    case Icg: {
        auto icg = [this](const char* f) { return m_store.String(TTableId::Icg, f).trimmed(); };
        m_engine.ConfigureIcg(IcgConnectionText(m_store.Integer(TTableId::Icg, "Auth") == 0, icg("SQLServer"),
                                                icg("Port"), icg("User"), icg("Pass"), m_computerName),
                              pays, m_store.Boolean(TTableId::Icg, "HSPricesCheked"),
                              m_store.Boolean(TTableId::Icg, "HSTaxCheked"), icg("CodArt"));
        break;
    }
    case Winhms:
        m_engine.ConfigureWinhms(address, m_store.String(TTableId::Winhms, "Port"),
                                 m_store.String(TTableId::Winhms, "Naration"),
                                 m_store.String(TTableId::Winhms, "RavenueID"), pays);
        break;
    case IdsMicros:
        m_engine.SetMicrosPaymentMethod(Text("Edit_IDS_PaymentMethod"));
        m_engine.ConfigureMicros(2, address, main("Micros_Port"), main("Micros_WorkStation"),
                                 main("Micros_WorkStationNum"), pays, false, QByteArray(), 0);
        break;
    case OperaXmlPos:
        m_model.setEnabled(QStringLiteral("Edit_Addr"), true);
        m_engine.ConfigureOperaXmlPos(address, m_store.String(TTableId::OperaXmlPos, "Port"),
                                      m_store.String(TTableId::OperaXmlPos, "WorkstationID"),
                                      m_store.String(TTableId::OperaXmlPos, "RavenueCenter"),
                                      m_store.String(TTableId::OperaXmlPos, "WaiterID"),
                                      m_store.String(TTableId::OperaXmlPos, "PaymentMethod"), pays);
        break;
    case ComtrolUhll:
        m_model.setEnabled(QStringLiteral("Edit_Addr"), true);
        m_engine.ConfigureUhll(Text("Edit_Addr"), Text("Edit_UHLL_Port"), Text("Edit_UHLL_DMM"));
        break;
    default:
        break;
    }
}

// ---- Disconnect ----

void TSettingsController::Disconnect()
{
    m_engine.DisconnectPms();
    if (m_state.InterfaceCode != Icg)
        return;
    static const QList<QPair<TEngineConfigurator::TIcgState, QByteArray>> names = {
        {TEngineConfigurator::stClosed, "stClosed"},     {TEngineConfigurator::stOpen, "stOpen"},
        {TEngineConfigurator::stConnecting, "stConnecting"}, {TEngineConfigurator::stExecuting, "stExecuting"},
        {TEngineConfigurator::stFetching, "stFetching"}};
    const TEngineConfigurator::TIcgStates states = m_engine.IcgConnectionStates();
    for (const auto& [flag, name] : names)
        if (states.testFlag(flag))
            m_log.AddToLog(name);
}
