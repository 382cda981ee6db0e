/*
 * Serves HTTP/1.1 answers on loopback, plain or over TLS, with bodies that a subclass supplies
 * through AnswerFor. A new connection passes from TServer::incomingConnection to Accept, which
 * gives it a parser; its bytes then run through OnReadyRead, Handle, Write and WriteSegment.
 * m_parsers holds the live connections and m_busy marks those with an answer under way; the
 * disconnected handler clears both. enableTls affects later connections, so call it before the
 * client connects.
 */
#include "sim/httppmssimulator.h"

#include <QSslSocket>
#include <QTimer>

namespace {
QByteArray Reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}
} // namespace

QByteArray THttpPmsSimulator::HttpAnswer(const TSimHttpAnswer& answer, const QByteArray& contentType,
                                         bool keepOpen) const
{
    return "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + Reason(answer.status) +
           "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
           (keepOpen ? "" : "\r\nConnection: close") + "\r\n\r\n" + answer.body;
}

void THttpPmsSimulator::closeIdleConnections()
{
    // keys() is a copy, which matters because disconnectFromHost can emit disconnected at once,
    // and that handler removes the socket from m_parsers.
    for (QTcpSocket* socket : m_parsers.keys())
        if (!m_busy.value(socket) && !m_parsers.value(socket)->midRequest())
            socket->disconnectFromHost();
}

THttpPmsSimulator::THttpPmsSimulator(QObject* parent) : QObject(parent) {}

THttpPmsSimulator::~THttpPmsSimulator()
{
    m_server.close();
    for (QTcpSocket* socket : m_parsers.keys()) {
        // Cutting the signals first keeps abort from running the disconnected handler, which would
        // change the hashes during teardown. The sockets are children of m_server and are deleted
        // with it.
        socket->disconnect(this);
        socket->abort();
    }
}

bool THttpPmsSimulator::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

bool THttpPmsSimulator::enableTls(const QByteArray& certificateChainPem, const QByteArray& keyPem)
{
    m_chain = QSslCertificate::fromData(certificateChainPem, QSsl::Pem);
    // QSslKey needs the algorithm up front, so EC is tried first and RSA second; a key of another
    // kind leaves m_key null and the result false.
    m_key = QSslKey(keyPem, QSsl::Ec);
    if (m_key.isNull())
        m_key = QSslKey(keyPem, QSsl::Rsa);
    return !m_chain.isEmpty() && !m_key.isNull();
}

QList<TSimGuest> THttpPmsSimulator::guestsInRoom(const QByteArray& room) const
{
    QList<TSimGuest> found;
    for (const TSimGuest& g : m_guests)
        if (g.room == room)
            found.append(g);
    return found;
}

QByteArray THttpPmsSimulator::HtmlErrorPage()
{
    return "<html><head><title>500 Internal Server Error</title></head><body><h1>Internal Server Error</h1>"
           "</body></html>";
}

void THttpPmsSimulator::TServer::incomingConnection(qintptr descriptor)
{
    if (!m_owner.tls()) {
        QTcpServer::incomingConnection(descriptor);
        m_owner.Accept(nextPendingConnection());
        return;
    }
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificateChain(m_owner.m_chain);
    socket->setPrivateKey(m_owner.m_key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    // An error before encryption is up counts as a failed handshake, a later one does not. The
    // handler is connected before startServerEncryption so that it sees early failures.
    connect(socket, &QSslSocket::errorOccurred, &m_owner, [this, socket](QAbstractSocket::SocketError) {
        if (!socket->isEncrypted())
            ++m_owner.m_failedHandshakes;
    });
    m_owner.Accept(socket);
    socket->startServerEncryption();
}

void THttpPmsSimulator::Accept(QTcpSocket* socket)
{
    if (!socket)
        return;
    ++m_accepted;
    m_parsers.insert(socket, std::make_shared<THttpRequestParser>());
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_parsers.remove(socket);
        m_busy.remove(socket);
        socket->deleteLater();
    });
}

void THttpPmsSimulator::OnReadyRead(QTcpSocket* socket)
{
    // The shared pointer keeps the parser alive when Handle drops it from m_parsers in
    // DropAfterRequest mode; the contains check then ends the loop. One read can hold several
    // requests, or part of one that waits in the parser for more bytes.
    const std::shared_ptr<THttpRequestParser> parser = m_parsers.value(socket);
    if (!parser)
        return;
    parser->feed(socket->readAll());
    THttpRequest request;
    while (m_parsers.contains(socket) && parser->next(request) == THttpRequestParser::State::Ready)
        Handle(socket, request);
}

void THttpPmsSimulator::Handle(QTcpSocket* socket, const THttpRequest& request)
{
    m_requests.append(request);
    emit requestReceived(request.method + ' ' + request.target, request.body);
    switch (m_mode) {
    case THttpSimMode::Silent: return;
    case THttpSimMode::DropAfterRequest:
        m_parsers.remove(socket);
        socket->abort();
        return;
    case THttpSimMode::HtmlErrorPage:
        // The request is not served: nothing is booked.
        Write(socket, {500, HtmlErrorPage()}, "text/html", false);
        return;
    case THttpSimMode::Normal:
        Write(socket, AnswerFor(request), "text/xml", m_keepAlive && request.keepAlive);
        return;
    }
}

void THttpPmsSimulator::Write(QPointer<QTcpSocket> socket, const TSimHttpAnswer& answer,
                              const QByteArray& contentType, bool keepOpen)
{
    const QByteArray bytes = HttpAnswer(answer, contentType, keepOpen);
    emit answerSent(bytes);
    m_busy[socket.data()] = true;
    WriteSegment(socket, bytes, !keepOpen);
}

// Writes one piece and schedules itself for the rest: with m_segmentSize 100, an answer of 250
// bytes goes out as 100, 100 and 50, with two delays. The socket may vanish during a delay, hence
// the QPointer and the state check, which end the chain quietly.
void THttpPmsSimulator::WriteSegment(QPointer<QTcpSocket> socket, QByteArray rest, bool closeAfter)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const qsizetype size = m_segmentSize > 0 ? m_segmentSize : rest.size();
    socket->write(rest.left(size));
    socket->flush();
    rest.remove(0, size);
    if (rest.isEmpty()) {
        m_busy[socket.data()] = false;
        if (closeAfter)
            socket->disconnectFromHost();
        return;
    }
    QTimer::singleShot(m_segmentDelayMs, this,
                       [this, socket, rest, closeAfter] { WriteSegment(socket, rest, closeAfter); });
}
