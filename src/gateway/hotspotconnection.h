#pragma once
#include "gateway/hotspotidlelist.h"
#include "gateway/httphandler.h"
#include "gateway/httprequestparser.h"

#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>

// One client connection of the hotspot endpoint, straight on the accepted descriptor: one recv per
// arrival into the parser, one send per answer (a write notifier exists only while an answer did not
// fit the socket). Requests are handled one after the other, so pipelined requests are answered in
// order even when the first one waits for the PMS. While a request is in progress further bytes are
// buffered up to kReadAheadLimit, then reading pauses and TCP pushes back.
class THotspotConnection : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRequests = 100;
    static constexpr qsizetype kReadAheadLimit = 64 * 1024;

    // Takes over a connected, non-blocking descriptor and closes it when done.
    THotspotConnection(qintptr descriptor, THttpRequestHandler* handler, THotspotIdleList* idle,
                       QObject* parent);
    ~THotspotConnection() override;

    // Closes at once; a waiting request's later answer is dropped.
    void abort();

    // Connection objects in existence (tests check that closed ones are really gone).
    static int liveCount();
    // What the server's idle list calls when a connection's keep-alive time has passed.
    static void idleExpired(THotspotIdleList::TEntry* entry);

signals:
    void finished(); // the connection is closed; the object deletes itself later

private:
    friend class THttpResponder;
    void onReadable();
    void onWritable();
    void pump();
    void startRequest();
    void complete(quint64 serial, const THttpAnswer& answer);
    void writeAnswer(const THttpAnswer& answer, bool close);
    void send(const char* head, qsizetype headSize, const QByteArray& body);
    void closeAfterWrite();
    void finish();
    void armIdle();

    int m_fd;
    THttpRequestHandler* m_handler;
    THotspotIdleList* m_idle;
    THotspotIdleList::TEntry m_idleEntry;
    QSocketNotifier m_readNotifier;
    QSocketNotifier* m_writeNotifier = nullptr;
    THttpRequestParser m_parser;
    THttpRequest m_current;
    QByteArray m_unsent; // the part of an answer the socket did not take yet
    quint64 m_serial = 0;
    int m_requests = 0;
    bool m_waiting = false;
    bool m_inPump = false;
    bool m_closing = false;
    bool m_closeWhenSent = false;
    bool m_readPaused = false;
    bool m_finished = false;
};
