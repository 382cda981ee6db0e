/*
 * Speaks HTTP over a real socket while running the event loop in its waits, so a server in the
 * same thread can accept and answer meanwhile. Received bytes gather in m_buffer through drain(),
 * and takeResponse() cuts one complete answer off its front, leaving what follows for the next
 * call. The disconnected signal sets m_closed, which ends a wait early without discarding bytes
 * already received.
 */
#include "support/rawhttpclient.h"

#include <QCoreApplication>
#include <QTest>

QByteArray TRawResponse::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

TRawHttpClient::TRawHttpClient(quint16 port, int connectTimeoutMs, const QHostAddress& from)
{
    QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { m_closed = true; });
    if (!from.isNull())
        m_socket.bind(from);
    // The wait also ends when the socket falls back to UnconnectedState, so a refused connection
    // does not use up the timeout. The constructor reports no failure; callers check
    // isConnected().
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    (void)QTest::qWaitFor(
        [this] { return isConnected() || m_socket.state() == QAbstractSocket::UnconnectedState; },
        connectTimeoutMs);
}

void TRawHttpClient::send(const QByteArray& bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

void TRawHttpClient::get(const QByteArray& target, const QByteArray& version)
{
    send("GET " + target + " " + version + "\r\nHost: 127.0.0.1\r\n\r\n");
}

void TRawHttpClient::drain()
{
    if (m_socket.bytesAvailable() > 0)
        m_buffer += m_socket.readAll();
}

std::optional<TRawResponse> ParseRawResponse(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    TRawResponse r;
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    r.statusLine = lines.value(0).trimmed();
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0)
            continue;
        r.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        // A repeated Content-Length overrides the earlier one here, whereas header() returns the
        // first. A missing or unreadable value counts as 0, so the answer then ends at the empty
        // line.
        if (r.headers.last().first.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = r.headers.last().second.toLongLong();
    }
    // With the empty line found at 40 and a Content-Length of 5, the answer needs 40 + 4 + 5 = 49
    // bytes; at 48 it is still incomplete.
    if (bytes.size() < end + 4 + length)
        return std::nullopt;
    r.body = bytes.mid(end + 4, length);
    r.raw = bytes.left(end + 4 + length);
    return r;
}

std::optional<TRawResponse> TRawHttpClient::takeResponse()
{
    std::optional<TRawResponse> r = ParseRawResponse(m_buffer);
    if (r)
        m_buffer.remove(0, r->raw.size());
    return r;
}

std::optional<TRawResponse> TRawHttpClient::next(int timeoutMs)
{
    std::optional<TRawResponse> r;
    (void)QTest::qWaitFor(
        [&] {
            // Draining and parsing come before the m_closed test, so an answer sent just before
            // the close is still returned.
            drain();
            r = takeResponse();
            return r.has_value() || m_closed;
        },
        timeoutMs);
    if (!r) {
        drain();
        r = takeResponse();
    }
    return r;
}

bool TRawHttpClient::waitClosed(int timeoutMs)
{
    return QTest::qWaitFor([this] { return isClosedByPeer(); }, timeoutMs);
}

bool TRawHttpClient::isClosedByPeer()
{
    drain();
    return m_closed || m_socket.state() == QAbstractSocket::UnconnectedState;
}

bool TRawHttpClient::hasPendingBytes()
{
    QCoreApplication::processEvents();
    drain();
    return !m_buffer.isEmpty();
}
