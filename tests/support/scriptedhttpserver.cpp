/*
 * Plays prepared answers to clients on loopback and keeps what they sent. Bytes from a connection
 * collect in its own buffer in m_sockets; once a complete request stands at the front, it is
 * recorded, answered from the queue or with the default, and then announced by signal. Answers are
 * played step by step, directly or through timers, so everything depends on a running event loop.
 * Answers are taken in the order requests complete, across all connections.
 */
#include "scriptedhttpserver.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

// Length of the complete request at the start of buffer, or -1 while it is incomplete.
qsizetype completeRequestLength(const QByteArray& buffer)
{
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return -1;
    const QByteArray head = buffer.left(headEnd + 4);
    // A request without Content-Length yields an empty value, which converts to 0, so it is
    // complete at the empty line. With a head of 60 bytes and a Content-Length of 10, 70 bytes are
    // needed.
    const qsizetype total =
        headEnd + 4 + TScriptedHttpServer::headerValue(head, "Content-Length").toLongLong();
    return buffer.size() >= total ? total : -1;
}

QByteArray statusAndHeaders(int status, const QByteArray& reason,
                            const TScriptedHttpServer::THeaders& headers)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    for (const auto& [name, value] : headers)
        head += name + ": " + value + "\r\n";
    return head;
}

} // namespace

TScriptedAnswer TScriptedAnswer::pieces(const QByteArray& raw, int pieceSize, int delayMs)
{
    TScriptedAnswer answer;
    // Ten bytes with pieceSize 4 become steps of 4, 4 and 2 bytes, the first without delay.
    // pieceSize must be positive, or the loop would not advance.
    for (qsizetype at = 0; at < raw.size(); at += pieceSize)
        answer.steps.append({raw.mid(at, pieceSize), at == 0 ? 0 : delayMs});
    return answer;
}

TScriptedHttpServer::TScriptedHttpServer(QObject* parent) : QObject(parent)
{
    m_defaultAnswer = TScriptedAnswer::whole(response(404, "Not Found", "no scripted answer"));
    connect(&m_server, &QTcpServer::newConnection, this, &TScriptedHttpServer::acceptConnections);
}

TScriptedHttpServer::~TScriptedHttpServer()
{
    close();
}

bool TScriptedHttpServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

void TScriptedHttpServer::close()
{
    m_server.close();
    // The list is copied and the hash emptied first, and the signals are cut before abort(), so
    // closing here neither runs the disconnected handler nor emits connectionClosed().
    // deleteLater() keeps a socket alive until its own signal handlers have returned.
    const QList<QTcpSocket*> sockets = m_sockets.keys();
    m_sockets.clear();
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

QUrl TScriptedHttpServer::url(const QString& pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

void TScriptedHttpServer::acceptConnections()
{
    // One newConnection signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_accepted;
        m_sockets.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Removed before the signal goes out, so a receiver already sees the lower
            // openConnections().
            m_sockets.remove(socket);
            socket->deleteLater();
            emit connectionClosed();
        });
    }
}

void TScriptedHttpServer::readFrom(QTcpSocket* socket)
{
    const QByteArray bytes = socket->readAll();
    m_raw += bytes;
    QByteArray& buffer = m_sockets[socket];
    buffer += bytes;
    emit bytesReceived();
    // One read may hold several requests or only part of one. Each complete request is cut off and
    // answered in turn; the rest waits in the buffer for the next readyRead.
    for (qsizetype length = completeRequestLength(buffer); length >= 0;
         length = completeRequestLength(buffer)) {
        m_requests.append(buffer.left(length));
        buffer.remove(0, length);
        // Set before the answer and the signal, so a requestReceived handler can already use
        // writeToLatest() and closeLatest().
        m_latest = socket;
        answer(socket);
        emit requestReceived(int(m_requests.size()) - 1);
        // Answering or a signal receiver may have closed the connection and removed its hash
        // entry. buffer refers into that entry, so the loop must not touch it again.
        if (!m_sockets.contains(socket))
            return;
    }
}

void TScriptedHttpServer::answer(QTcpSocket* socket)
{
    const TScriptedAnswer next = m_queue.isEmpty() ? m_defaultAnswer : m_queue.takeFirst();
    playStep(socket, next, 0);
}

void TScriptedHttpServer::playStep(QPointer<QTcpSocket> socket, TScriptedAnswer answer, int index)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Past the last step the answer is finished. disconnectFromHost() still sends the bytes
    // waiting to be written before it closes; a silent answer has no steps and leaves the
    // connection open.
    if (index >= answer.steps.size()) {
        if (answer.closeAfter)
            socket->disconnectFromHost();
        return;
    }
    const TScriptStep& step = answer.steps.at(index);
    // Holds its own copy of the answer and a guarded pointer, because it may run from a timer long
    // after this call has returned and the socket has gone.
    auto write = [this, socket, answer, index] {
        if (!socket)
            return;
        socket->write(answer.steps.at(index).bytes);
        socket->flush();
        playStep(socket, answer, index + 1);
    };
    // The socket is the timer's context, so a pending step is dropped when the socket is
    // destroyed.
    if (step.delayMs > 0)
        QTimer::singleShot(step.delayMs, socket.data(), write);
    else
        write();
}

void TScriptedHttpServer::writeToLatest(const QByteArray& bytes)
{
    if (m_latest) {
        m_latest->write(bytes);
        m_latest->flush();
    }
}

void TScriptedHttpServer::closeLatest()
{
    if (m_latest)
        m_latest->disconnectFromHost();
}

QByteArray TScriptedHttpServer::response(int status, const QByteArray& reason, const QByteArray& body,
                                         const THeaders& headers)
{
    return responseHead(status, reason, body.size(), headers) + body;
}

QByteArray TScriptedHttpServer::responseHead(int status, const QByteArray& reason, qint64 contentLength,
                                             const THeaders& headers)
{
    THeaders all = headers;
    all.append(qMakePair(QByteArrayLiteral("Content-Length"), QByteArray::number(contentLength)));
    all.append(qMakePair(QByteArrayLiteral("Connection"), QByteArrayLiteral("close")));
    return statusAndHeaders(status, reason, all) + "\r\n";
}

QByteArray TScriptedHttpServer::requestLine(const QByteArray& request)
{
    return request.left(request.indexOf("\r\n"));
}

QByteArray TScriptedHttpServer::headerValue(const QByteArray& request, const QByteArray& name)
{
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = request.left(headEnd < 0 ? request.size() : headEnd).split('\n');
    // Starts at 1 to skip the request line. Only the head is searched, so body text cannot pass
    // for a header.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

QByteArray TScriptedHttpServer::requestBody(const QByteArray& request)
{
    const qsizetype headEnd = request.indexOf("\r\n\r\n");
    return headEnd < 0 ? QByteArray() : request.mid(headEnd + 4);
}
