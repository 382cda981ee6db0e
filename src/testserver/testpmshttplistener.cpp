/*
 * Accepts connections, feeds each one's bytes to its own request parser and writes back the
 * handler's body for every complete request. The parser table doubles as the list of live
 * connections: a socket enters it on accept and leaves it in drop(), which runs on disconnect and
 * on close().
 */
#include "testserver/testpmshttplistener.h"

#include <QTcpSocket>

namespace {
QByteArray okReply(const THttpRequest& request, const QByteArray& body)
{
    // Content-Length counts bytes, which is how a client on a kept-open connection finds the end
    // of the body.
    return request.versionText() +
           " 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: " + (request.keepAlive ? "keep-alive" : "close") + "\r\n\r\n" + body;
}

QByteArray errorReply(int status)
{
    const QByteArray reason = status == 413   ? "Content Too Large"
                              : status == 431 ? "Request Header Fields Too Large"
                                              : "Bad Request";
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}
} // namespace

TTestPmsHttpListener::TTestPmsHttpListener(THandler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler))
{
    connect(&m_server, &QTcpServer::newConnection, this, &TTestPmsHttpListener::acceptConnections);
}

TTestPmsHttpListener::~TTestPmsHttpListener()
{
    // Must run before the members are destroyed: a socket signalling later would reach drop() with
    // m_parsers gone.
    close();
}

bool TTestPmsHttpListener::listen(const QHostAddress& address, quint16 port)
{
    return m_server.listen(address, port);
}

void TTestPmsHttpListener::close()
{
    m_server.close();
    // A copy of the keys, since drop() removes from the table being walked.
    const auto sockets = m_parsers.keys();
    for (QTcpSocket* socket : sockets)
        drop(socket);
}

void TTestPmsHttpListener::acceptConnections()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_parsers.insert(socket, std::make_shared<THttpRequestParser>());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    }
}

void TTestPmsHttpListener::serve(QTcpSocket* socket)
{
    // The shared pointer keeps the parser alive through the loop even if the handler closes the
    // listener and drop() removes the entry.
    const auto parser = m_parsers.value(socket);
    if (!parser)
        return;
    parser->feed(socket->readAll());
    THttpRequest request;
    for (;;) {
        const auto state = parser->next(request);
        if (state == THttpRequestParser::State::NeedMore)
            return;
        if (state == THttpRequestParser::State::Failed) {
            socket->write(errorReply(parser->errorStatus()));
            socket->disconnectFromHost();
            return;
        }
        socket->write(okReply(request, m_handler(request)));
        if (!request.keepAlive) {
            socket->disconnectFromHost();
            return;
        }
    }
}

void TTestPmsHttpListener::drop(QTcpSocket* socket)
{
    // Already dropped: a second call must not touch the socket.
    if (!m_parsers.remove(socket))
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
