#pragma once
#include "base/amount.h"

#include <QByteArray>
#include <QString>
#include <any>

class TPmsEngine;
struct TTempDBEntry;

// One interface type's protocol. The engine owns the shared request state (the guest cache, the
// pending request, the answer buffer, the time-out, the sequence, the link and the HTTP clients); a
// driver owns its protocol state, records and timers, and reports every outcome asynchronously
// through the engine's FinishPendingVerify / FinishPendingPayment. Drivers run on the main thread:
// work done on a worker thread posts its result back before it reaches the engine.
//
// An exception that escapes any of these calls ends the request in progress (see TPmsEngine).
class TPmsDriver {
public:
    explicit TPmsDriver(TPmsEngine& engine) : m_engine(engine) {}
    virtual ~TPmsDriver() = default;
    TPmsDriver(const TPmsDriver&) = delete;
    TPmsDriver& operator=(const TPmsDriver&) = delete;

    // Verify step: entry is the request's cache entry, already updated with what the guest typed.
    virtual void Verify(TTempDBEntry& entry) = 0;
    // Posting step (guests pay): the entry's last verify was "Found"; the engine has run the type's
    // sequence step and precondition.
    virtual void Post(TTempDBEntry& entry, const QByteArray& description, TAmount amount) = 0;

    // The type's settings struct from its Configure operation, before the link starts.
    virtual void ApplySettings(const std::any& /*settings*/) {}
    // Its Configure operation has stored the settings (first: the first time in this process).
    virtual void Configured(bool /*first*/) {}
    // Asked only for a type whose row has the busy exception: may a verify start while one is pending?
    virtual bool AdmitsVerifyWhileBusy() const { return false; }
    // Connection state flags of a database driver (1 closed, 2 open, 4 connecting, 8 executing, 16 fetching).
    virtual int ConnectionStates() const { return 1; }
    // A request was accepted while the engine was idle (the state of an earlier request is stale).
    virtual void RequestStarted() {}

    // PMS link events (TCP and serial drivers).
    virtual void LinkConnected() {}
    virtual void LinkDataArrived() {} // bytes were appended to the engine's answer buffer
    virtual void LinkClosed() {}

    // HTTP client events: a piece was appended to the answer buffer, or the request ended.
    virtual void HttpAnswerPiece(const QByteArray&) {}
    virtual void HttpFinished(bool /*ok*/, const QString& /*error*/, bool /*aborted*/) {}
    // The whole answer to the payment the time-out ended, read after it, is in the answer buffer (ok
    // false with error for an error status); the outcome goes to FinishPendingPayment, which reports it
    // as late.
    virtual void HttpLateAnswer(bool /*ok*/, const QString& /*error*/) {}

    // The engine's request time-out fired; the engine then ends the request as the type's row says.
    virtual void TimedOut() {}

protected:
    TPmsEngine& engine() { return m_engine; }
    const TPmsEngine& engine() const { return m_engine; }

private:
    TPmsEngine& m_engine;
};

// A driver whose type has a settings struct of its own: keeps the last one it was configured with.
template <class TSettings, class TBase = TPmsDriver> class TConfiguredDriver : public TBase {
public:
    using TBase::TBase;
    void ApplySettings(const std::any& settings) override { m_settings = std::any_cast<TSettings>(settings); }
    const TSettings& settings() const { return m_settings; }

private:
    TSettings m_settings;
};
