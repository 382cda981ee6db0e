#pragma once
#include <QByteArray>
#include <QDateTime>
#include <functional>

// One verify or payment as the hotspot got its answer: what the journal keeps and the metrics count.
// It holds no password: nothing of the settings reaches it.
struct TRequestRecord {
    // LateAnswer: what the PMS said of a payment after the hotspot had been told "Timeout".
    enum TKind { Verify, Payment, LateAnswer };
    enum TResult { Success, Failure, Timeout, Error };

    TKind kind = Verify;
    QDateTime finished; // local time with its offset; the journal keeps UTC beside it
    int interfaceCode = 0;
    QByteArray interfaceName;
    QByteArray mac;
    QByteArray room;
    QByteArray amount;     // payment: as the hotspot sent it
    qint32 sequence = 0;   // the transaction sequence after the request
    QByteArray status;     // "1" to "7", empty for an "ERROR: ..." answer
    QByteArray resultText; // the PMS's or the engine's result text, or the error
    TResult result = Failure;
    qint64 latencyMs = 0;       // from handing over to the engine until the result, for the journal
    qint64 latencyUs = 0;       // the same in microseconds, for the metrics (a PMS nearby: under 1 ms)
    bool test = false;          // asked for by the operator (the admin page's test verify), not a hotspot
    quint64 engineRequest = 0;  // the engine's number of the request (0: it never reached the engine)
    quint64 answersRequest = 0; // a late answer: the engineRequest of the payment it answers
};

// Told of every completed verify and payment, and of every one refused before the engine, as its answer
// is ready. A payment's answer waits (at most timings().journalAnswerWaitMs) until each observer calls
// stored, so what it writes is on disk when the hotspot hears of it; others' answers do not wait.
class TRequestObserver {
public:
    using TStored = std::function<void()>;
    virtual ~TRequestObserver() = default;
    // Called on the main thread; stored (empty when nobody waits) is called on the main thread, or never
    // (the answer then goes out when the wait ends).
    virtual void RequestCompleted(const TRequestRecord& record, TStored stored) = 0;
};
