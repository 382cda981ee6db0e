#pragma once
#include "gateway/httprequestparser.h"
#include "sim/simguest.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <memory>

class QTcpSocket;

// How a simulated HTTP PMS behaves when a request arrives.
enum class THttpSimMode {
    Normal,           // answers every request
    Silent,           // records requests, answers nothing, keeps the connection open
    HtmlErrorPage,    // answers 500 with an HTML error page and serves nothing
    DropAfterRequest, // reads the whole request, then closes the connection without answering
};

struct TSimHttpAnswer {
    int status = 200;
    QByteArray body;
};

// Base of the HTTP PMS simulators: a server on loopback (plain or TLS), a guest list, a record of the
// requests and ways to misbehave. A subclass knows its API's answers.
class THttpPmsSimulator : public QObject {
    Q_OBJECT
public:
    explicit THttpPmsSimulator(QObject* parent = nullptr);
    ~THttpPmsSimulator() override;

    // Listens on 127.0.0.1 (port 0 picks a free one).
    bool listen(quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    // Every later connection speaks TLS with this certificate chain (leaf first) and key (PEM).
    bool enableTls(const QByteArray& certificateChainPem, const QByteArray& keyPem);
    bool tls() const { return !m_chain.isEmpty(); }

    void setGuests(const QList<TSimGuest>& guests) { m_guests = guests; }
    const QList<TSimGuest>& guests() const { return m_guests; }
    QList<TSimGuest> guestsInRoom(const QByteArray& room) const;

    void setMode(THttpSimMode mode) { m_mode = mode; }
    // Writes answers in pieces of this many bytes, delayMs apart (0 bytes: one write).
    void setSegments(int bytes, int delayMs = 5)
    {
        m_segmentSize = bytes;
        m_segmentDelayMs = delayMs;
    }

    // Keeps each connection open after an answer for the next request, as most HTTP servers do (the
    // default closes it after each answer).
    void setKeepAlive(bool on) { m_keepAlive = on; }
    // Closes every connection that waits for its next request, as a server's keep-alive time-out does.
    void closeIdleConnections();

    const QList<THttpRequest>& requests() const { return m_requests; }
    int connectionCount() const { return m_accepted; }
    // Connections whose TLS handshake failed (the client refused the certificate).
    int failedHandshakes() const { return m_failedHandshakes; }

signals:
    void requestReceived(const QByteArray& requestLine, const QByteArray& body);
    void answerSent(const QByteArray& answer);

protected:
    virtual TSimHttpAnswer AnswerFor(const THttpRequest& request) = 0;
    static QByteArray HtmlErrorPage();

private:
    class TServer : public QTcpServer {
    public:
        explicit TServer(THttpPmsSimulator& owner) : m_owner(owner) {}

    protected:
        void incomingConnection(qintptr descriptor) override;

    private:
        THttpPmsSimulator& m_owner;
    };

    void Accept(QTcpSocket* socket);
    void OnReadyRead(QTcpSocket* socket);
    void Handle(QTcpSocket* socket, const THttpRequest& request);
    void Write(QPointer<QTcpSocket> socket, const TSimHttpAnswer& answer, const QByteArray& contentType,
               bool keepOpen);
    void WriteSegment(QPointer<QTcpSocket> socket, QByteArray rest, bool closeAfter);
    QByteArray HttpAnswer(const TSimHttpAnswer& answer, const QByteArray& contentType, bool keepOpen) const;

    TServer m_server{*this};
    QList<QSslCertificate> m_chain;
    QSslKey m_key;
    QHash<QTcpSocket*, std::shared_ptr<THttpRequestParser>> m_parsers;
    QList<TSimGuest> m_guests;
    THttpSimMode m_mode = THttpSimMode::Normal;
    int m_segmentSize = 0;
    int m_segmentDelayMs = 5;
    bool m_keepAlive = false;
    QHash<QTcpSocket*, bool> m_busy; // an answer is being written on the connection
    QList<THttpRequest> m_requests;
    int m_accepted = 0;
    int m_failedHandshakes = 0;
};
