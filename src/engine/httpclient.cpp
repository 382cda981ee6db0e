#include "engine/httpclient.h"

#include "base/timing.h"
#include "engine/httpresponseparser.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <cerrno>
#include <sys/socket.h>
#include <utility>

namespace {

quint16 defaultPort(bool tls)
{
    return tls ? 443 : 80;
}

// The request target as it goes on the request line: path and query, encoded. Bytes that would end the
// line or the target early never reach the wire as they are.
QByteArray requestTarget(const QUrl& url)
{
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    QByteArray safe;
    safe.reserve(target.size());
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f)
            safe += '%' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        else
            safe += c;
    }
    return safe;
}

QByteArray hostField(const QString& host, quint16 port, bool tls)
{
    QByteArray field = host.contains(u':') ? "[" + host.toLatin1() + "]" : host.toLatin1();
    if (port != defaultPort(tls))
        field += ":" + QByteArray::number(port);
    return field;
}

bool isFailureStatus(int status)
{
    // The body of a 401 or 407 is the PMS's answer; no credentials are offered.
    return status >= 400 && status != 401 && status != 407;
}

// Whether the PMS has closed (or written on) a connection that carries no request. Asked of the kernel
// just before the connection is used, so a close that is still an unread event is not missed.
bool quietAndOpen(const QTcpSocket& socket)
{
    char byte = 0;
    const auto read = ::recv(int(socket.socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// As much of the request as the kernel takes at once, straight to the descriptor: QTcpSocket::write
// would switch its write notifier on and off for every request. 0 when the kernel takes nothing now or
// the connection has failed; QTcpSocket then sends (or fails) the rest as it would have.
qsizetype sendWhatTheKernelTakes(const QTcpSocket& socket, const QByteArray& bytes)
{
    ssize_t sent = 0;
    do {
        sent = ::send(int(socket.socketDescriptor()), bytes.constData(), size_t(bytes.size()),
                      MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    return sent > 0 ? qsizetype(sent) : 0;
}

} // namespace

TEngineHttpClient::TEngineHttpClient(bool tls, QObject* parent) : QObject(parent), m_tls(tls)
{
    m_transferTimer.setSingleShot(true);
    connect(&m_transferTimer, &QTimer::timeout, this, &TEngineHttpClient::TransferStalled);
    m_readBuffer.resize(kReadBufferBytes);
}

TEngineHttpClient::~TEngineHttpClient()
{
    // Owner teardown: end quietly, nobody is left to hear about it.
    m_active = false;
    DropConnection();
}

void TEngineHttpClient::Get(const QUrl& url, TRepeat repeat)
{
    Start(url, QByteArrayLiteral("GET"), {}, repeat);
}

void TEngineHttpClient::Post(const QUrl& url, const QByteArray& body)
{
    Start(url, QByteArrayLiteral("POST"), body, TRepeat::Never);
}

void TEngineHttpClient::Start(const QUrl& url, const QByteArray& method, const QByteArray& body,
                              TRepeat repeat)
{
    Close();
    ++m_generation;
    const TTarget target{url.host(), quint16(url.port(defaultPort(m_tls)))};
    QByteArray head = method + ' ' + requestTarget(url) +
                      " HTTP/1.1\r\nHost: " + hostField(target.host, target.port, m_tls) +
                      "\r\nUser-Agent: " + kUserAgent + "\r\n";
    if (method == "POST")
        head += QByteArray("Content-Type: ") + kPostContentType +
                "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    m_requestBytes = head + "\r\n" + body;
    m_repeat = repeat;
    m_active = true;
    m_answerStarted = false;
    m_requestSent = false;
    m_received = 0;
    m_answer = std::make_unique<THttpResponseParser>();
    m_timeoutMs = timings().httpTransferTimeoutMs;
    RestartTransferTimer();

    m_starting = true;
    if (KeptConnectionFits(target)) {
        m_onKeptConnection = true;
        SendRequest();
    } else {
        DropConnection();
        m_target = target;
        m_onKeptConnection = false;
        OpenConnection();
    }
    m_starting = false;
}

bool TEngineHttpClient::KeptConnectionFits(const TTarget& target) const
{
    if (!m_socket || target != m_target)
        return false;
    if (m_tls && !static_cast<QSslSocket*>(m_socket)->isEncrypted())
        return false;
    if (m_socket->state() != QAbstractSocket::ConnectedState || m_socket->bytesAvailable() > 0)
        return false;
    // A close the event loop has not seen yet costs a request that may go out again nothing: it meets
    // the close and is asked again on a new connection. One that must not go out twice is not risked,
    // nor a connection idle long enough for the PMS to have said something before closing it (a 408 of
    // its keep-alive time-out would be read as the answer).
    const bool repeatable = m_repeat == TRepeat::IfKeptConnectionClosed && !m_tls;
    const bool recentlyUsed =
        m_keptSince.isValid() && m_keptSince.elapsed() < timings().keptConnectionProbeMs;
    return (repeatable && recentlyUsed) || quietAndOpen(*m_socket);
}

void TEngineHttpClient::OpenConnection()
{
    m_tlsProblems.clear();
    if (m_tls) {
        auto* tls = new QSslSocket(this);
        if (!m_sslConfig)
            m_sslConfig = QSslConfiguration::defaultConfiguration();
        tls->setSslConfiguration(*m_sslConfig);
        connect(tls, &QSslSocket::encrypted, this, &TEngineHttpClient::SendRequest);
        connect(tls, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
            for (const QSslError& error : errors)
                m_tlsProblems << error.errorString();
        });
        m_socket = tls;
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &TEngineHttpClient::SendRequest);
    }
    // A PMS streaming faster than the answer is read waits in its socket, not in our memory.
    m_socket->setReadBufferSize(kReadBufferBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &TEngineHttpClient::ReadAnswer);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &TEngineHttpClient::RestartTransferTimer);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &TEngineHttpClient::ConnectionEnded);
    connect(m_socket, &QTcpSocket::disconnected, this, &TEngineHttpClient::ConnectionEnded);
    if (m_tls)
        static_cast<QSslSocket*>(m_socket)->connectToHostEncrypted(m_target.host, m_target.port);
    else
        m_socket->connectToHost(m_target.host, m_target.port);
}

void TEngineHttpClient::SendRequest()
{
    if (!m_active || !m_socket)
        return;
    if (!m_onKeptConnection)
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const qsizetype direct =
        !m_tls && m_socket->bytesToWrite() == 0 ? sendWhatTheKernelTakes(*m_socket, m_requestBytes) : 0;
    m_requestSent = true;
    if (direct < m_requestBytes.size()) {
        m_socket->write(m_requestBytes.constData() + direct, m_requestBytes.size() - direct);
        // Out now, not on the next turn of the event loop.
        m_socket->flush();
    }
    RestartTransferTimer();
}

// A kept connection has nothing to say while it carries no request: a close or stray bytes end it.
bool TEngineHttpClient::CarryingRequest()
{
    if (m_socket && !m_active)
        DropConnection();
    return m_socket && m_active;
}

void TEngineHttpClient::ReadAnswer()
{
    if (!CarryingRequest())
        return;
    const quint64 request = m_generation;
    while (m_socket && m_socket->bytesAvailable() > 0) {
        const qint64 read = m_socket->read(m_readBuffer.data(), m_readBuffer.size());
        if (read <= 0)
            break;
        m_answerStarted = true;
        RestartTransferTimer();
        m_piece.resize(0);
        const auto state = m_answer->feed(QByteArrayView(m_readBuffer.constData(), read), m_piece);
        if (!m_piece.isEmpty()) {
            m_received += m_piece.size();
            if (m_answerLimit > 0 && m_received > m_answerLimit) {
                AbortTooLong();
                return;
            }
            emit bodyPiece(m_piece);
            // A handler may close or restart the client while a piece is delivered; stop at once then.
            if (request != m_generation || !m_active)
                return;
        }
        if (state == THttpResponseParser::State::Done) {
            AnswerComplete();
            return;
        }
        if (state == THttpResponseParser::State::Failed) {
            const QString why = m_answer->error();
            DropConnection();
            Finish(false, why, false);
            return;
        }
    }
}

void TEngineHttpClient::ConnectionEnded()
{
    if (!CarryingRequest())
        return;
    // Bytes that came with the close are part of the answer.
    const quint64 request = m_generation;
    ReadAnswer();
    if (request != m_generation || !m_active || !m_socket)
        return;
    if (m_onKeptConnection && !m_answerStarted) {
        KeptConnectionLost();
        return;
    }
    const bool closedByPeer = m_socket->error() == QAbstractSocket::RemoteHostClosedError ||
                              m_socket->state() == QAbstractSocket::UnconnectedState;
    const QString error = ConnectionError();
    DropConnection();
    if (closedByPeer && m_answerStarted) {
        // An answer without a length ends with the connection.
        if (m_answer->closed() == THttpResponseParser::State::Done) {
            AnswerComplete();
            return;
        }
        Finish(false, m_answer->error(), false);
        return;
    }
    Finish(false, error, false);
}

// The PMS closed the kept connection as the request went out, so it cannot say whether it acted on it.
void TEngineHttpClient::KeptConnectionLost()
{
    DropConnection();
    if (m_repeat == TRepeat::Never) {
        Finish(false, QStringLiteral("Connection closed after the request was sent; it is not sent again"),
               false);
        return;
    }
    m_onKeptConnection = false;
    m_requestSent = false;
    OpenConnection();
}

QString TEngineHttpClient::ConnectionError() const
{
    if (m_socket->error() == QAbstractSocket::SslHandshakeFailedError || !m_tlsProblems.isEmpty()) {
        const QString problems =
            m_tlsProblems.isEmpty() ? m_socket->errorString() : m_tlsProblems.join(u"; ");
        return QStringLiteral("%1: %2").arg(QLatin1String(kTlsHandshakeFailed), problems);
    }
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError)
        return QStringLiteral("The PMS closed the connection before it answered");
    return m_socket->errorString();
}

void TEngineHttpClient::AnswerComplete()
{
    const int status = m_answer->status();
    const QString failure =
        isFailureStatus(status)
            ? QStringLiteral("HTTP %1: %2").arg(status).arg(QString::fromLatin1(m_answer->reason()))
            : QString();
    if (!m_answer->keepAlive() || m_answer->surplus() > 0)
        DropConnection();
    else
        m_keptSince.start();
    Finish(failure.isEmpty(), failure, false);
}

void TEngineHttpClient::TransferStalled()
{
    if (!m_active)
        return;
    DropConnection();
    Finish(false, QStringLiteral("Time-out: no answer for %1 ms").arg(m_timeoutMs), false);
}

// An answer that never ends is cut off here, where it is read, so nothing more of it is buffered.
void TEngineHttpClient::AbortTooLong()
{
    DropConnection();
    emit answerTooLong();
    if (m_active)
        Finish(false, QStringLiteral("The answer passed %1 bytes").arg(m_answerLimit), true);
}

void TEngineHttpClient::Close()
{
    const bool inProgress = InProgress();
    ++m_generation;
    m_outcomeQueued = false;
    if (!inProgress)
        return;
    // The answer is unfinished: the connection cannot carry another request.
    DropConnection();
    Finish(false, QStringLiteral("Request closed"), true);
}

std::unique_ptr<TLateHttpAnswer> TEngineHttpClient::CloseKeepingAnswer(int maxWaitMs, qint64 maxBodyBytes)
{
    if (!m_active || !m_socket || !m_requestSent) {
        Close();
        return nullptr;
    }
    ++m_generation;
    m_outcomeQueued = false;
    QTcpSocket* socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    auto late =
        std::make_unique<TLateHttpAnswer>(socket, std::move(m_answer), maxWaitMs, maxBodyBytes - m_received);
    Finish(false, QStringLiteral("Request closed"), true);
    return late;
}

void TEngineHttpClient::SetSslConfiguration(const QSslConfiguration& config)
{
    if (m_sslConfig && config == *m_sslConfig)
        return;
    m_sslConfig = config;
    if (!m_active)
        DropConnection();
}

void TEngineHttpClient::Finish(bool ok, const QString& message, bool aborted)
{
    m_active = false;
    m_transferTimer.stop();
    m_requestBytes.clear();
    m_answer.reset();
    if (!m_starting) {
        emit finished(ok, message, aborted);
        return;
    }
    // The caller of Get or Post learns of the outcome after it has returned, as of any other.
    m_outcomeQueued = true;
    const quint64 request = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, request, ok, message, aborted] {
            if (request != m_generation || !m_outcomeQueued)
                return;
            m_outcomeQueued = false;
            emit finished(ok, message, aborted);
        },
        Qt::QueuedConnection);
}

void TEngineHttpClient::DropConnection()
{
    m_keptSince.invalidate();
    if (!m_socket)
        return;
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void TEngineHttpClient::RestartTransferTimer()
{
    if (m_active && m_timeoutMs > 0)
        m_transferTimer.start(m_timeoutMs);
}

// ---------------------------------------------------------------- TLateHttpAnswer

TLateHttpAnswer::TLateHttpAnswer(QTcpSocket* socket, std::unique_ptr<THttpResponseParser> parser,
                                 int maxWaitMs, qint64 maxBodyBytes, QObject* parent)
    : QObject(parent), m_socket(socket), m_parser(std::move(parser)), m_maxBodyBytes(maxBodyBytes)
{
    m_socket->setParent(this);
    m_readBuffer.resize(TEngineHttpClient::kReadBufferBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &TLateHttpAnswer::ReadAnswer);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &TLateHttpAnswer::ConnectionEnded);
    connect(m_socket, &QTcpSocket::disconnected, this, &TLateHttpAnswer::ConnectionEnded);
    m_cap.setSingleShot(true);
    connect(&m_cap, &QTimer::timeout, this, &TLateHttpAnswer::Stop);
    m_cap.start(maxWaitMs);
    // Bytes, or a close, that came before the hand-over are not announced again.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_socket && m_socket->state() == QAbstractSocket::UnconnectedState)
                ConnectionEnded();
            else
                ReadAnswer();
        },
        Qt::QueuedConnection);
}

TLateHttpAnswer::~TLateHttpAnswer()
{
    Stop();
}

void TLateHttpAnswer::ReadAnswer()
{
    while (m_socket && m_socket->bytesAvailable() > 0) {
        const qint64 read = m_socket->read(m_readBuffer.data(), m_readBuffer.size());
        if (read <= 0)
            return;
        const auto state = m_parser->feed(QByteArrayView(m_readBuffer.constData(), read), m_body);
        if (m_body.size() > m_maxBodyBytes || state == THttpResponseParser::State::Failed) {
            Stop();
            return;
        }
        if (state == THttpResponseParser::State::Done) {
            Complete();
            return;
        }
    }
}

void TLateHttpAnswer::ConnectionEnded()
{
    ReadAnswer();
    if (!m_socket)
        return;
    // An answer without a length ends with the connection.
    if (m_parser->closed() == THttpResponseParser::State::Done)
        Complete();
    else
        Stop();
}

void TLateHttpAnswer::Complete()
{
    const int status = m_parser->status();
    const QString failure =
        isFailureStatus(status)
            ? QStringLiteral("HTTP %1: %2").arg(status).arg(QString::fromLatin1(m_parser->reason()))
            : QString();
    Stop();
    emit answered(std::exchange(m_body, QByteArray()), failure);
}

void TLateHttpAnswer::Stop()
{
    m_cap.stop();
    if (!m_socket)
        return;
    QTcpSocket* socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
