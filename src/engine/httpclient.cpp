#include "engine/httpclient.h"

#include "base/timing.h"

#include <QAuthenticator>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace
{

constexpr qint64 kReadBufferBytes = 64 * 1024;

bool isAuthenticationAnswer(int status)
{
    return status == 401 || status == 407;
}

} // namespace

QString httpFailureMessage(int status, int networkError, const QString& errorString)
{
    if (networkError == QNetworkReply::NoError)
        return {};
    const bool authOnly =
        isAuthenticationAnswer(status) && (networkError == QNetworkReply::AuthenticationRequiredError ||
                                           networkError == QNetworkReply::ProxyAuthenticationRequiredError);
    if (authOnly)
        return {};
    if (status > 0)
        return QStringLiteral("HTTP %1: %2").arg(status).arg(errorString);
    return errorString;
}

TEngineHttpClient::TEngineHttpClient(bool tls, QObject* parent) : QObject(parent), m_tls(tls)
{
    // The answer of a 401/407 is the PMS's answer; giving no credentials lets its body through.
    connect(&m_manager, &QNetworkAccessManager::authenticationRequired, this,
            [](QNetworkReply*, QAuthenticator*) {});
    connect(&m_manager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            [](const QNetworkProxy&, QAuthenticator*) {});
}

TEngineHttpClient::~TEngineHttpClient()
{
    // Owner teardown: end quietly, nobody is left to hear about it.
    if (QNetworkReply* reply = detach()) {
        reply->abort();
        delete reply;
    }
}

QNetworkRequest TEngineHttpClient::buildRequest(const QUrl& url)
{
    m_timeoutMs = timings().httpTransferTimeoutMs;
    QUrl target = url;
    target.setScheme(m_tls ? QStringLiteral("https") : QStringLiteral("http"));
    QNetworkRequest request(target);
    request.setRawHeader("User-Agent", kUserAgent);
    request.setTransferTimeout(m_timeoutMs);
    if (m_tls)
        request.setSslConfiguration(m_sslConfig);
    return request;
}

void TEngineHttpClient::Get(const QUrl& url)
{
    Close();
    start(m_manager.get(buildRequest(url)));
}

namespace
{
// A posted body that can be read once only: the network layer re-sends a request whose connection
// dropped before the answer by rewinding its body, and a re-sent charge is a double charge.
class TOnceReadBody : public QIODevice
{
  public:
    TOnceReadBody(const QByteArray& body, QObject* parent) : QIODevice(parent), m_body(body) { open(ReadOnly); }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool atEnd() const override { return m_at >= m_body.size(); }
    qint64 bytesAvailable() const override { return m_body.size() - m_at + QIODevice::bytesAvailable(); }

  protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n = qMin<qint64>(max, m_body.size() - m_at);
        memcpy(data, m_body.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QByteArray m_body;
    qint64 m_at = 0;
};
} // namespace

void TEngineHttpClient::SetSslConfiguration(const QSslConfiguration& config)
{
    if (config == m_sslConfig)
        return;
    m_sslConfig = config;
    m_manager.clearConnectionCache();
}

void TEngineHttpClient::Post(const QUrl& url, const QByteArray& body)
{
    Close();
    QNetworkRequest request = buildRequest(url);
    request.setRawHeader("Content-Type", kPostContentType);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* device = new TOnceReadBody(body, nullptr);
    QNetworkReply* reply = m_manager.post(request, device);
    device->setParent(reply);
    start(reply);
}

void TEngineHttpClient::start(QNetworkReply* reply)
{
    m_reply = reply;
    m_received = 0;
    // Qt buffers without bound by default; a PMS streaming faster than we read must wait instead.
    reply->setReadBufferSize(kReadBufferBytes);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { forwardBody(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { complete(reply); });
}

void TEngineHttpClient::forwardBody(QNetworkReply* reply)
{
    // A handler may close or restart the client while a piece is delivered; stop at once then.
    while (reply == m_reply && reply->bytesAvailable() > 0) {
        const QByteArray piece = reply->readAll();
        m_received += piece.size();
        if (m_answerLimit > 0 && m_received > m_answerLimit) {
            abortTooLong();
            return;
        }
        emit bodyPiece(piece);
    }
}

void TEngineHttpClient::complete(QNetworkReply* reply)
{
    forwardBody(reply);
    if (reply != m_reply)
        return;
    detach();
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString failure = httpFailureMessage(status, reply->error(), reply->errorString());
    // An attached reply is never aborted by us, so a cancelled one ran into the transfer time-out.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        failure = QStringLiteral("Time-out: no answer for %1 ms").arg(m_timeoutMs);
    else if (reply->error() == QNetworkReply::ContentReSendError)
        failure = QStringLiteral("Connection closed after the request was sent; it is not sent again");
    emit finished(failure.isEmpty(), failure, false);
}

QNetworkReply* TEngineHttpClient::detach()
{
    QNetworkReply* reply = m_reply.data();
    m_reply.clear();
    if (reply)
        reply->disconnect(this);
    return reply;
}

// An answer that never ends is cut off here, where it is read, so nothing more of it is buffered.
void TEngineHttpClient::abortTooLong()
{
    QNetworkReply* reply = detach();
    reply->abort();
    reply->deleteLater();
    emit answerTooLong();
    emit finished(false, QStringLiteral("The answer passed %1 bytes").arg(m_answerLimit), true);
}

void TEngineHttpClient::Close()
{
    QNetworkReply* reply = detach();
    if (!reply)
        return;
    reply->abort();
    reply->deleteLater();
    emit finished(false, QStringLiteral("Request closed"), true);
}
