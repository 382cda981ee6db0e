#pragma once
#include "sim/simguest.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// How a simulated PMS behaves when a request arrives.
enum class TSimMode {
    Normal,        // answers every request
    Silent,        // records requests, answers nothing
    Garbage,       // answers with bytes no driver recognises
    DropOnRequest, // closes the connection when a request arrives
    DropOnConnect, // accepts a connection and closes it at once
};

// Base of the TCP PMS simulators: a server on loopback, a guest list, a record of what arrived and
// ways to misbehave. A subclass knows its protocol's framing and answers; this class does the rest.
class TTcpSimulator : public QObject {
    Q_OBJECT
public:
    explicit TTcpSimulator(QObject* parent = nullptr);
    ~TTcpSimulator() override;

    // Listens on 127.0.0.1 (port 0 picks a free one).
    bool listen(quint16 port = 0);
    void stopListening();
    quint16 port() const { return m_server.serverPort(); }

    void setGuests(const QList<TSimGuest>& guests) { m_guests = guests; }
    void addGuest(const TSimGuest& guest) { m_guests.append(guest); }
    const QList<TSimGuest>& guests() const { return m_guests; }
    QList<TSimGuest> guestsInRoom(const QByteArray& room) const;

    void setMode(TSimMode mode) { m_mode = mode; }
    TSimMode mode() const { return m_mode; }
    // Writes answers in pieces of this many bytes, one piece per event-loop turn (0: one write).
    void setSegmentSize(int bytes) { m_segmentSize = bytes; }
    // Puts a keep-alive in front of every answer, in the same write.
    void setKeepAliveWithAnswer(bool on) { m_keepAliveWithAnswer = on; }
    // Answers the next request with these bytes instead of the protocol's own answer (queued, in order).
    void queueAnswer(const QByteArray& bytes) { m_queuedAnswers.enqueue(bytes); }

    // Sends bytes to every open connection now (keep-alives, late answers, anything).
    void sendToAll(const QByteArray& bytes);
    void sendKeepAlive() { sendToAll(KeepAlive()); }
    // Closes every open connection.
    void dropConnections();

    QByteArray received() const { return m_received; }
    QList<QByteArray> requests() const { return m_requests; }
    void clearRecord();
    int connectionCount() const { return m_accepted; }
    int openConnections() const;

signals:
    void connectionAccepted();
    void requestReceived(const QByteArray& request);
    void answerSent(const QByteArray& answer);

protected:
    // Takes the complete requests out of a connection's buffer, leaving a partial one in it.
    virtual QList<QByteArray> TakeRequests(QByteArray& buffer) = 0;
    // The protocol's answer to one request; empty for none.
    virtual QByteArray AnswerFor(const QByteArray& request) = 0;
    virtual QByteArray KeepAlive() const = 0;
    virtual QByteArray Garbage() const { return QByteArrayLiteral("\x7f#garbage#\x01\xff"); }

private:
    struct TConnection {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        QQueue<QByteArray> pending; // segments not yet written
    };

    void OnNewConnection();
    void OnReadyRead(QTcpSocket* socket);
    void HandleRequest(QTcpSocket* socket, const QByteArray& request);
    void Write(QTcpSocket* socket, const QByteArray& bytes);
    void WriteNextSegments();

    QTcpServer m_server;
    QList<TConnection> m_connections;
    QList<TSimGuest> m_guests;
    TSimMode m_mode = TSimMode::Normal;
    int m_segmentSize = 0;
    bool m_keepAliveWithAnswer = false;
    QQueue<QByteArray> m_queuedAnswers;
    QByteArray m_received;
    QList<QByteArray> m_requests;
    int m_accepted = 0;
    QTimer m_segmentTimer;
};
