#pragma once
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

class QNetworkReply;

// One of the engine's HTTP clients (plain or TLS). Requests are asynchronous; the answer body is handed
// over piece by piece as it arrives (bodyPiece), then the outcome once (finished). One request at a
// time: starting a request closes the one in progress.
//
// The outcome fails when no connection can be made, the answer stalls longer than the transfer
// time-out (timings().httpTransferTimeoutMs), the transfer breaks, or the status is 400 or above other
// than 401 and 407; the body of such an answer has gone to bodyPiece before. 401 and 407 answers are
// delivered like any other: credentials are never offered.
class TEngineHttpClient : public QObject
{
    Q_OBJECT
  public:
    static constexpr const char* kUserAgent = "Kestrowin HotSpot";
    // The value of the Content-Type header line of posted bodies, exactly as PMS gateways expect it.
    static constexpr const char* kPostContentType = "Content-type:text/xml";

    // A TLS client sends every request over https, a plain one over http, whatever scheme the URL has.
    explicit TEngineHttpClient(bool tls, QObject* parent = nullptr);
    ~TEngineHttpClient() override;

    bool IsTls() const { return m_tls; }

    void Get(const QUrl& url);
    void Post(const QUrl& url, const QByteArray& body);
    // Ends the request in progress, if any: no more bodyPiece for it, finished(false, ..., true) once,
    // before Close returns. Does nothing when no request is in progress.
    void Close();
    bool InProgress() const { return !m_reply.isNull(); }

    // Past this many body bytes the request is aborted: answerTooLong, then finished(false, ..., true)
    // (aborted: the body is not to be judged). 0 for no limit.
    void SetAnswerLimit(qint64 bytes) { m_answerLimit = bytes; }

    // TLS settings of the TLS client (certificate authorities, protocol); the system defaults otherwise.
    // A changed configuration drops the cached connections, whose TLS context holds the old trust.
    void SetSslConfiguration(const QSslConfiguration& config);

  signals:
    void bodyPiece(const QByteArray& piece);
    void answerTooLong();
    void finished(bool ok, const QString& errorMessage, bool aborted);

  private:
    QNetworkRequest buildRequest(const QUrl& url);
    void start(QNetworkReply* reply);
    void forwardBody(QNetworkReply* reply);
    void complete(QNetworkReply* reply);
    // Detaches the current reply (no more signals from it) and returns it.
    QNetworkReply* detach();
    void abortTooLong();

    bool m_tls;
    QNetworkAccessManager m_manager;
    QSslConfiguration m_sslConfig = QSslConfiguration::defaultConfiguration();
    QPointer<QNetworkReply> m_reply;
    int m_timeoutMs = 0; // transfer time-out of the request in progress
    qint64 m_answerLimit = 0;
    qint64 m_received = 0; // body bytes of the request in progress
};

// The outcome rule, apart from the network: ok unless the reply failed for a reason other than a 401
// or 407 answer. Returns the error message for a failure, an empty text for success.
QString httpFailureMessage(int status, int networkError, const QString& errorString);
