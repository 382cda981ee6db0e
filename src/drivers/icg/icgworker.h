#pragma once
#include "drivers/icg/icgdatabase.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <memory>

// A line for the operator log, written on the main thread once the call is back.
struct TIcgLogLine {
    QByteArray text;
    bool detailOnly = false;
};

struct TIcgVerifyOutcome {
    QList<TIcgLogLine> log;
    QByteArray failure;    // a result text when the verify could not be answered from the database
    QStringList occupants; // stored names of the room's occupants in house
};

struct TIcgChargeOutcome {
    QList<TIcgLogLine> log;
    bool success = false;
    QByteArray resultText;
};

// Owns the ICG database connection and runs every call on it; lives on the driver's worker thread
// and is only ever called there.
class TIcgWorker : public QObject {
public:
    explicit TIcgWorker(TIcgStateFlags states) : m_states(std::move(states)) {}

    QList<TIcgLogLine> Configure(const QByteArray& connectionText, int statementTimeoutMs);
    TIcgVerifyOutcome Verify(const QString& room);
    TIcgChargeOutcome Charge(TIcgChargeRule rule, const QString& room, const QString& articleCode,
                             double price);
    void Shutdown() { m_db.reset(); }

private:
    bool Connected() const { return m_db && m_db->IsOpen(); }
    // After a broken connection or an open that could not reach the server: close it, open it again and
    // say how that went.
    void Reconnect(QList<TIcgLogLine>& log);
    // The result text for a failed call, with what goes to the log.
    QByteArray FailureResult(const TIcgDbError& e, QList<TIcgLogLine>& log);

    TIcgStateFlags m_states;
    std::unique_ptr<TIcgDatabase> m_db;
};
