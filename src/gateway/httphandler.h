#pragma once
#include "gateway/httprequestparser.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>

class THotspotConnection;

// What a handler answers; the connection adds the status line, Content-Type, Content-Length and
// the Connection header.
struct THttpAnswer {
    int status = 200;
    QByteArray contentType = QByteArrayLiteral("text/html"); // what every hotspot answer is sent as
    QByteArray body;
    bool close = false;                           // close the connection after this answer
    QList<QPair<QByteArray, QByteArray>> headers; // extra header lines, in order
};

// Handed to the handler with each request so it can answer later. Copyable; answering after the
// client went away, or a second time, does nothing.
class THttpResponder {
public:
    THttpResponder() = default;
    void respond(const THttpAnswer& answer) const;
    bool connectionAlive() const;

private:
    friend class THotspotConnection;
    THttpResponder(THotspotConnection* connection, quint64 serial);
    QPointer<THotspotConnection> m_connection;
    quint64 m_serial = 0;
};

// Gets every GET request; may answer at once or later through the responder.
class THttpRequestHandler {
public:
    virtual ~THttpRequestHandler() = default;
    virtual void handle(const THttpRequest& request, const THttpResponder& responder) = 0;
};
