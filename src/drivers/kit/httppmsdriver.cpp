#include "drivers/kit/httppmsdriver.h"

#include "base/text8bit.h"
#include "engine/httpclient.h"
#include "engine/pmsengine.h"

#include <QScopeGuard>

TEngineHttpClient& THttpPmsDriver::Client(bool tls)
{
    return tls ? engine().https() : engine().http();
}

void THttpPmsDriver::SendGet(TRequest kind, const QUrl& url, bool tls)
{
    // Starting a request closes the one before; that one's outcome must not be taken for this one's.
    m_request = TRequest::None;
    // Asking again is harmless; charging again is not.
    Client(tls).Get(url, kind == TRequest::Verify ? TEngineHttpClient::TRepeat::IfKeptConnectionClosed
                                                  : TEngineHttpClient::TRepeat::Never);
    Started(kind);
}

void THttpPmsDriver::SendPost(TRequest kind, const QUrl& url, const QByteArray& body, bool tls)
{
    m_request = TRequest::None;
    Client(tls).Post(url, body);
    Started(kind);
}

void THttpPmsDriver::Started(TRequest kind)
{
    m_request = kind;
    m_judged = false;
}

bool THttpPmsDriver::Waiting(TRequest kind) const
{
    if (m_request != kind || m_judged)
        return false;
    if (m_judgingLate)
        return kind == TRequest::Payment && engine().AwaitsLatePaymentAnswer();
    const TPendingKind pending = kind == TRequest::Verify ? TPendingKind::Verify : TPendingKind::Payment;
    return engine().pendingKind() == pending;
}

void THttpPmsDriver::HttpAnswerPiece(const QByteArray&)
{
    const TRequest kind = m_request;
    if (kind == TRequest::None || !Waiting(kind))
        return;
    if (JudgeIfComplete(kind))
        m_judged = true;
}

void THttpPmsDriver::HttpFinished(bool ok, const QString& error, bool aborted)
{
    const TRequest kind = m_request;
    if (kind == TRequest::None)
        return;
    // An aborted request (time-out, a newer request) is not judged: the engine has moved on.
    const bool judge = !aborted && Waiting(kind);
    m_request = TRequest::None;
    m_transferError = ok ? QString() : error;
    if (judge) {
        m_judged = true;
        JudgeAtEnd(kind, ok);
    }
    if (!ok) {
        const QByteArray prefix = FailureLogPrefix(kind);
        if (!prefix.isEmpty())
            engine().DetailLog(prefix + toCodePage(error));
    }
}

void THttpPmsDriver::HttpLateAnswer(bool ok, const QString& error)
{
    m_request = TRequest::Payment;
    m_judged = false;
    m_judgingLate = true;
    // Also when the judging throws: the next request is judged as a timely one.
    const auto done = qScopeGuard([this] {
        m_judgingLate = false;
        m_request = TRequest::None;
    });
    m_transferError = ok ? QString() : error;
    if (JudgeIfComplete(TRequest::Payment))
        m_judged = true;
    else if (Waiting(TRequest::Payment))
        JudgeAtEnd(TRequest::Payment, ok);
}
