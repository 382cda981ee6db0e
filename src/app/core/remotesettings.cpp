#include "app/core/remotesettings.h"

#include "app/core/engineconfigurator.h"
#include "config/plainfiles.h"
#include "config/settingsstore.h"
#include "engine/enginetypes.h"
#include "base/text8bit.h"
#include "gateway/gatewaystate.h"
#include "gateway/hotspotanswers.h"
#include "gateway/hotspotquery.h"
#include "log/operatorlog.h"

#include <optional>

namespace {

enum TKey {
    kInterface,
    kAddress,
    kPort,
    kOutlet,
    kProtelUser,
    kTaxClassification,
    kProductGroup,
    kSsl,
    kClarityUser,
    kClarityPassword,
    kClarityWlapp,
    kClarityService,
    kClarityMgwlpn,
};

// In test order.
const QList<QByteArray> kKeys = {"interface",    "address",          "port",          "outlet",
                                 "protel_user",  "tax_classification", "product_categ_group", "ssl",
                                 "clarity_user", "clarity_password", "clarity_wlapp", "clarity_service",
                                 "clarity_mgwlpn"};

using TFailure = QPair<QByteArray, QByteArray>;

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
{
}

QByteArray TRemoteSettings::SettingsDocument(const QByteArray& status, const QByteArray& description)
{
    return BuildResultsDocument("<!ELEMENT Result ((Status ,Description ))>", {"Status", "Description"},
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

bool TRemoteSettings::allowsPeer(const QHostAddress& peer)
{
    QStringList allowList = TPmsIni::DefaultSettingsAllowList();
    try {
        allowList = ReadPmsIni(m_store.dataDir()).settingsAllowList;
    } catch (const std::exception& e) {
        m_log.AddToLog("Remote settings: cannot read the allow-list, loopback only: " + QByteArray(e.what()));
    }
    if (OnAllowList(peer, allowList))
        return true;
    m_log.AddToLog("Remote settings refused for " + Plain(peer).toString().toLatin1() +
                   ": the address is not on the allow-list (AllowFrom in pmsini.ini)");
    return false;
}

std::optional<TFailure> TRemoteSettings::Collect(const QList<QByteArray>& lines, TValues& v)
{
    auto integer = [](const QByteArray& line, qint32& into) {
        const QByteArray value = ParamValue(line);
        if (!IsInteger(value))
            return false;
        into = value.toInt();
        return true;
    };
    for (const QByteArray& line : lines) {
        for (int key = 0; key < kKeys.size(); ++key) {
            if (!KeyMatches(line, kKeys[key]))
                continue;
            const QByteArray value = ParamValue(line);
            switch (TKey(key)) {
            case kInterface: {
                qint32 code = 0;
                if (!integer(line, code))
                    return TFailure{"2", "Parameter Interface is not number"};
                m_state.InterfaceCode = code; // at once, even when a later check fails
                break;
            }
            case kAddress: v.address = value; break;
            case kPort: v.port = value; break;
            case kOutlet:
                if (!integer(line, v.outlet))
                    return TFailure{"3", "Parameter Outlet is not number"};
                break;
            case kProtelUser:
                if (!integer(line, v.user))
                    return TFailure{"4", "Parameter Protel User is not number"};
                break;
            case kTaxClassification:
                if (!integer(line, v.taxClass))
                    return TFailure{"5", "Parameter Protel Tax Classification is not number"};
                break;
            case kProductGroup:
                if (!integer(line, v.productGroup))
                    return TFailure{"6", "Parameter Product Category/Group is not number"};
                break;
            case kSsl: {
                qint32 ignored = 0;
                if (!integer(line, ignored))
                    return TFailure{"7", "Parameter SSL is not boolean"};
                v.ssl = ParamFlag(line);
                break;
            }
            case kClarityUser: v.clarityUser = value; break;
            case kClarityPassword: v.clarityPassword = value; break;
            case kClarityWlapp: v.wlapp = asciiUpper(value); break;
            case kClarityService: v.service = asciiUpper(value); break;
            case kClarityMgwlpn: v.mgwlpn = asciiUpper(value); break;
            }
        }
    }
    return std::nullopt;
}

void TRemoteSettings::Apply(const TValues& v)
{
    const bool pays = m_state.GuestPays;
    switch (m_state.InterfaceCode) {
    case InterfaceCodes::Protel:
        m_engine.ConfigureProtel(v.address, v.port, v.productGroup, v.taxClass, v.outlet, v.user, pays);
        m_store.Store(TTableId::Main, {{"InterfaceID", InterfaceCodes::Protel},
                                       {"Address", v.address},
                                       {"Protel_Port", v.port},
                                       {"Protel_Outlet", v.outlet},
                                       {"Protel_User", v.user},
                                       {"Protel_TaxClassification", v.taxClass},
                                       {"Product_Categ_Group", v.productGroup}});
        break;
    case InterfaceCodes::Clarity:
        m_engine.ConfigureClarity(v.address, v.ssl, v.productGroup, v.wlapp, v.mgwlpn, v.service, v.clarityUser,
                                  v.clarityPassword, pays);
        m_store.Store(TTableId::Main, {{"InterfaceID", InterfaceCodes::Clarity},
                                       {"Address", v.address},
                                       {"Clarity_SSL", v.ssl},
                                       {"Clarity_User", v.clarityUser},
                                       {"Clarity_Password", v.clarityPassword},
                                       {"Clarity_wlapp", v.wlapp},
                                       {"Clarity_SERVICE", v.service},
                                       {"Clarity_MGWLPN", v.mgwlpn},
                                       {"Product_Categ_Group", v.productGroup}});
        break;
    case InterfaceCodes::Logicsware:
        m_engine.ConfigureLogicsware(v.address, pays);
        m_store.Store(TTableId::Main, {{"InterfaceID", InterfaceCodes::Logicsware}, {"Address", v.address}});
        break;
    default:
        break; // the code alone changes
    }
}

QByteArray TRemoteSettings::handleSettings(const QList<QByteArray>& queryLines)
{
    TValues values;
    if (const auto failure = Collect(queryLines, values))
        return SettingsDocument(failure->first, failure->second);
    Apply(values);
    return SettingsDocument("1", "Success");
}
