#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

using THttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request to the admin page, whole (head and body).
struct TAdminRequest {
    QByteArray method;
    QByteArray target; // as sent
    QByteArray path;   // target before "?"
    QByteArray query;  // after the "?", without it
    THttpHeaders headers;
    QByteArray body;
    QHostAddress peer;
    bool tls = false;

    // The first header of that name (any letter case); a null array when none was sent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const { return !header(name).isNull(); }
};

struct TAdminResponse {
    int status = 200;
    QByteArray contentType = QByteArrayLiteral("application/json");
    QByteArray body;
    THttpHeaders headers; // besides Content-Type, Content-Length and Connection

    static TAdminResponse Text(int status, const QByteArray& text);
};

// Called once with the answer; later is fine (the connection waits), after the client left it does nothing.
using TAdminReply = std::function<void(const TAdminResponse&)>;

class TAdminRequestHandler {
public:
    virtual ~TAdminRequestHandler() = default;
    virtual void handle(const TAdminRequest& request, TAdminReply reply) = 0;
};

// The admin page's own HTTP/1.1 listener, never the hotspot endpoint's: QTcpServer, or QSslServer when a
// certificate is given (each connection's handshake bounded by timings().adminHandshakeMs). Requests are
// parsed by Boost.Beast (head and body bounded), answered in order, one at a time per connection; an idle
// connection is closed after timings().adminIdleConnectionMs, and at most kMaxConnections are open.
class TAdminHttpServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 64;
    static constexpr int kHeadLimit = 16 * 1024;
    static constexpr int kBodyLimit = 64 * 1024;

    explicit TAdminHttpServer(TAdminRequestHandler* handler, QObject* parent = nullptr);
    ~TAdminHttpServer() override;

    // tls: the certificate and key to serve HTTPS with; none for plain HTTP. False with errorString().
    bool listen(const QHostAddress& address, quint16 port, const std::optional<QSslConfiguration>& tls);
    void close();
    quint16 serverPort() const;
    QString errorString() const;
    bool isTls() const { return m_tls; }

private:
    class TConnection;
    void acceptPending();

    TAdminRequestHandler* m_handler;
    std::unique_ptr<QTcpServer> m_server;
    QSet<TConnection*> m_connections;
    bool m_tls = false;
};
