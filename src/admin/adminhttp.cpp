#include "admin/adminhttp.h"

#include "base/timing.h"

#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

namespace http = boost::beast::http;

namespace {

QByteArray Bytes(boost::beast::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray ReasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: break;
    }
    return "Status";
}

int StatusForParseError(const boost::system::error_code& ec)
{
    if (ec == http::error::header_limit)
        return 431;
    if (ec == http::error::body_limit)
        return 413;
    return 400;
}

} // namespace

QByteArray TAdminRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value.isNull() ? QByteArray("") : value;
    return QByteArray();
}

TAdminResponse TAdminResponse::Text(int status, const QByteArray& text)
{
    TAdminResponse r;
    r.status = status;
    r.contentType = QByteArrayLiteral("text/plain; charset=utf-8");
    r.body = text + '\n';
    return r;
}

// One client connection: bytes into a Beast parser, whole requests to the handler one at a time.
class TAdminHttpServer::TConnection : public QObject {
public:
    TConnection(QTcpSocket* socket, TAdminRequestHandler* handler, bool tls, QObject* parent)
        : QObject(parent), m_socket(socket), m_handler(handler), m_tls(tls)
    {
        m_socket->setParent(this);
        m_idle.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this, [this] {
            if (!m_waiting)
                m_socket->abort();
        });
        connect(m_socket, &QTcpSocket::readyRead, this, &TConnection::onReadable);
        connect(m_socket, &QTcpSocket::disconnected, this, &TConnection::finished);
        connect(m_socket, &QAbstractSocket::errorOccurred, this, [this] {
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                finished();
        });
        m_idle.start(timings().adminIdleConnectionMs);
        fresh();
        // A TLS client's first request may have come with its handshake, before any readyRead here.
        QMetaObject::invokeMethod(this, &TConnection::onReadable, Qt::QueuedConnection);
    }

    std::function<void(TConnection*)> onFinished;

    void abort() { m_socket->abort(); }

private:
    void fresh()
    {
        m_parser.emplace();
        m_parser->header_limit(kHeadLimit);
        m_parser->body_limit(kBodyLimit);
        m_parser->eager(true);
    }

    void onReadable()
    {
        m_buffer += m_socket->readAll();
        m_idle.start(timings().adminIdleConnectionMs);
        pump();
    }

    void pump()
    {
        if (m_inPump)
            return;
        m_inPump = true;
        while (!m_waiting && !m_closing) {
            std::optional<TAdminRequest> request = parse();
            if (!request)
                break;
            m_waiting = true;
            const quint64 serial = ++m_serial;
            QPointer<TConnection> self(this);
            m_handler->handle(*request, [self, serial](const TAdminResponse& response) {
                if (self)
                    self->complete(serial, response);
            });
            if (!self)
                return;
        }
        m_inPump = false;
    }

    std::optional<TAdminRequest> parse()
    {
        while (!m_parser->is_done()) {
            if (m_buffer.isEmpty())
                return std::nullopt;
            boost::system::error_code ec;
            const std::size_t used = m_parser->put(
                boost::asio::const_buffer(m_buffer.constData(), std::size_t(m_buffer.size())), ec);
            m_buffer.remove(0, qsizetype(used));
            if (ec == http::error::need_more) {
                if (used == 0)
                    return std::nullopt;
                continue;
            }
            if (ec) {
                refuse(StatusForParseError(ec));
                return std::nullopt;
            }
        }
        const auto& message = m_parser->get();
        TAdminRequest r;
        r.method = Bytes(message.method_string());
        r.target = Bytes(message.target());
        const qsizetype question = r.target.indexOf('?');
        r.path = question < 0 ? r.target : r.target.left(question);
        r.query = question < 0 ? QByteArray() : r.target.mid(question + 1);
        for (const auto& field : message)
            r.headers.append({Bytes(field.name_string()), Bytes(field.value())});
        r.body = QByteArray::fromStdString(message.body());
        r.peer = m_socket->peerAddress();
        r.tls = m_tls;
        m_keepAlive = message.keep_alive();
        fresh();
        return r;
    }

    void refuse(int status)
    {
        m_waiting = true;
        m_keepAlive = false;
        complete(++m_serial, TAdminResponse::Text(status, ReasonPhrase(status)));
    }

    void complete(quint64 serial, const TAdminResponse& response)
    {
        if (serial != m_serial || !m_waiting || m_closing)
            return;
        m_waiting = false;
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + ReasonPhrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        if (!response.contentType.isEmpty())
            head += "Content-Type: " + response.contentType + "\r\n";
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += m_keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        m_socket->write(head + response.body);
        m_idle.start(timings().adminIdleConnectionMs);
        if (!m_keepAlive) {
            m_closing = true;
            m_socket->disconnectFromHost();
            return;
        }
        // The next request may already be buffered; it is taken on the next pass of the loop.
        QMetaObject::invokeMethod(
            this, [this] { pump(); }, Qt::QueuedConnection);
    }

    void finished()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_idle.stop();
        if (onFinished)
            onFinished(this);
        deleteLater();
    }

    QTcpSocket* m_socket;
    TAdminRequestHandler* m_handler;
    bool m_tls;
    std::optional<http::request_parser<http::string_body>> m_parser;
    QByteArray m_buffer;
    QTimer m_idle;
    quint64 m_serial = 0;
    bool m_waiting = false;
    bool m_keepAlive = true;
    bool m_closing = false;
    bool m_inPump = false;
    bool m_finished = false;
};

TAdminHttpServer::TAdminHttpServer(TAdminRequestHandler* handler, QObject* parent)
    : QObject(parent), m_handler(handler)
{}

TAdminHttpServer::~TAdminHttpServer()
{
    close();
}

bool TAdminHttpServer::listen(const QHostAddress& address, quint16 port,
                              const std::optional<QSslConfiguration>& tls)
{
    close();
    m_tls = tls.has_value();
    if (tls) {
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(*tls);
        server->setHandshakeTimeout(timings().adminHandshakeMs);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &TAdminHttpServer::acceptPending);
    return m_server->listen(address, port);
}

void TAdminHttpServer::close()
{
    for (TConnection* connection : std::as_const(m_connections)) {
        connection->onFinished = nullptr;
        connection->abort();
        delete connection;
    }
    m_connections.clear();
    if (m_server)
        m_server->close();
}

quint16 TAdminHttpServer::serverPort() const
{
    return m_server ? m_server->serverPort() : 0;
}

QString TAdminHttpServer::errorString() const
{
    return m_server ? m_server->errorString() : QString();
}

void TAdminHttpServer::acceptPending()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        if (m_connections.size() >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* connection = new TConnection(socket, m_handler, m_tls, this);
        connection->onFinished = [this](TConnection* c) { m_connections.remove(c); };
        m_connections.insert(connection);
    }
}
