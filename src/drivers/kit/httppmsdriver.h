#pragma once
#include "engine/driverkit.h"
#include "engine/pmsdriver.h"

#include <QByteArray>
#include <QUrl>

class TEngineHttpClient;

// The request life cycle every HTTP driver shares: one request on one of the engine's HTTP clients,
// its answer gathered piece by piece in the engine's answer buffer, judged exactly once (when the
// driver sees the answer is whole, or when the body has ended), then finished. An answer that arrives
// for a request the engine no longer waits for (time-out, a newer request) is never judged, except the
// late answer to a timed-out payment, which is judged the same way and reported as late.
class THttpPmsDriver : public TPmsDriver {
public:
    using TPmsDriver::TPmsDriver;

    void HttpAnswerPiece(const QByteArray& piece) final;
    void HttpFinished(bool ok, const QString& error, bool aborted) final;
    void HttpLateAnswer(bool ok, const QString& error) final;

protected:
    enum class TRequest { None, Verify, Payment };

    void SendGet(TRequest kind, const QUrl& url, bool tls = false);
    void SendPost(TRequest kind, const QUrl& url, const QByteArray& body, bool tls = false);

    // The answer so far (in the engine's buffer) after a piece: judge it (and return true) only when
    // it is whole. The default waits for the end of the body.
    virtual bool JudgeIfComplete(TRequest /*kind*/) { return false; }
    // The body has ended without having been judged: judge what arrived (it may be empty). ok and
    // error tell how the transfer ended; the failure line is logged after this returns.
    virtual void JudgeAtEnd(TRequest kind, bool ok) = 0;
    // The detail line for a failed transfer, or empty for none.
    virtual QByteArray FailureLogPrefix(TRequest /*kind*/) const { return {}; }

    // Is this request still the one the engine waits for, and not yet judged?
    bool Waiting(TRequest kind) const;
    // How the last transfer failed (the client's message), while JudgeAtEnd runs; empty after success.
    const QString& TransferError() const { return m_transferError; }

private:
    TEngineHttpClient& Client(bool tls);
    void Started(TRequest kind);

    TRequest m_request = TRequest::None; // the request on the client, until its outcome arrives
    bool m_judged = false;
    bool m_judgingLate = false; // a timed-out payment's late answer
    QString m_transferError;
};
