#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// One write of a scripted answer, after a pause.
struct TScriptStep {
    QByteArray bytes;
    int delayMs = 0;
};

// What the server does with one request: write the steps in order, then close the connection or keep
// it open for the next request. No steps and no close: the request is never answered.
struct TScriptedAnswer {
    QList<TScriptStep> steps;
    bool closeAfter = true;

    static TScriptedAnswer whole(const QByteArray& raw) { return {{{raw, 0}}, true}; }
    static TScriptedAnswer silent() { return {{}, false}; }
    // The raw answer cut into pieces of at most pieceSize bytes, each written delayMs after the one before.
    static TScriptedAnswer pieces(const QByteArray& raw, int pieceSize, int delayMs);
};

// A tiny HTTP server on loopback for client tests: records every raw request and answers each with the
// next scripted answer (or the default one when the queue is empty). Requests are complete at the empty
// line, plus a Content-Length body if any (chunked request bodies are not understood). Everything a
// client sends is also kept raw, so non-HTTP bytes (a TLS hello) can be checked.
class TScriptedHttpServer : public QObject {
    Q_OBJECT
public:
    using THeaders = QList<QPair<QByteArray, QByteArray>>;

    explicit TScriptedHttpServer(QObject* parent = nullptr);
    ~TScriptedHttpServer() override;

    // Listens on 127.0.0.1 (port 0: any free port).
    bool listen(quint16 port = 0);
    void close();
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>" + pathAndQuery.
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;

    void enqueue(const TScriptedAnswer& answer) { m_queue.append(answer); }
    void setDefaultAnswer(const TScriptedAnswer& answer) { m_defaultAnswer = answer; }

    const QList<QByteArray>& requests() const { return m_requests; }
    QByteArray rawReceived() const { return m_raw; }
    int connectionsAccepted() const { return m_accepted; }
    int openConnections() const { return int(m_sockets.size()); }

    // Step-by-step control of the connection that sent the latest request.
    void writeToLatest(const QByteArray& bytes);
    void closeLatest();

    // A whole answer with Content-Length and "Connection: close".
    static QByteArray response(int status, const QByteArray& reason, const QByteArray& body,
                               const THeaders& headers = {});
    // Status line and headers only, announcing contentLength bytes of body to follow.
    static QByteArray responseHead(int status, const QByteArray& reason, qint64 contentLength,
                                   const THeaders& headers = {});

    // Pieces of a recorded request.
    static QByteArray requestLine(const QByteArray& request);
    static QByteArray headerValue(const QByteArray& request, const QByteArray& name);
    static QByteArray requestBody(const QByteArray& request);

signals:
    void requestReceived(int index);
    void bytesReceived();
    void connectionClosed();

private:
    void acceptConnections();
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket);
    void playStep(QPointer<QTcpSocket> socket, TScriptedAnswer answer, int index);

    QTcpServer m_server;
    QList<TScriptedAnswer> m_queue;
    TScriptedAnswer m_defaultAnswer;
    QList<QByteArray> m_requests;
    QByteArray m_raw;
    int m_accepted = 0;
    QHash<QTcpSocket*, QByteArray> m_sockets; // open connections and their unparsed bytes
    QPointer<QTcpSocket> m_latest;
};
