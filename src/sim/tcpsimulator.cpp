/*
 * Accepts loopback connections and gathers the bytes of each one until the subclass's
 * TakeRequests() can cut complete requests from them. Each request is recorded, then handled as
 * the mode says; in normal mode a queued answer goes before the one AnswerFor() builds. Sending
 * ends in Write(), which writes at once or queues segments that one timer drains for all
 * connections. Connection entries can outlive their sockets, so a null pointer in the list is
 * normal.
 */
#include "sim/tcpsimulator.h"

#include <QHostAddress>

TTcpSimulator::TTcpSimulator(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TTcpSimulator::OnNewConnection);
    // One segment per tick, so a split answer reaches the peer as separate arrivals.
    m_segmentTimer.setInterval(1);
    m_segmentTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_segmentTimer, &QTimer::timeout, this, &TTcpSimulator::WriteNextSegments);
}

TTcpSimulator::~TTcpSimulator()
{
    for (TConnection& c : m_connections) {
        if (c.socket) {
            // Cutting the signals first keeps abort() from calling into an object that is being
            // destroyed.
            c.socket->disconnect(this);
            c.socket->abort();
        }
    }
}

bool TTcpSimulator::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

void TTcpSimulator::stopListening()
{
    m_server.close();
}

QList<TSimGuest> TTcpSimulator::guestsInRoom(const QByteArray& room) const
{
    QList<TSimGuest> found;
    for (const TSimGuest& g : m_guests)
        if (g.room == room)
            found.append(g);
    return found;
}

int TTcpSimulator::openConnections() const
{
    int n = 0;
    for (const TConnection& c : m_connections)
        if (c.socket && c.socket->state() == QAbstractSocket::ConnectedState)
            ++n;
    return n;
}

void TTcpSimulator::clearRecord()
{
    m_received.clear();
    m_requests.clear();
}

void TTcpSimulator::OnNewConnection()
{
    // A deleted socket leaves a null QPointer; its entry stays until the next connection arrives
    // and is swept out here.
    m_connections.removeIf([](const TConnection& c) { return c.socket.isNull(); });
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_accepted;
        socket->setParent(this);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        emit connectionAccepted();
        if (m_mode == TSimMode::DropOnConnect) {
            // Counted and signalled, yet never listed, so no data from this socket reaches
            // OnReadyRead().
            socket->disconnectFromHost();
            socket->deleteLater();
            continue;
        }
        m_connections.append({socket, {}, {}});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TTcpSimulator::OnReadyRead(QTcpSocket* socket)
{
    const QByteArray bytes = socket->readAll();
    m_received.append(bytes);
    for (TConnection& c : m_connections) {
        if (c.socket != socket)
            continue;
        c.buffer.append(bytes);
        const QList<QByteArray> requests = TakeRequests(c.buffer);
        for (const QByteArray& r : requests)
            HandleRequest(socket, r);
        return;
    }
}

void TTcpSimulator::HandleRequest(QTcpSocket* socket, const QByteArray& request)
{
    // Recording comes before the mode check, so silent and dropping modes leave a record too.
    m_requests.append(request);
    emit requestReceived(request);
    switch (m_mode) {
    case TSimMode::Silent: return;
    case TSimMode::DropOnRequest:
    // DropOnConnect gets here when the mode was set after this connection had been accepted.
    case TSimMode::DropOnConnect: socket->disconnectFromHost(); return;
    case TSimMode::Garbage: Write(socket, Garbage()); return;
    case TSimMode::Normal: break;
    }
    // A queued answer skips AnswerFor() entirely, and an empty one uses up a request without
    // sending anything.
    QByteArray answer = m_queuedAnswers.isEmpty() ? AnswerFor(request) : m_queuedAnswers.dequeue();
    if (answer.isEmpty())
        return;
    if (m_keepAliveWithAnswer)
        answer.prepend(KeepAlive());
    Write(socket, answer);
}

void TTcpSimulator::Write(QTcpSocket* socket, const QByteArray& bytes)
{
    emit answerSent(bytes);
    if (m_segmentSize <= 0) {
        socket->write(bytes);
        return;
    }
    for (TConnection& c : m_connections) {
        if (c.socket != socket)
            continue;
        // With a segment size of 4, ten bytes become pieces of 4, 4 and 2.
        for (qsizetype at = 0; at < bytes.size(); at += m_segmentSize)
            c.pending.enqueue(bytes.mid(at, m_segmentSize));
    }
    if (!m_segmentTimer.isActive())
        m_segmentTimer.start();
}

void TTcpSimulator::WriteNextSegments()
{
    bool more = false;
    for (TConnection& c : m_connections) {
        if (c.pending.isEmpty())
            continue;
        if (!c.socket) {
            c.pending.clear();
            continue;
        }
        c.socket->write(c.pending.dequeue());
        // Flushing hands the piece to the system now; otherwise it could sit in Qt's buffer and
        // leave together with the next one.
        c.socket->flush();
        more = more || !c.pending.isEmpty();
    }
    if (!more)
        m_segmentTimer.stop();
}

void TTcpSimulator::sendToAll(const QByteArray& bytes)
{
    for (TConnection& c : m_connections)
        if (c.socket && c.socket->state() == QAbstractSocket::ConnectedState)
            Write(c.socket, bytes);
}

void TTcpSimulator::dropConnections()
{
    for (TConnection& c : m_connections)
        if (c.socket)
            c.socket->disconnectFromHost();
}
