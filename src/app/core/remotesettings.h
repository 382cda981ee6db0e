#pragma once
#include "gateway/settingsroute.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <optional>

class TEngineConfigurator;
class TOperatorLog;
class TSettingsStore;
struct GatewayState;

// "/sett": a remote caller sets the interface code and the Protel, Clarity or Logicsware settings.
// Only callers on the allow-list of pmsini.ini may use it (loopback unless the operator widens it).
class TRemoteSettings : public TSettingsRoute {
public:
    TRemoteSettings(GatewayState& state, TEngineConfigurator& engine, TSettingsStore& store,
                    TOperatorLog& log);

    QByteArray handleSettings(const QList<QByteArray>& queryLines) override;
    // Reads the allow-list afresh, so a changed pmsini.ini counts from the next request on. A refused
    // caller is logged with its address.
    bool allowsPeer(const QHostAddress& peer) override;
    // Refuses a request a web page made (an Origin header, or a Sec-Fetch-Site other than none or
    // same-origin), a caller not on the allow-list, and, when pmsini.ini sets a Key, a request without
    // a matching key parameter. Each refusal is logged with the caller's address, never the key.
    bool allowsRequest(const THttpRequest& request) override;
    // "/health" and "/metrics": refuses a request a web page made and a caller not on [Monitoring]
    // AllowFrom of pmsini.ini; without that list, the rules of "/sett" (its list and Key) count. A
    // refusal is logged as "Monitoring refused for" the address and why.
    bool allowsMonitoring(const THttpRequest& request) override;
    // Every allowed request then answers "ERROR: " + reason (the engine did not start).
    void setUnavailable(const QByteArray& reason) { m_unavailable = reason; }

    // Whether the address is on the list (addresses, or subnets written a.b.c.d/n).
    static bool OnAllowList(const QHostAddress& peer, const QStringList& allowList);
    // The settings document with the given status and description.
    static QByteArray SettingsDocument(const QByteArray& status, const QByteArray& description);

    static bool FromWebPage(const THttpRequest& request);
    // Compared in constant time.
    static bool SameSecret(const QByteArray& given, const QByteArray& expected);

private:
    struct TAccessRules {
        QStringList allowList;
        QByteArray key;
        std::optional<QStringList> monitoringAllowList;
    };
    TAccessRules ReadAccessRules();
    // The checks of "/sett" after the web-page one; refusals are logged behind refusedPrefix.
    bool AdmitsBySettingsRules(const THttpRequest& request, const TAccessRules& rules,
                               const QByteArray& refusedPrefix);
    bool RefusedAsWebPage(const THttpRequest& request, const QByteArray& refusedPrefix);
    bool PeerAllowed(const QHostAddress& peer, const QStringList& allowList, const QByteArray& refusedPrefix,
                     const QByteArray& listName);
    void LogRefusal(const QByteArray& refusedPrefix, const QHostAddress& peer, const QByteArray& why);
    // The received values by the window field they stand for.
    using TValues = QHash<QByteArray, QVariant>;
    // Reads the lines into values; a failed check returns its status and description.
    std::optional<QPair<QByteArray, QByteArray>> Collect(const QList<QByteArray>& lines, TValues& values);
    void Apply(const TValues& values);

    GatewayState& m_state;
    TEngineConfigurator& m_engine;
    TSettingsStore& m_store;
    TOperatorLog& m_log;
    QByteArray m_unavailable;
};
