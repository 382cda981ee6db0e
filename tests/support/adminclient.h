#pragma once
// A client of the admin page on real sockets: one request per connection (Connection: close), plain or
// TLS, from a chosen loopback address. Every wait spins the event loop, so the page may run in-process.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslSocket>
#include <memory>
#include <optional>

#include "support/rawhttpclient.h"

using THeaderLine = QPair<QByteArray, QByteArray>;
inline THeaderLine Header(const QByteArray& name, const QByteArray& value)
{
    return {name, value};
}

struct TAdminCall {
    QByteArray method = "GET";
    QByteArray target = "/";
    QList<QPair<QByteArray, QByteArray>> headers; // besides Host, Content-Length and Connection
    QByteArray body;
    QByteArray host = "127.0.0.1"; // the Host header, without the port
};

class TAdminClient {
public:
    explicit TAdminClient(quint16 port) : m_port(port) {}

    // HTTPS, trusting only this authority.
    void useTls(const QSslCertificate& authority) { m_authority = authority; }
    // The source address of the connections (127.0.0.2 stands for another machine).
    void setSource(const QHostAddress& source) { m_source = source; }

    // The whole answer, or nullopt when none came within the time.
    std::optional<TRawResponse> send(const TAdminCall& call, int timeoutMs = 10000) const;
    // Starts a request and returns its socket, to read the answer later with finish() (or never).
    struct TOpen {
        QSslSocket socket;
        QByteArray received;
    };
    std::unique_ptr<TOpen> start(const TAdminCall& call) const;
    static std::optional<TRawResponse> finish(TOpen& open, int timeoutMs = 10000);
    static bool answered(TOpen& open); // an answer has arrived (pumps the event loop once)

    std::optional<TRawResponse> get(const QByteArray& target, const QByteArray& cookie = {}) const;
    std::optional<TRawResponse> post(const QByteArray& target, const QByteArray& body,
                                     const QByteArray& cookie = {}, const QByteArray& csrf = {}) const;

    // Logs in with the password; the session cookie's "name=value", empty when refused.
    QByteArray login(const QByteArray& password) const;
    // The session's CSRF token (GET /api/session).
    QByteArray csrf(const QByteArray& cookie) const;

private:
    quint16 m_port;
    std::optional<QSslCertificate> m_authority;
    QHostAddress m_source;
};

// "name=value" of the Set-Cookie answer line, and its attributes.
QByteArray CookieOf(const TRawResponse& response);
