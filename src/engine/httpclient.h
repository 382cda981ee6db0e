#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <optional>

class QTcpSocket;
class THttpResponseParser;
class TLateHttpAnswer;

// One of the engine's HTTP clients (plain or TLS), on the main thread over one socket. Requests are
// asynchronous; the answer body is handed over piece by piece as it is read (bodyPiece), then the outcome
// once (finished). One request at a time: starting a request closes the one in progress.
//
// The connection to the PMS is kept open after an answer that allows it and used for the next request to
// the same host and port; one the PMS closed is noticed and a new one opened.
//
// The outcome fails when no connection can be made, the answer stalls longer than the transfer time-out
// (timings().httpTransferTimeoutMs, counted from the last byte moved either way), the transfer breaks,
// or the status is 400 or above other than 401 and 407; the body of such an answer has gone to
// bodyPiece before. 401 and 407 answers are delivered like any other: credentials are never offered.
// A TLS handshake that refused the PMS's certificate fails with a message that starts with
// kTlsHandshakeFailed and names the problems.
class TEngineHttpClient : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kUserAgent = "Kestrowin HotSpot";
    // The value of the Content-Type header line of posted bodies, exactly as PMS gateways expect it.
    static constexpr const char* kPostContentType = "Content-type:text/xml";
    static constexpr const char* kTlsHandshakeFailed = "SSL handshake failed";
    static constexpr qsizetype kReadBufferBytes = 64 * 1024;

    // A request goes out once, unless it only asks (a verify) and the kept connection it went out on
    // turns out closed before any answer: then it is asked again on a new connection. A charge never is.
    enum class TRepeat { Never, IfKeptConnectionClosed };

    // A TLS client sends every request over https, a plain one over http, whatever scheme the URL has.
    explicit TEngineHttpClient(bool tls, QObject* parent = nullptr);
    ~TEngineHttpClient() override;

    bool IsTls() const { return m_tls; }

    void Get(const QUrl& url, TRepeat repeat = TRepeat::Never);
    void Post(const QUrl& url, const QByteArray& body);
    // Ends the request in progress, if any: no more bodyPiece for it, finished(false, ..., true) once,
    // before Close returns; its connection is dropped. Does nothing when no request is in progress.
    void Close();
    bool InProgress() const { return m_active || m_outcomeQueued; }
    // Ends the request in progress as Close does, but a request that went out keeps its connection for
    // its answer: connection and answer so far go to the TLateHttpAnswer returned (maxBodyBytes counts
    // the body already read), and the next request opens a new connection. nullptr when no request had
    // gone out; the connection is dropped then.
    std::unique_ptr<TLateHttpAnswer> CloseKeepingAnswer(int maxWaitMs, qint64 maxBodyBytes);
    // "HOST:PORT" of the latest request, for the operator log.
    QString Target() const { return m_target.host + QLatin1Char(':') + QString::number(m_target.port); }

    // Past this many body bytes the request is aborted: answerTooLong, then finished(false, ..., true)
    // (aborted: the body is not to be judged). 0 for no limit.
    void SetAnswerLimit(qint64 bytes) { m_answerLimit = bytes; }

    // TLS settings of the TLS client (certificate authorities, protocol); the system defaults otherwise.
    // A changed configuration drops a kept connection, whose handshake was made under the old trust.
    void SetSslConfiguration(const QSslConfiguration& config);

signals:
    void bodyPiece(const QByteArray& piece);
    void answerTooLong();
    void finished(bool ok, const QString& errorMessage, bool aborted);

private:
    struct TTarget {
        QString host;
        quint16 port = 0;
        bool operator==(const TTarget&) const = default;
    };

    void Start(const QUrl& url, const QByteArray& method, const QByteArray& body, TRepeat repeat);
    bool KeptConnectionFits(const TTarget& target) const;
    void OpenConnection();
    void SendRequest();
    bool CarryingRequest();
    void ReadAnswer();
    void ConnectionEnded();
    void KeptConnectionLost();
    void AnswerComplete();
    void TransferStalled();
    void AbortTooLong();
    QString ConnectionError() const;
    void Finish(bool ok, const QString& message, bool aborted);
    void DropConnection();
    void RestartTransferTimer();

    bool m_tls;
    // The system defaults when unset, read at the first TLS connection: reading them starts Qt's TLS
    // backend, milliseconds of every start-up that a gateway without HTTPS never needs.
    std::optional<QSslConfiguration> m_sslConfig;
    qint64 m_answerLimit = 0;

    // The connection: carrying the request in progress, or kept for the next one.
    QTcpSocket* m_socket = nullptr;
    TTarget m_target;
    QStringList m_tlsProblems; // what the handshake refused of the PMS's certificate

    // The request in progress.
    bool m_active = false;
    quint64 m_generation = 0; // counts requests and closes, so a handler's restart is noticed
    bool m_starting = false;  // inside Get or Post: an outcome waits until the caller has returned
    bool m_outcomeQueued = false;
    bool m_onKeptConnection = false;
    TRepeat m_repeat = TRepeat::Never;
    bool m_answerStarted = false;
    QElapsedTimer m_keptSince;  // when the kept connection last finished an answer
    bool m_requestSent = false; // on the connection in use
    QByteArray m_requestBytes;
    std::unique_ptr<THttpResponseParser> m_answer;
    qint64 m_received = 0; // body bytes of the request in progress
    int m_timeoutMs = 0;   // transfer time-out of the request in progress
    QTimer m_transferTimer;

    QByteArray m_readBuffer; // one socket read
    QByteArray m_piece;      // the body bytes of one read
};

// The answer to a request whose client let go of it (the engine's time-out), read on the connection that
// carried it: its own socket and parser, for at most maxWaitMs from the hand-over and maxBodyBytes of
// body. The whole answer is reported once (answered); one that breaks, runs past the limits or never
// comes is given up quietly. The connection is closed either way, never used for another request.
class TLateHttpAnswer : public QObject {
    Q_OBJECT
public:
    TLateHttpAnswer(QTcpSocket* socket, std::unique_ptr<THttpResponseParser> parser, int maxWaitMs,
                    qint64 maxBodyBytes, QObject* parent = nullptr);
    ~TLateHttpAnswer() override;

    // Gives up now: the connection is closed, nothing more is reported.
    void Stop();

signals:
    // The body read after the hand-over; failure names an error status ("HTTP 500: ..."), empty otherwise.
    void answered(const QByteArray& body, const QString& failure);

private:
    void ReadAnswer();
    void ConnectionEnded();
    void Complete();

    QTcpSocket* m_socket = nullptr;
    std::unique_ptr<THttpResponseParser> m_parser;
    qint64 m_maxBodyBytes = 0;
    QByteArray m_body;
    QByteArray m_readBuffer;
    QTimer m_cap;
};
