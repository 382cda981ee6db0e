#include "app/core/remotesettings.h"

#include "app/core/bindingvalues.h"
#include "app/core/engineconfigurator.h"
#include "base/text8bit.h"
#include "config/plainfiles.h"
#include "config/settingsstore.h"
#include "gateway/gatewaystate.h"
#include "gateway/hotspotanswers.h"
#include "gateway/hotspotquery.h"
#include "log/operatorlog.h"

#include <QCryptographicHash>
#include <optional>
#include <stdexcept>

namespace {

using TFailure = QPair<QByteArray, QByteArray>;

const QByteArray kUnreadableKey = QByteArray("\0unreadable", 11);

const QByteArray kSettingsRefused = "Remote settings refused for ";
const QByteArray kMonitoringRefused = "Monitoring refused for ";
const QByteArray kSettingsList = "AllowFrom in pmsini.ini";
const QByteArray kMonitoringList = "AllowFrom in [Monitoring] of pmsini.ini";

enum class TParam { InterfaceCode, Text, UpperText, Number, Flag };

// A parameter of "/sett" and the window fields it stands for; the active type's binding table says
// what reaches the engine and where it is stored.
struct TRemoteKey {
    QByteArray name;
    TParam kind;
    QList<QByteArray> controls;
    TFailure failure = {}; // when a number was required
};

// In test order.
const QList<TRemoteKey> kKeys = {
    {"interface", TParam::InterfaceCode, {}, {"2", "Parameter Interface is not number"}},
    {"address", TParam::Text, {"Edit_Addr"}},
    {"port", TParam::Text, {"Edit_Port"}},
    {"outlet", TParam::Number, {"Edit_Outlet"}, {"3", "Parameter Outlet is not number"}},
    {"protel_user", TParam::Number, {"Edit_User"}, {"4", "Parameter Protel User is not number"}},
    {"tax_classification",
     TParam::Number,
     {"Combo_TaxClassification"},
     {"5", "Parameter Protel Tax Classification is not number"}},
    {"product_categ_group",
     TParam::Number,
     {"Edit_ProductGroup", "Edit_ProductCategory"},
     {"6", "Parameter Product Category/Group is not number"}},
    {"ssl", TParam::Flag, {"Check_IsSSL"}, {"7", "Parameter SSL is not boolean"}},
    {"clarity_user", TParam::Text, {"Edit_ClarityUser"}},
    {"clarity_password", TParam::Text, {"Edit_ClarityPass"}},
    {"clarity_wlapp", TParam::UpperText, {"Edit_wlapp"}},
    {"clarity_service", TParam::UpperText, {"Edit_SERVICE"}},
    {"clarity_mgwlpn", TParam::UpperText, {"Edit_MGWLPN"}},
};

bool NeedsNumber(TParam kind)
{
    return kind == TParam::InterfaceCode || kind == TParam::Number || kind == TParam::Flag;
}

bool IsRemoteControl(const char* control)
{
    for (const TRemoteKey& key : kKeys)
        for (const char* c : key.controls)
            if (qstrcmp(c, control) == 0)
                return true;
    return false;
}

// Absent parameters count as empty text, 0 or false. A field "/sett" cannot set keeps what is stored.
class TReceivedSource : public TBindingSource {
public:
    TReceivedSource(const QHash<QByteArray, QVariant>& values, const TBindingSource& stored)
        : m_values(values), m_stored(stored)
    {}
    QVariant Value(const TBindingRow& row) const override
    {
        if (const auto it = m_values.constFind(row.control); it != m_values.cend())
            return it.value();
        if (row.control && !IsRemoteControl(row.control))
            return m_stored.Value(row);
        switch (row.kind) {
        case TValueKind::Text: return QByteArray();
        case TValueKind::Boolean: return false;
        case TValueKind::Number:
        case TValueKind::ListPosition: return qint32(0);
        }
        return {};
    }

private:
    const QHash<QByteArray, QVariant>& m_values;
    const TBindingSource& m_stored;
};

QHostAddress Plain(const QHostAddress& a)
{
    bool isV4 = false;
    const quint32 v4 = a.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : a;
}

} // namespace

TRemoteSettings::TRemoteSettings(GatewayState& state, TEngineConfigurator& engine, TSettingsStore& store,
                                 TOperatorLog& log)
    : m_state(state), m_engine(engine), m_store(store), m_log(log)
{}

QByteArray TRemoteSettings::SettingsDocument(const QByteArray& status, const QByteArray& description)
{
    return BuildResultsDocument(
        "<!ELEMENT Result ((Status ,Description ))>", {"Status", "Description"},
        {{"Status", codePageToUtf8(status)}, {"Description", codePageToUtf8(description)}});
}

bool TRemoteSettings::OnAllowList(const QHostAddress& peer, const QStringList& allowList)
{
    const QHostAddress who = Plain(peer);
    for (const QString& entry : allowList) {
        if (entry.contains(QLatin1Char('/'))) {
            const auto subnet = QHostAddress::parseSubnet(entry);
            if (subnet.second >= 0 && who.isInSubnet(subnet))
                return true;
        } else if (const QHostAddress allowed(entry); !allowed.isNull() && Plain(allowed) == who) {
            return true;
        }
    }
    return false;
}

TRemoteSettings::TAccessRules TRemoteSettings::ReadAccessRules()
{
    try {
        const TPmsIni ini = ReadPmsIni(m_store.dataDir());
        return {ini.settingsAllowList, ReadSettingsKey(m_store.dataDir()), ini.monitoringAllowList};
    } catch (const std::exception& e) {
        m_log.AddToLog("Remote settings: cannot read the allow-list, loopback only: " + QByteArray(e.what()));
    }
    // A key nobody can send: the file that may set one is unreadable.
    return {TPmsIni::DefaultSettingsAllowList(), kUnreadableKey, std::nullopt};
}

void TRemoteSettings::LogRefusal(const QByteArray& refusedPrefix, const QHostAddress& peer,
                                 const QByteArray& why)
{
    m_log.AddToLog(refusedPrefix + Plain(peer).toString().toLatin1() + ": " + why);
}

bool TRemoteSettings::PeerAllowed(const QHostAddress& peer, const QStringList& allowList,
                                  const QByteArray& refusedPrefix, const QByteArray& listName)
{
    if (OnAllowList(peer, allowList))
        return true;
    LogRefusal(refusedPrefix, peer, "the address is not on the allow-list (" + listName + ")");
    return false;
}

bool TRemoteSettings::allowsPeer(const QHostAddress& peer)
{
    return PeerAllowed(peer, ReadAccessRules().allowList, kSettingsRefused, kSettingsList);
}

bool TRemoteSettings::FromWebPage(const THttpRequest& request)
{
    if (request.origin)
        return true;
    if (!request.fetchSite)
        return false;
    const QByteArray site = request.fetchSite->trimmed().toLower();
    return site != "none" && site != "same-origin";
}

bool TRemoteSettings::SameSecret(const QByteArray& given, const QByteArray& expected)
{
    // Digests of equal length, compared without an early exit: neither the key's length nor how much
    // of it a guess got right shows in the time the answer takes.
    const QByteArray a = QCryptographicHash::hash(given, QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(expected, QCryptographicHash::Sha256);
    unsigned char differ = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

// A management client sends neither header; a browser sends them with every request a page makes,
// so a page on another origin cannot change the settings through an image tag.
bool TRemoteSettings::RefusedAsWebPage(const THttpRequest& request, const QByteArray& refusedPrefix)
{
    if (!FromWebPage(request))
        return false;
    LogRefusal(refusedPrefix, request.peer,
               "the request came from a web page (Origin or Sec-Fetch-Site header)");
    return true;
}

bool TRemoteSettings::AdmitsBySettingsRules(const THttpRequest& request, const TAccessRules& rules,
                                            const QByteArray& refusedPrefix)
{
    if (!PeerAllowed(request.peer, rules.allowList, refusedPrefix, kSettingsList))
        return false;
    if (rules.key.isEmpty())
        return true;
    std::optional<QByteArray> given;
    for (const QByteArray& line : PrepareQuery(request.query))
        if (ParamName(line) == "key")
            given = ParamValue(line);
    if (given && SameSecret(*given, rules.key))
        return true;
    // The key itself, given or expected, never reaches the log.
    LogRefusal(refusedPrefix, request.peer, "the key parameter is missing or wrong (Key in pmsini.ini)");
    return false;
}

bool TRemoteSettings::allowsRequest(const THttpRequest& request)
{
    if (RefusedAsWebPage(request, kSettingsRefused))
        return false;
    return AdmitsBySettingsRules(request, ReadAccessRules(), kSettingsRefused);
}

// A list of its own lets a monitoring server read the state without being able to change settings,
// so it needs neither the address list nor the key of "/sett".
bool TRemoteSettings::allowsMonitoring(const THttpRequest& request)
{
    if (RefusedAsWebPage(request, kMonitoringRefused))
        return false;
    const TAccessRules rules = ReadAccessRules();
    if (!rules.monitoringAllowList)
        return AdmitsBySettingsRules(request, rules, kMonitoringRefused);
    return PeerAllowed(request.peer, *rules.monitoringAllowList, kMonitoringRefused, kMonitoringList);
}

std::optional<TFailure> TRemoteSettings::Collect(const QList<QByteArray>& lines, TValues& values)
{
    for (const QByteArray& line : lines) {
        for (const TRemoteKey& key : kKeys) {
            if (!KeyMatches(line, key.name))
                continue;
            const QByteArray value = ParamValue(line);
            if (NeedsNumber(key.kind) && !IsInteger(value))
                return key.failure;
            QVariant received;
            switch (key.kind) {
            case TParam::InterfaceCode:
                m_state.InterfaceCode = value.toInt(); // at once, even when a later check fails
                break;
            case TParam::Text: received = value; break;
            case TParam::UpperText: received = asciiUpper(value); break;
            case TParam::Number: received = qint32(value.toInt()); break;
            case TParam::Flag: received = ParamFlag(line); break;
            }
            for (const QByteArray& control : key.controls)
                values.insert(control, received);
        }
    }
    return std::nullopt;
}

// Values are stored and configured as received; the name check is the window's. Every file is written
// before the engine is configured, so a write that fails leaves the engine on the PMS it had.
void TRemoteSettings::Apply(const TValues& values)
{
    const TInterfaceRecord* record = FindInterfaceRecord(m_state.InterfaceCode);
    if (!record || !record->extras.remotelySettable)
        return; // the code alone changes
    const TPlainFileSource stored(m_store.dataDir());
    const TReceivedSource received(values, stored);
    for (const TPlaceValues& place : ValuesToStore(*record, received, TTrimming::AsReceived))
        WritePlaceValues(m_store, place);
    const TApplyContext context{m_state.GuestPays, QByteArray()};
    m_engine.Configure(record->configure(received, context));
}

QByteArray TRemoteSettings::handleSettings(const QList<QByteArray>& queryLines)
{
    if (!m_unavailable.isEmpty())
        throw std::runtime_error(m_unavailable.toStdString());
    const int codeBefore = m_state.InterfaceCode;
    TValues values;
    if (const auto failure = Collect(queryLines, values))
        return SettingsDocument(failure->first, failure->second);
    try {
        Apply(values);
    } catch (...) {
        m_state.InterfaceCode = codeBefore; // nothing was applied: the code stays the engine's
        throw;
    }
    return SettingsDocument("1", "Success");
}
