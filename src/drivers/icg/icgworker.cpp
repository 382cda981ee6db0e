/*
 * Opens the ICG database connection and runs verifies and charges on it, turning each database
 * error into a result text and log lines. Configure comes first, because Verify and Charge answer
 * "server disconnected" while there is no open connection. Log lines are gathered in the returned
 * value and not written here. A lost link is reopened at once, but the call that met it is not
 * repeated.
 */
#include "drivers/icg/icgworker.h"

#include "engine/driverkit.h"

namespace {
QByteArray Local(const QString& text)
{
    return text.toLocal8Bit();
}
} // namespace

QList<TIcgLogLine> TIcgWorker::Configure(const QByteArray& connectionText, int statementTimeoutMs)
{
    QList<TIcgLogLine> log;
    m_db.reset(); // the previous connection closes before the new one opens
    m_db = CreateIcgDatabase(connectionText, m_states, statementTimeoutMs);
    try {
        m_db->Open();
    } catch (const TIcgDbError& e) {
        // The database object exists even when Open fails, so Reconnect can try it a second time.
        if (e.kind() == TIcgFailure::LinkLost)
            Reconnect(log);
        else
            log.append({Local(e.text()) + " :\r\n" + Local(m_db->DescriptionForLog())});
        // Gateway set-up is skipped on this path, even when the second attempt has opened the
        // connection.
        return log;
    }
    log.append({"ICG database connection open: " + Local(m_db->DescriptionForLog()), true});
    try {
        const TIcgDatabase::TPrepared prepared = m_db->PrepareGatewayDatabase();
        if (prepared.databaseCreated)
            log.append({"ICG gateway database KESTROWIN created"});
        for (const QString& name : prepared.objectsCreated)
            log.append({"ICG gateway object " + Local(name) + " created"});
    } catch (const TIcgDbError& e) {
        // The objects found missing next time are created then.
        log.append({"ICG gateway database set-up failed: " + Local(e.text())});
    }
    return log;
}

// Needs m_db to be set. It reports both outcomes through the log and lets no TIcgDbError out, so
// it can be called from inside a catch block.
void TIcgWorker::Reconnect(QList<TIcgLogLine>& log)
{
    try {
        m_db->Reopen();
        log.append({"Database connection failed and re-established, please retry!"});
    } catch (const TIcgDbError& e) {
        log.append({"Database connection failed permanently.  Please, retry later\r\nError message: " +
                    Local(e.text())});
    }
}

QByteArray TIcgWorker::FailureResult(const TIcgDbError& e, QList<TIcgLogLine>& log)
{
    switch (e.kind()) {
    // The caller gets "disconnected" even when the reopening worked: the failed call has no
    // answer, and repeating a charge could book it twice.
    case TIcgFailure::LinkLost: Reconnect(log); return ResultText::ServerDisconnected;
    case TIcgFailure::Timeout:
        // A time-out leaves the connection as it is; only a lost link leads to a reopen.
        log.append({"ICG statement ran past its time-out of " +
                    QByteArray::number(m_db->statementTimeoutMs()) + " ms: " + Local(e.text())});
        return ResultText::ServerError;
    case TIcgFailure::Other: break;
    }
    log.append({Local(e.text())});
    return ResultText::ServerError;
}

TIcgVerifyOutcome TIcgWorker::Verify(const QString& room)
{
    TIcgVerifyOutcome out;
    if (!Connected()) {
        out.failure = ResultText::ServerDisconnected;
        return out;
    }
    try {
        // With no occupied line the second query is skipped, and the outcome has neither occupants
        // nor a failure: an empty room is a valid answer.
        if (m_db->OccupiedLines(room) > 0)
            out.occupants = m_db->OccupantsInHouse(room);
    } catch (const TIcgDbError& e) {
        out.failure = FailureResult(e, out.log);
    }
    return out;
}

TIcgChargeOutcome TIcgWorker::Charge(TIcgChargeRule rule, const QString& room, const QString& articleCode,
                                     double price)
{
    TIcgChargeOutcome out;
    if (!Connected()) {
        out.resultText = ResultText::ServerDisconnected;
        return out;
    }
    // The name is used for the log lines only; the database call takes the rule itself.
    const QByteArray procedure = IcgChargeProcedure(rule);
    try {
        const std::optional<int> returned = m_db->Charge(rule, room, articleCode, price);
        // An empty optional does not equal 0, so a procedure that returns no value counts as
        // failed, just like one that returns another number.
        out.success = returned == 0;
        out.resultText = out.success ? ResultText::Success : ResultText::ServerError;
        if (!returned)
            out.log.append({"ICG " + procedure + " for room " + Local(room) + " returned no value"});
        else if (*returned != 0)
            out.log.append({"ICG " + procedure + " for room " + Local(room) + " returned " +
                            QByteArray::number(*returned) + ": no charge booked"});
    } catch (const TIcgDbError& e) {
        out.resultText = FailureResult(e, out.log);
    }
    return out;
}
