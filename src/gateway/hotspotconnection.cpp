#include "gateway/hotspotconnection.h"

#include "base/timing.h"

#include <QTcpSocket>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    default: return "Error";
    }
}

// Answers may echo request text ("ERROR: ..."): no browser may sniff them into markup or run them.
void appendSecurityHeaders(QByteArray& out)
{
    out += "X-Content-Type-Options: nosniff\r\n";
    out += "Content-Security-Policy: default-src 'none'\r\n";
}

THttpAnswer errorAnswer(int status)
{
    THttpAnswer a;
    a.status = status;
    a.body = "<html><body><h1>" + QByteArray::number(status) + " " + reasonPhrase(status) + "</h1></body></html>";
    return a;
}

} // namespace

THttpResponder::THttpResponder(THotspotConnection* connection, quint64 serial)
    : m_connection(connection), m_serial(serial)
{
}

bool THttpResponder::connectionAlive() const
{
    return !m_connection.isNull();
}

void THttpResponder::respond(const THttpAnswer& answer) const
{
    if (m_connection)
        m_connection->complete(m_serial, answer);
}

THotspotConnection::THotspotConnection(QTcpSocket* socket, THttpRequestHandler* handler, QObject* parent)
    : QObject(parent), m_socket(socket), m_handler(handler)
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(kSocketReadBuffer);
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &THotspotConnection::closeAfterWrite);
    connect(m_socket, &QTcpSocket::readyRead, this, &THotspotConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &THotspotConnection::onDisconnected);
    armIdleTimer();
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &THotspotConnection::pump, Qt::QueuedConnection);
}

THotspotConnection::~THotspotConnection() = default;

void THotspotConnection::abort()
{
    m_closing = true;
    m_idleTimer.stop();
    m_socket->abort();
    onDisconnected();
}

void THotspotConnection::armIdleTimer()
{
    m_idleTimer.start(timings().keepAliveMs);
}

void THotspotConnection::onReadyRead()
{
    if (!m_waiting && !m_inPump)
        pump();
}

// Parses and starts requests until one waits, the buffer runs dry or the connection closes.
void THotspotConnection::pump()
{
    if (m_closing)
        return;
    m_inPump = true;
    while (!m_waiting && !m_closing) {
        if (m_socket->bytesAvailable() > 0)
            m_parser.feed(m_socket->readAll());
        THttpRequest request;
        const auto state = m_parser.next(request);
        if (state == THttpRequestParser::State::NeedMore)
            break;
        if (state == THttpRequestParser::State::Failed) {
            m_current = THttpRequest();
            writeAnswer(errorAnswer(m_parser.errorStatus()), true);
            break;
        }
        startRequest(request);
    }
    m_inPump = false;
}

void THotspotConnection::startRequest(const THttpRequest& request)
{
    m_idleTimer.stop();
    ++m_requests;
    m_current = request;
    m_current.peer = m_socket->peerAddress();
    m_waiting = true;
    const quint64 serial = ++m_serial;
    if (request.isGet) {
        m_handler->handle(m_current, THttpResponder(this, serial));
        return;
    }
    THttpAnswer answer = errorAnswer(request.knownMethod ? 405 : 501);
    if (request.knownMethod)
        answer.headers.append(qMakePair(QByteArray("Allow"), QByteArray("GET")));
    complete(serial, answer);
}

void THotspotConnection::complete(quint64 serial, const THttpAnswer& answer)
{
    if (!m_waiting || serial != m_serial || m_closing)
        return;
    m_waiting = false;
    const bool close = answer.close || !m_current.keepAlive || m_requests >= kMaxRequests;
    writeAnswer(answer, close);
    if (m_closing)
        return;
    armIdleTimer();
    if (!m_inPump)
        pump();
}

void THotspotConnection::writeAnswer(const THttpAnswer& answer, bool close)
{
    QByteArray out;
    out.reserve(256 + answer.body.size());
    out += m_current.versionText() + " " + QByteArray::number(answer.status) + " " + reasonPhrase(answer.status) +
           "\r\n";
    out += "Content-Type: text/html\r\n";
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    appendSecurityHeaders(out);
    for (const auto& header : answer.headers)
        out += header.first + ": " + header.second + "\r\n";
    out += close ? "Connection: Close\r\n" : "Connection: Keep-Alive\r\n";
    out += "\r\n";
    out += answer.body;
    m_socket->write(out);
    if (close)
        closeAfterWrite();
}

// Sends what is queued, then closes.
void THotspotConnection::closeAfterWrite()
{
    m_closing = true;
    m_idleTimer.stop();
    m_socket->disconnectFromHost();
}

void THotspotConnection::onDisconnected()
{
    if (m_finished || m_socket->state() != QAbstractSocket::UnconnectedState)
        return;
    m_finished = true;
    m_closing = true;
    m_waiting = false;
    m_idleTimer.stop();
    disconnect(m_socket, nullptr, this, nullptr);
    emit finished();
    deleteLater();
}
