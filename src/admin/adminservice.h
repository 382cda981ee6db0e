#pragma once
#include "admin/adminapi.h"
#include "admin/adminbackend.h"
#include "admin/adminconfig.h"
#include "admin/adminhttp.h"
#include "admin/adminsessions.h"

#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <memory>

// The web admin page: its listener, who may use it and its routes. The page (one HTML file, its script
// and style sheet, from the Qt resources) and /login are open; everything under /api/ and /logout needs a
// session, and every POST there the session's CSRF token. Before any of it: the Host must be an IP
// address or one of [Admin] HostNames (a page that rebinds its own name to this address gets nothing),
// an Origin must be the page's own, and a password must be set. Every answer forbids framing, sniffing,
// caching and any script or style not from the page itself.
class TAdminService : public QObject, public TAdminRequestHandler {
    Q_OBJECT
public:
    static constexpr const char* kCookie = "roomgate_session";

    TAdminService(const TAdminSources& sources, const TAdminConfig& config, QObject* parent = nullptr);
    ~TAdminService() override;

    // Listens on the address and port (0: any free one); logs where, or why not.
    bool Start(const QHostAddress& address, quint16 port);
    quint16 serverPort() const { return m_server.serverPort(); }
    bool isTls() const { return m_server.isTls(); }

    void handle(const TAdminRequest& request, TAdminReply reply) override;

private:
    bool HostAllowed(const TAdminRequest& request) const;
    bool OriginAllowed(const TAdminRequest& request) const;
    void Route(const TAdminRequest& request, const TAdminReply& reply);
    bool ServeFile(const TAdminRequest& request, const TAdminReply& reply) const;
    void Login(const TAdminRequest& request, const TAdminReply& reply);
    void CheckPassword(quint64 id, const QByteArray& password);
    void FinishLogin(quint64 id, bool right);
    void SessionRoute(const TAdminRequest& request, const TAdminReply& reply);
    QByteArray SessionToken(const TAdminRequest& request) const;
    QByteArray CookieLine(const QByteArray& token, bool secure, bool expire) const;
    void Log(const QByteArray& line) const;

    struct TPendingLogin {
        QHostAddress peer;
        bool secure = false;
        QByteArray previousToken;
        TAdminReply reply;
    };

    TAdminSources m_sources;
    TAdminConfig m_config;
    TAdminApi m_api;
    TAdminSessions m_sessions;
    TLoginThrottle m_throttle;
    QHash<quint64, TPendingLogin> m_logins;
    quint64 m_nextLogin = 0;
    QThreadPool m_hashing; // the slow password hash runs here, never on the event loop
    TAdminHttpServer m_server;
};
