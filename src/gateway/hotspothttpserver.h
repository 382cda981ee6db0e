#pragma once
#include "gateway/httphandler.h"
#include "gateway/listeningsocket.h"

#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

class THotspotConnection;
class THotspotIdleList;

// The hotspot's HTTP/1.1 endpoint: accepts connections and hands every GET request to the handler.
// Framing (status line in the request's version, Content-Type, Content-Length, persistence, 10 s idle
// keep-alive, at most 100 requests per connection) is done by THotspotConnection. Accepted descriptors go
// straight to a connection (no QTcpSocket); the keep-alive times of all idle connections share one timer.
class THotspotHttpServer : public QObject {
    Q_OBJECT
public:
    explicit THotspotHttpServer(THttpRequestHandler* handler, QObject* parent = nullptr);
    ~THotspotHttpServer() override;

    void setListenAddress(const QHostAddress& address) { m_address = address; }
    void setPort(quint16 port) { m_port = port; }
    QHostAddress listenAddress() const { return m_address; }

    // Starts listening; false with errorString() when binding fails.
    bool start();
    // Stops listening and closes every connection (a waiting request's answer is dropped).
    void stop();
    // Stops listening only: the open connections stay, so a request still waiting gets its answer.
    void stopAccepting() { m_listener.close(); }
    bool isListening() const;
    quint16 serverPort() const; // the bound port (useful with port 0)
    QString errorString() const { return m_listener.errorString(); }
    bool permissionDenied() const { return m_listener.permissionDenied(); }
    int connectionCount() const { return int(m_connections.size()); }

signals:
    // Accepting failed (out of descriptors, say) and pauses for a moment; once per run of failures.
    void acceptPaused(const QString& error);

private:
    void adopt(qintptr descriptor);
    void onConnectionFinished(THotspotConnection* connection);
    void giveMemoryBack();

    THttpRequestHandler* m_handler;
    TListeningSocket m_listener;
    THotspotIdleList* m_idle;
    QHostAddress m_address = QHostAddress::AnyIPv4;
    quint16 m_port = 90;
    QSet<THotspotConnection*> m_connections;
    // After a burst of connections has closed, the freed memory is handed back to the system
    // (glibc keeps freed heap otherwise, and RSS would stay at the burst's peak).
    int m_peakConnections = 0;
    QTimer m_trimTimer;
};
