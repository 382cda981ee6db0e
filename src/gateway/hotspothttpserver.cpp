#include "gateway/hotspothttpserver.h"

#include "base/timing.h"
#include "gateway/hotspotconnection.h"
#include "gateway/hotspotidlelist.h"

#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace
{
// A burst worth handing memory back for: this many connections closed, at least half of the peak.
constexpr int kTrimAfterClosed = 1000;
constexpr int kTrimDelayMs = 1000; // lets the burst finish closing first
} // namespace

// Hands each accepted descriptor to the server instead of wrapping it in a QTcpSocket.
class THotspotListener : public QTcpServer
{
  public:
    THotspotListener(THotspotHttpServer* owner) : QTcpServer(owner), m_owner(owner) {}

  protected:
    void incomingConnection(qintptr descriptor) override { m_owner->adopt(descriptor); }

  private:
    THotspotHttpServer* m_owner;
};

THotspotHttpServer::THotspotHttpServer(THttpRequestHandler* handler, QObject* parent)
    : QObject(parent), m_handler(handler),
      m_idle(new THotspotIdleList(&THotspotConnection::idleExpired, this))
{
    m_trimTimer.setSingleShot(true);
    m_trimTimer.setInterval(kTrimDelayMs);
    connect(&m_trimTimer, &QTimer::timeout, this, &THotspotHttpServer::giveMemoryBack);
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
    m_server = new THotspotListener(this);
    // A burst of captive-portal clients must not be refused by a short accept queue.
    m_server->setMaxPendingConnections(1024);
    m_server->setListenBacklogSize(1024);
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

void THotspotHttpServer::adopt(qintptr descriptor)
{
    m_acceptPauseReported = false;
    auto* connection = new THotspotConnection(descriptor, m_handler, m_idle, this);
    m_connections.insert(connection);
    m_peakConnections = qMax(m_peakConnections, int(m_connections.size()));
    connect(connection, &THotspotConnection::finished, this,
            [this, connection] { onConnectionFinished(connection); });
}

void THotspotHttpServer::onConnectionFinished(THotspotConnection* connection)
{
    m_connections.remove(connection);
    const int open = int(m_connections.size());
    if (m_peakConnections - open >= kTrimAfterClosed && open <= m_peakConnections / 2 &&
        !m_trimTimer.isActive())
        m_trimTimer.start();
}

void THotspotHttpServer::giveMemoryBack()
{
    m_peakConnections = int(m_connections.size());
    m_connections.squeeze();
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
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
