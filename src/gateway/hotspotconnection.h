#pragma once
#include "gateway/httphandler.h"
#include "gateway/httprequestparser.h"

#include <QObject>
#include <QTimer>

class QTcpSocket;

// One client connection of the hotspot endpoint. Requests are handled one after the other, so pipelined
// requests are answered in order even when the first one waits for the PMS. While a request is in
// progress further bytes stay in the socket (its read buffer is bounded, so TCP pushes back).
class THotspotConnection : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRequests = 100;
    static constexpr qint64 kSocketReadBuffer = 64 * 1024;

    THotspotConnection(QTcpSocket* socket, THttpRequestHandler* handler, QObject* parent);
    ~THotspotConnection() override;

    // Closes at once; a waiting request's later answer is dropped.
    void abort();

signals:
    void finished(); // the connection is closed; the object deletes itself later

private:
    friend class THttpResponder;
    void onReadyRead();
    void pump();
    void startRequest(const THttpRequest& request);
    void complete(quint64 serial, const THttpAnswer& answer);
    void writeAnswer(const THttpAnswer& answer, bool close);
    void closeAfterWrite();
    void onDisconnected();
    void armIdleTimer();

    QTcpSocket* m_socket;
    THttpRequestHandler* m_handler;
    THttpRequestParser m_parser;
    QTimer m_idleTimer;
    THttpRequest m_current;
    quint64 m_serial = 0;
    int m_requests = 0;
    bool m_waiting = false;
    bool m_inPump = false;
    bool m_closing = false;
    bool m_finished = false;
};
