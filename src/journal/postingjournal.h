#pragma once
#include "gateway/journalhealth.h"
#include "gateway/requestrecord.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>

class QSqlQuery;
class TJournalWriter;
class TOperatorLog;

// One row of the journal as it is read back.
struct TJournalRow {
    qint64 id = 0;
    QString timeUtc;   // ISO 8601 with milliseconds, "Z"
    QString timeLocal; // ISO 8601 with the offset of the gateway's clock
    QString kind;      // "verify", "payment" or "late-answer" (the PMS's answer after a payment's time-out)
    int interfaceCode = 0;
    QString interfaceName;
    QString mac, room, amount;
    qint32 sequence = 0;
    QString status;  // "1" to "7", empty for an "ERROR: ..." answer
    QString pmsText; // the result text, cut
    QString result;  // "success", "failure", "timeout", "error"
    qint64 latencyMs = 0;
    qint64 linkedId = 0; // a late answer: the id of the timed-out payment's row (0: none)
    bool test = false;   // the admin page's test verify; its kind reads "verify (test)" when formatted
};

// Which rows --journal (and the like) asks for; every part left empty selects all.
struct TJournalFilter {
    QDateTime since; // rows at or after this moment
    QString room;    // exactly this room
    QString mac;     // this device, in any letter case
    int last = 0;    // only the newest this many (after the other conditions)
};

// The posting journal, data/journal.sqlite: one row per verify outcome, payment attempt and refused
// request. Rows are written on a thread of their own (TJournalWriter): the main thread never waits for
// the disk or for another process's lock. A payment's row is committed and synced before the hotspot
// hears its answer (the answer waits for it, not longer than a second); verify rows are committed in
// batches within 50 ms. A row that cannot be written stays queued and is tried again; /health, /metrics
// and the log say so. Holds what the hotspot and the PMS said, never a setting, so no password can
// reach it.
class TPostingJournal : public QObject, public TRequestObserver {
    Q_OBJECT
public:
    static constexpr int kDefaultKeepDays = 400;
    static constexpr int kTextLimit = 200;

    // Opens (creating when needed) the journal at path. A damaged file is moved aside (logged) and a new
    // one started. Throws std::runtime_error when it cannot open one.
    TPostingJournal(const QString& path, TOperatorLog* log, QObject* parent = nullptr);
    // Writes what is still queued (one try), then closes; rows it could not write are logged as lost.
    ~TPostingJournal() override;

    // Queues the row; stored (if given) is called on this thread once it is committed.
    void RequestCompleted(const TRequestRecord& record, TStored stored = {}) override;
    // Blocks until one try to write every queued row was made; returns whether all are written.
    bool Flush();
    TJournalHealth Health() const;

    // Rows from the start of that local day on (all when since is invalid), oldest first.
    QList<TJournalRow> Rows(const QDate& since = {}) const;
    // The rows the filter selects, oldest first.
    QList<TJournalRow> Rows(const TJournalFilter& filter) const;
    // Deletes rows older than the given number of days before now; returns how many went.
    int DeleteOlderThan(int days);
    // Deletes old rows now and then once a day (on the writer's thread).
    void StartDailyCleanup(int keepDays);

    // The rows the filter selects from the journal at path, read without changing it; throws
    // std::runtime_error with the reason when it cannot be read or is damaged.
    static QList<TJournalRow> ReadChecked(const QString& path, const TJournalFilter& filter);
    // The rows as aligned text lines, or as CSV with a header line.
    static QByteArray Format(const QList<TJournalRow>& rows, bool csv);

private:
    void OpenDatabase(const QString& path);
    void MoveDamagedAside(const QString& path, const QString& reason);
    void Exec(const QString& sql) const;
    void AddColumnsToOldJournal();
    void Cleanup();
    void RowsWritten(qint64 lastId);
    void Log(const QByteArray& line) const;

    QString m_connection;
    TOperatorLog* m_log;
    QTimer m_cleanupTimer;
    std::unique_ptr<TJournalWriter> m_writer;
    std::map<qint64, TStored> m_waiting; // by row id, until the row is committed
    int m_keepDays = kDefaultKeepDays;
    bool m_losing = false; // rows are being dropped (a full queue); logged once per run
};
