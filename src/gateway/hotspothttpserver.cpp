/*
 * Accepts the hotspot's connections, tracks them until they close and returns heap memory after a
 * large burst. The listener passes each descriptor to adopt(), which creates the connection and
 * puts it in m_connections; its finished() signal takes it out again. That removal compares the
 * open count with the peak and may start a one-shot timer, whose handler makes the current count
 * the new peak.
 */
#include "gateway/hotspothttpserver.h"

#include "base/memorytrim.h"
#include "gateway/hotspotconnection.h"
#include "gateway/hotspotidlelist.h"

#include <QTimer>

namespace {
// A burst worth handing memory back for: this many connections closed, at least half of the peak.
constexpr int kTrimAfterClosed = 1000;
constexpr int kTrimDelayMs = 1000; // lets the burst finish closing first
// A burst of captive-portal clients must not be refused by a short accept queue.
constexpr int kListenBacklog = 1024;
} // namespace

THotspotHttpServer::THotspotHttpServer(THttpRequestHandler* handler, QObject* parent)
    : QObject(parent), m_handler(handler), m_listener([this](qintptr descriptor) { adopt(descriptor); }),
      m_idle(new THotspotIdleList(&THotspotConnection::idleExpired, this))
{
    m_trimTimer.setSingleShot(true);
    m_trimTimer.setInterval(kTrimDelayMs);
    connect(&m_trimTimer, &QTimer::timeout, this, &THotspotHttpServer::giveMemoryBack);
    connect(&m_listener, &TListeningSocket::acceptPaused, this, &THotspotHttpServer::acceptPaused);
}

THotspotHttpServer::~THotspotHttpServer()
{
    stop();
}

bool THotspotHttpServer::start()
{
    stop();
    return m_listener.listen(m_address, m_port, kListenBacklog);
}

void THotspotHttpServer::stop()
{
    m_listener.close();
    // Copied and cleared first, because abort() emits finished() during the loop and
    // onConnectionFinished() then changes m_connections.
    const auto connections = m_connections;
    m_connections.clear();
    for (THotspotConnection* c : connections)
        c->abort();
}

bool THotspotHttpServer::isListening() const
{
    return m_listener.isListening();
}

quint16 THotspotHttpServer::serverPort() const
{
    return m_listener.port();
}

void THotspotHttpServer::adopt(qintptr descriptor)
{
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
    // Both conditions must hold. From a peak of 3000 the timer starts at 1500 open, where half is
    // reached; from a peak of 1200 it starts at 200 open, where 1000 have closed.
    if (m_peakConnections - open >= kTrimAfterClosed && open <= m_peakConnections / 2 &&
        !m_trimTimer.isActive())
        m_trimTimer.start();
}

void THotspotHttpServer::giveMemoryBack()
{
    m_peakConnections = int(m_connections.size());
    m_connections.squeeze();
    GiveFreedMemoryBack();
}
