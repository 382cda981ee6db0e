#pragma once
#include "gateway/settingsroute.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QStringList>

class TEngineConfigurator;
class TOperatorLog;
class TSettingsStore;
struct GatewayState;

// "/sett": a remote caller sets the interface code and the Protel, Clarity or Logicsware settings.
// Only callers on the allow-list of pmsini.ini may use it (loopback unless the operator widens it).
class TRemoteSettings : public TSettingsRoute {
public:
    TRemoteSettings(GatewayState& state, TEngineConfigurator& engine, TSettingsStore& store, TOperatorLog& log);

    QByteArray handleSettings(const QList<QByteArray>& queryLines) override;
    // Reads the allow-list afresh, so a changed pmsini.ini counts from the next request on. A refused
    // caller is logged with its address.
    bool allowsPeer(const QHostAddress& peer) override;

    // Whether the address is on the list (addresses, or subnets written a.b.c.d/n).
    static bool OnAllowList(const QHostAddress& peer, const QStringList& allowList);
    // The settings document with the given status and description.
    static QByteArray SettingsDocument(const QByteArray& status, const QByteArray& description);

private:
    struct TValues {
        QByteArray address, port;
        qint32 outlet = 0, user = 0, taxClass = 0, productGroup = 0;
        bool ssl = false;
        QByteArray clarityUser, clarityPassword, wlapp, service, mgwlpn;
    };
    // Reads the lines into values; a failed check returns its status and description.
    std::optional<QPair<QByteArray, QByteArray>> Collect(const QList<QByteArray>& lines, TValues& v);
    void Apply(const TValues& v);

    GatewayState& m_state;
    TEngineConfigurator& m_engine;
    TSettingsStore& m_store;
    TOperatorLog& m_log;
};
