#pragma once
#include "gateway/httprequestparser.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>

// The remote settings route ("/sett"). The request processor hands it the prepared query lines
// (decoded, converted to the code page, split) and sends back whatever it returns as the body.
// Throwing std::exception gives the plain answer "ERROR: " + what().
class TSettingsRoute {
public:
    virtual ~TSettingsRoute() = default;
    virtual QByteArray handleSettings(const QList<QByteArray>& queryLines) = 0;
    // Whether a caller at this address may use the route; a refused caller gets HTTP 403 with an
    // empty body and the route is not run.
    virtual bool allowsPeer(const QHostAddress& peer) { return !peer.isNull(); }
    // Whether this request may use the route; the same answer when refused.
    virtual bool allowsRequest(const THttpRequest& request) { return allowsPeer(request.peer); }
    // Whether this request may read "/health" or "/metrics"; the same answer when refused.
    virtual bool allowsMonitoring(const THttpRequest& request) { return allowsRequest(request); }
};

// "/health" and "/metrics" tell an outsider more about the hotel's set-up than it should know: only
// callers on the monitoring allow-list (by default the one of "/sett") may read them.
inline bool IsMonitoringPath(const QByteArray& path)
{
    return path == "/health" || path == "/metrics";
}

// The paths behind an allow-list: the route itself and the monitoring paths.
inline bool NeedsSettingsAllowList(const QByteArray& path)
{
    return path == "/sett" || IsMonitoringPath(path);
}
