#pragma once
#include "gateway/requestrecord.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

class QSqlQuery;
class TJournalCheckpointer;
class TOperatorLog;

// One row of the journal as it is read back.
struct TJournalRow {
    qint64 id = 0;
    QString timeUtc;   // ISO 8601 with milliseconds, "Z"
    QString timeLocal; // ISO 8601 with the offset of the gateway's clock
    QString kind;      // "verify" or "payment"
    int interfaceCode = 0;
    QString interfaceName;
    QString mac, room, amount;
    qint32 sequence = 0;
    QString status;  // "1" to "7", empty for an "ERROR: ..." answer
    QString pmsText; // the result text, cut
    QString result;  // "success", "failure", "timeout", "error"
    qint64 latencyMs = 0;
    bool test = false; // the admin page's test verify; its kind reads "verify (test)" when formatted
};

// Which rows --journal (and the like) asks for; every part left empty selects all.
struct TJournalFilter {
    QDateTime since; // rows at or after this moment
    QString room;    // exactly this room
    QString mac;     // this device, in any letter case
    int last = 0;    // only the newest this many (after the other conditions)
};

// The posting journal, data/journal.sqlite: one row per verify outcome and payment attempt, committed
// (WAL mode) before the hotspot gets the answer, so a row is never lost to a crash of the gateway the
// hotspot already heard the answer of; payment rows are also synced to the disk first, so not even a
// power cut loses them. Holds what the hotspot and the PMS said, never a setting, so no password can
// reach it.
class TPostingJournal : public QObject, public TRequestObserver {
    Q_OBJECT
public:
    static constexpr int kDefaultKeepDays = 400;
    static constexpr int kTextLimit = 200;

    // Opens (creating when needed) the journal at path. Throws std::runtime_error when it cannot.
    TPostingJournal(const QString& path, TOperatorLog* log, QObject* parent = nullptr);
    ~TPostingJournal() override;

    void RequestCompleted(const TRequestRecord& record) override;

    // Rows from the start of that local day on (all when since is invalid), oldest first.
    QList<TJournalRow> Rows(const QDate& since = {}) const;
    // The rows the filter selects, oldest first.
    QList<TJournalRow> Rows(const TJournalFilter& filter) const;
    // Deletes rows older than the given number of days before now; returns how many went.
    int DeleteOlderThan(int days);
    // Deletes old rows now and then once a day.
    void StartDailyCleanup(int keepDays);

    // The rows as aligned text lines, or as CSV with a header line.
    static QByteArray Format(const QList<TJournalRow>& rows, bool csv);

private:
    void Exec(const QString& sql) const;
    void AddTestColumnToOldJournal();
    void SyncToDisk(bool full);
    void Cleanup();

    QString m_connection;
    TOperatorLog* m_log;
    QTimer m_cleanupTimer;
    std::unique_ptr<QSqlQuery> m_insert; // prepared once
    std::unique_ptr<TJournalCheckpointer> m_checkpointer;
    int m_keepDays = kDefaultKeepDays;
    std::optional<bool> m_fullSync; // the synchronous mode last set
};
