/*
 * Answers the engine's verify and payment requests by queuing a database call to the worker thread
 * and judging its outcome once it is back on the main thread. The counters and the token are
 * touched on the main thread only, so they need no lock; the state flags are shared with the
 * worker and therefore atomic. One request runs at a time, and the token tells whether its answer
 * is still wanted. Each accepted request raises the token and so does a time-out, which leaves an
 * older answer recognisable when it arrives.
 */
#include "drivers/icg/icgdriver.h"

#include "base/text8bit.h"
#include "base/timing.h"
#include "drivers/icg/icgrules.h"
#include "engine/driverkit.h"
#include "engine/guestcache.h"
#include "engine/pmsengine.h"

#include <QMetaObject>

TIcgDriver::TIcgDriver(TPmsEngine& engine)
    : TConfiguredDriver(engine), m_states(std::make_shared<std::atomic<int>>(IcgStates::Closed))
{
    m_thread.setObjectName(QStringLiteral("icg-database"));
    // Created without a parent, because Qt refuses to move an object that has one to another
    // thread; the destructor deletes it instead.
    m_worker = new TIcgWorker(m_states);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

TIcgDriver::~TIcgDriver()
{
    TIcgWorker* worker = m_worker;
    // Queued rather than called, since the connection belongs to the worker's thread and has to be
    // closed there.
    QMetaObject::invokeMethod(
        worker, [worker] { worker->Shutdown(); }, Qt::QueuedConnection);
    m_thread.quit();
    m_thread.wait(); // a running statement ends by its time-out
    // Deleted only after the thread has ended, when no call can still be using it. Results posted
    // meanwhile are discarded with m_context, so their callbacks never reach a destroyed driver.
    delete m_worker;
}

int TIcgDriver::StatementTimeoutMs()
{
    // An engine time-out of 8000 ms gives statements 6000 ms, so the database normally answers
    // before the engine gives up. The floor of 100 ms takes over for engine time-outs below 134
    // ms.
    return qMax(100, timings().engineTimeoutMs * 3 / 4);
}

// Makes two queued hops: the call runs on the worker, then its outcome is posted to m_context and
// done runs on the main thread. Calls run in the order they were queued. Callers name TOutcome
// explicitly because it cannot be deduced from a lambda.
template <class TOutcome>
void TIcgDriver::RunOnWorker(std::function<TOutcome(TIcgWorker&)> call,
                             std::function<void(const TOutcome&)> done)
{
    ++m_callsRunning;
    TIcgWorker* worker = m_worker;
    QObject* context = &m_context;
    QMetaObject::invokeMethod(
        worker,
        [worker, context, call = std::move(call), done = std::move(done), this] {
            TOutcome outcome = call(*worker);
            QMetaObject::invokeMethod(
                context,
                [this, outcome = std::move(outcome), done] {
                    // Lowered before done runs, so WorkPending no longer counts this call while
                    // its result is handled.
                    --m_callsRunning;
                    done(outcome);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void TIcgDriver::WriteLog(const QList<TIcgLogLine>& lines)
{
    for (const TIcgLogLine& line : lines) {
        if (line.detailOnly)
            engine().DetailLog(line.text);
        else
            engine().Log(line.text);
    }
}

void TIcgDriver::Configured(bool)
{
    const QByteArray text = settings().connectionText;
    const int timeoutMs = StatementTimeoutMs();
    // Not counted in m_requestsRunning: a request arriving during configuration is accepted and
    // waits behind it in the worker's queue.
    RunOnWorker<QList<TIcgLogLine>>([text, timeoutMs](TIcgWorker& w) { return w.Configure(text, timeoutMs); },
                                    [this](const QList<TIcgLogLine>& log) { WriteLog(log); });
}

TGuestSearchResult TIcgDriver::TypedGuestResult(const TTempDBEntry& entry, const QByteArray& room)
{
    TGuestSearchResult result;
    result.Number = cutField(room, TGuestSearchResult::kNumber);
    TGuestData guest;
    guest.FirstName = cutField(entry.FirstName.trimmed().toUpper(), TGuestData::kName);
    guest.Surname = cutField(entry.LastName.trimmed().toUpper(), TGuestData::kName);
    result.Guests.append(guest);
    return result;
}

void TIcgDriver::Verify(TTempDBEntry& entry)
{
    const QByteArray room = entry.Room.trimmed();
    // After an engine time-out the count stays up until the worker really returns, so new requests
    // are refused until then.
    if (m_requestsRunning > 0) {
        // The worker still waits on an earlier statement; this request would only queue behind it.
        engine().FinishPendingVerify(false, ResultText::ServerBusy, TypedGuestResult(entry, room));
        return;
    }
    ++m_requestsRunning;
    const quint64 token = ++m_token;
    const QString roomParameter = fromCodePage(room);
    RunOnWorker<TIcgVerifyOutcome>([roomParameter](TIcgWorker& w) { return w.Verify(roomParameter); },
                                   [this, token, room](const TIcgVerifyOutcome& outcome) {
                                       --m_requestsRunning;
                                       WriteLog(outcome.log);
                                       // Done for late answers too: even an outdated result shows
                                       // whether the database could be reached.
                                       engine().ReportPmsReachable(outcome.failure.isEmpty());
                                       if (token == m_token && engine().pendingKind() == TPendingKind::Verify)
                                           EvaluateVerify(room, outcome);
                                   });
}

void TIcgDriver::EvaluateVerify(const QByteArray& room, const TIcgVerifyOutcome& outcome)
{
    TTempDBEntry* entry = engine().PendingEntry();
    if (!entry)
        return;
    // The entry may have changed while the worker ran; if its room differs now, the occupants are
    // ignored and the guest counts as not found.
    if (outcome.failure.isEmpty() && entry->Room.trimmed() == room) {
        for (const QString& occupant : outcome.occupants) {
            const QByteArray stored = toCodePage(occupant);
            // The first occupant that matches wins. The comparison uses one form of the stored
            // name and the result another, so the guest is reported as the PMS spells the name,
            // not as typed.
            if (!engine().GuestNameMatches(*entry, QByteArray(), IcgComparedName(stored)))
                continue;
            const TIcgReportedName names = IcgReportedName(stored);
            TGuestSearchResult result;
            result.Number = cutField(room, TGuestSearchResult::kNumber);
            TGuestData guest;
            guest.FirstName = cutField(names.firstName, TGuestData::kName);
            guest.Surname = cutField(names.surname, TGuestData::kName);
            result.Guests.append(guest);
            engine().FinishPendingVerify(true, ResultText::Found, result);
            return;
        }
    }
    const QByteArray text = outcome.failure.isEmpty() ? ResultText::NotFound : outcome.failure;
    engine().FinishPendingVerify(false, text, TypedGuestResult(*entry, room));
}

void TIcgDriver::Post(TTempDBEntry& entry, const QByteArray&, TAmount amount)
{
    if (m_requestsRunning > 0) {
        engine().FinishPendingPayment(false, ResultText::ServerBusy);
        return;
    }
    ++m_requestsRunning;
    const quint64 token = ++m_token;
    const TIcgChargeRule rule = IcgChargeRuleFor(settings().pricesFromHotspot, settings().taxIncluded);
    const QString room = fromCodePage(entry.Room);
    const QString articleCode = fromCodePage(settings().articleCode);
    RunOnWorker<TIcgChargeOutcome>(
        [rule, room, articleCode, amount](TIcgWorker& w) {
            // The amount is handed over under every rule; the ODBC database leaves it out of the
            // procedure call for ArticlePrice.
            return w.Charge(rule, room, articleCode, amount.ToDouble());
        },
        [this, token](const TIcgChargeOutcome& outcome) {
            --m_requestsRunning;
            WriteLog(outcome.log);
            // A charge that outlived the engine's time-out (which bumped the token) may still have
            // been booked: the engine records it as a late answer.
            const bool current = token == m_token && engine().pendingKind() == TPendingKind::Payment;
            // With token 5, one time-out makes m_token 6, and 5 + 1 == 6 marks this as the charge
            // that timed out. No newer request can have raised the token, because
            // m_requestsRunning refuses them until this answer is in.
            const bool timedOut = token + 1 == m_token && engine().AwaitsLatePaymentAnswer();
            if (current || timedOut)
                engine().FinishPendingPayment(outcome.success, outcome.resultText);
        });
}
