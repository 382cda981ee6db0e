#pragma once
#include <QByteArray>
#include <QString>

class TPmsEngine;
struct TTempDBEntry;

// One interface type's protocol. The engine owns the shared request state (cache, FPending, FAnswer,
// time-out, sequence, link) and calls the driver of the active interface code; the driver reports
// through the engine's Finish* operations.
class TPmsDriver {
public:
    explicit TPmsDriver(TPmsEngine& engine) : m_engine(engine) {}
    virtual ~TPmsDriver() = default;
    TPmsDriver(const TPmsDriver&) = delete;
    TPmsDriver& operator=(const TPmsDriver&) = delete;

    // Verify step: entry is the cache entry of the request (already updated by the engine).
    virtual void Verify(TTempDBEntry& entry) = 0;
    // Posting step (guests pay): the engine has run the code's sequence step before the call.
    virtual void Post(TTempDBEntry& entry, const QByteArray& description, double amount) = 0;
    // Synchronous posting whose outcome the dispatcher reports ("Success" or an error text).
    // Only drivers whose PMS answers within the call override it.
    virtual bool PostsSynchronously() const { return false; }
    virtual QByteArray PostAndWait(TTempDBEntry&, double) { return QByteArrayLiteral("Not supported"); }

    // PMS link events (TCP and serial drivers).
    virtual void LinkConnected() {}
    virtual void LinkDataArrived() {} // bytes were appended to the engine's FAnswer
    virtual void LinkClosed() {}

    // HTTP client events (HTTP drivers): a piece was appended to FAnswer, or the request ended.
    virtual void HttpAnswerPiece(const QByteArray&) {}
    virtual void HttpFinished(bool /*ok*/, const QString& /*error*/, bool /*aborted*/) {}

    // The engine's request time-out fired (before the engine's own time-out handling).
    virtual void TimedOut() {}

protected:
    TPmsEngine& engine() { return m_engine; }

private:
    TPmsEngine& m_engine;
};
