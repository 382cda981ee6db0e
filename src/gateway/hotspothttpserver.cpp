#include "gateway/hotspothttpserver.h"

#include "gateway/hotspotconnection.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "base/timing.h"

THotspotHttpServer::THotspotHttpServer(THttpRequestHandler* handler, QObject* parent)
    : QObject(parent), m_handler(handler)
{
}

THotspotHttpServer::~THotspotHttpServer()
{
    stop();
}

bool THotspotHttpServer::start()
{
    stop();
    m_error.clear();
    m_permissionDenied = false;
    m_server = new QTcpServer(this);
    // A burst of captive-portal clients must not be refused by a short accept queue.
    m_server->setMaxPendingConnections(1024);
    m_server->setListenBacklogSize(1024);
    connect(m_server, &QTcpServer::newConnection, this, &THotspotHttpServer::onNewConnection);
    connect(m_server, &QTcpServer::acceptError, this, &THotspotHttpServer::backOffAccepting);
    if (m_server->listen(m_address, m_port))
        return true;
    m_error = m_server->errorString();
    m_permissionDenied = m_server->serverError() == QAbstractSocket::SocketAccessError;
    delete m_server;
    m_server = nullptr;
    return false;
}

void THotspotHttpServer::stop()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    const auto connections = m_connections;
    m_connections.clear();
    for (THotspotConnection* c : connections)
        c->abort();
}

bool THotspotHttpServer::isListening() const
{
    return m_server && m_server->isListening();
}

quint16 THotspotHttpServer::serverPort() const
{
    return m_server ? m_server->serverPort() : 0;
}

// Out of descriptors (EMFILE, ENFILE) the listening socket stays readable: accepting at once again
// would spin a core, and Qt leaves accepting paused for good. Pause briefly, then try again, so new
// clients get in as soon as connections close.
void THotspotHttpServer::backOffAccepting()
{
    if (!m_server)
        return;
    m_server->pauseAccepting();
    if (!m_acceptPauseReported) {
        m_acceptPauseReported = true;
        emit acceptPaused(m_server->errorString());
    }
    QTimer::singleShot(timings().acceptBackoffMs, this, [this, server = QPointer<QTcpServer>(m_server)] {
        if (server && server == m_server)
            server->resumeAccepting();
    });
}

void THotspotHttpServer::onNewConnection()
{
    m_acceptPauseReported = false;
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        auto* connection = new THotspotConnection(socket, m_handler, this);
        m_connections.insert(connection);
        connect(connection, &THotspotConnection::finished, this,
                [this, connection] { m_connections.remove(connection); });
    }
}
