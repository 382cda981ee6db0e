/*
 * Keeps the posting journal in SQLite. The constructor opens the database, replaces a damaged one,
 * brings the table up to date and only then creates the writer, to which new rows and deletions
 * are handed. A row gets its id from the writer at once; the caller's callback waits in m_waiting
 * under that id until the writer reports the row written, then runs on the journal's thread.
 * Reading goes through SelectRows, on the journal's own connection or on a separate read-only one,
 * and Format turns the rows into text or CSV.
 */
#include "journal/postingjournal.h"

#include <algorithm>

#include "base/clock.h"
#include "base/text8bit.h"
#include "journal/journalwriter.h"
#include "log/operatorlog.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace {

// 86,400,000, which still fits the int that QTimer takes as its interval.
constexpr int kDayMs = 24 * 60 * 60 * 1000;

// The order is shared: SelectRows reads its results by these positions (0 to 14), and Fields must
// list its values in the same order or the CSV header no longer matches them.
const char* const kColumns[] = {
    "id",     "time_utc", "time_local", "kind",     "interface_code", "interface_name", "mac",      "room",
    "amount", "sequence", "status",     "pms_text", "result",         "latency_ms",     "linked_id"};

QString NextConnectionName()
{
    // Qt keeps connections in one table for the whole process, and adding a name that is in use
    // replaces the earlier connection. The atomic counter gives each call its own name, from
    // whichever thread it comes.
    static std::atomic<int> counter{0};
    return QStringLiteral("roomgate-journal-%1").arg(++counter);
}

// Fixed-width UTC text, so that comparing strings in SQL also compares moments. 01:30 at +02:00
// becomes 23:30Z of the day before.
QString UtcText(const QDateTime& t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// Empty when SQLite's quick check finds the file sound, else what it found (its first lines).
QString Damage(const QString& connection)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    // A check that cannot run at all counts as damage too, with the driver's error as the reason.
    if (!q.exec(QStringLiteral("PRAGMA quick_check(5)")))
        return q.lastError().text();
    QStringList found;
    while (q.next())
        found.append(q.value(0).toString());
    // A sound file gives exactly one row, "ok"; anything else is a finding.
    if (found == QStringList{QStringLiteral("ok")})
        return {};
    // No rows at all must still give a text, since the callers take an empty one to mean sound.
    return found.isEmpty() ? QStringLiteral("no answer to the integrity check")
                           : found.join(QStringLiteral("; "));
}

QString CsvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    // Quotes inside are doubled and the whole is quoted: 5" pipe becomes "5"" pipe". The copy is
    // needed because replace changes the string it is called on.
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

// A test verify is marked where the kind is shown; the columns stay those of every other row.
QString ShownKind(const TJournalRow& r)
{
    return r.test ? r.kind + QStringLiteral(" (test)") : r.kind;
}

QStringList Fields(const TJournalRow& r)
{
    return {QString::number(r.id),
            r.timeUtc,
            r.timeLocal,
            ShownKind(r),
            QString::number(r.interfaceCode),
            r.interfaceName,
            r.mac,
            r.room,
            r.amount,
            QString::number(r.sequence),
            r.status,
            r.pmsText,
            r.result,
            QString::number(r.latencyMs),
            r.linkedId > 0 ? QString::number(r.linkedId) : QString()};
}

QStringList ColumnsOf(const QSqlDatabase& db)
{
    // Field 1 of each table_info row is the column's name. With no journal table the list stays
    // empty, and it is the SELECT in SelectRows that then fails and throws.
    QSqlQuery q(db);
    QStringList present;
    if (q.exec(QStringLiteral("PRAGMA table_info(journal)")))
        while (q.next())
            present.append(q.value(1).toString());
    return present;
}

QList<TJournalRow> SelectRows(const QSqlDatabase& db, const TJournalFilter& filter)
{
    // A journal an older gateway wrote, read without upgrading it (--journal), lacks the later columns:
    // they read as 0.
    const QStringList present = ColumnsOf(db);
    // A missing column keeps its place in the SELECT: without linked_id the list holds "0 AS
    // linked_id", so the fixed positions read below stay right.
    const auto column = [&present](const QString& name) {
        return present.contains(name) ? name : QStringLiteral("0 AS ") + name;
    };
    QStringList names;
    for (const char* c : kColumns)
        names.append(column(QString::fromLatin1(c)));
    // Goes after the fifteen of kColumns, hence position 15 below. It is not in kColumns because
    // the CSV shows it within the kind.
    names.append(column(QStringLiteral("test")));
    // Conditions and values grow together: the placeholders are bound by position, so each value
    // must be added in the order its "?" appears in the SQL.
    QStringList conditions;
    QVariantList values;
    if (filter.since.isValid()) {
        conditions << QStringLiteral("time_utc >= ?");
        values << UtcText(filter.since);
    }
    if (!filter.room.isEmpty()) {
        conditions << QStringLiteral("room = ?");
        values << filter.room;
    }
    if (!filter.mac.isEmpty()) {
        conditions << QStringLiteral("upper(mac) = upper(?)");
        values << filter.mac;
    }
    QString sql =
        QStringLiteral("SELECT ") + names.join(QStringLiteral(", ")) + QStringLiteral(" FROM journal");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    // The newest N are picked in descending order and turned round below.
    sql += filter.last > 0 ? QStringLiteral(" ORDER BY id DESC LIMIT ?") : QStringLiteral(" ORDER BY id");
    // LIMIT holds the last placeholder of the statement, so its value is added after those of the
    // conditions.
    if (filter.last > 0)
        values << filter.last;
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : std::as_const(values))
        q.addBindValue(v);
    if (!q.exec())
        throw std::runtime_error("journal: " + q.lastError().text().toStdString());
    QList<TJournalRow> rows;
    // NULLs come out as 0 or an empty string, so a NULL linked_id reads as 0, "none".
    while (q.next()) {
        TJournalRow r;
        r.id = q.value(0).toLongLong();
        r.timeUtc = q.value(1).toString();
        r.timeLocal = q.value(2).toString();
        r.kind = q.value(3).toString();
        r.interfaceCode = q.value(4).toInt();
        r.interfaceName = q.value(5).toString();
        r.mac = q.value(6).toString();
        r.room = q.value(7).toString();
        r.amount = q.value(8).toString();
        r.sequence = q.value(9).toInt();
        r.status = q.value(10).toString();
        r.pmsText = q.value(11).toString();
        r.result = q.value(12).toString();
        r.latencyMs = q.value(13).toLongLong();
        r.linkedId = q.value(14).toLongLong();
        r.test = q.value(15).toInt() != 0;
        rows.append(r);
    }
    // With rows 1 to 10 and last = 3 the query gives 10, 9, 8; turned round they are 8, 9, 10,
    // oldest first like an unlimited query.
    if (filter.last > 0)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

} // namespace

TPostingJournal::TPostingJournal(const QString& path, TOperatorLog* log, QObject* parent)
    : QObject(parent), m_connection(NextConnectionName()), m_log(log)
{
    OpenDatabase(path);
    // Checked before anything is written to the file. The connection must be closed and removed
    // first: the files are then renamed, and OpenDatabase registers the same connection name
    // again.
    if (const QString damage = Damage(m_connection); !damage.isEmpty()) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
        MoveDamagedAside(path, damage);
        OpenDatabase(path);
    }
    // Each commit writes its pages whole; a row is a few hundred bytes, so small pages cut the bytes
    // written per request by four. Only a new file takes it.
    Exec(QStringLiteral("PRAGMA page_size=1024"));
    // Must come after page_size, as SQLite does not change the page size of a file once it is in
    // WAL mode. WAL also lets this connection read while another one writes.
    Exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS journal (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "time_utc TEXT NOT NULL, time_local TEXT NOT NULL, kind TEXT NOT NULL, "
                        "interface_code INTEGER, interface_name TEXT, mac TEXT, room TEXT, amount TEXT, "
                        "sequence INTEGER, status TEXT, pms_text TEXT, result TEXT, latency_ms INTEGER, "
                        "test INTEGER NOT NULL DEFAULT 0, linked_id INTEGER)"));
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so columns added later have to
    // be supplied separately.
    AddColumnsToOldJournal();
    Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS journal_time ON journal (time_utc)"));
    // Checkpoints wait for the disk: they run on a thread of their own, not inside a commit. A commit
    // moves the WAL itself only when that thread could not keep up (10,000 pages, about 10 MB).
    Exec(QStringLiteral("PRAGMA wal_autocheckpoint=10000"));
    // A WAL that grew to that is cut back to 4 MB once it has been moved.
    Exec(QStringLiteral("PRAGMA journal_size_limit=4194304"));
    // Created last, when the table has all its columns, so no row can be written to an unfinished
    // schema.
    m_writer = std::make_unique<TJournalWriter>(path);
    TJournalWriterWorker* worker = m_writer->worker();
    connect(worker, &TJournalWriterWorker::written, this, &TPostingJournal::RowsWritten);
    connect(worker, &TJournalWriterWorker::failing, this, [this](const QString& error, qint64 queued) {
        Log("Journal: cannot write the rows, " + QByteArray::number(queued) +
            " wait in memory and are tried again: " + error.toLocal8Bit());
    });
    connect(worker, &TJournalWriterWorker::recovered, this, [this](qint64 written) {
        Log("Journal: writing again, " + QByteArray::number(written) + " waiting rows written");
    });
    // Only prepared here; the timer does not run until StartDailyCleanup starts it.
    m_cleanupTimer.setInterval(kDayMs);
    connect(&m_cleanupTimer, &QTimer::timeout, this, &TPostingJournal::Cleanup);
}

TPostingJournal::~TPostingJournal()
{
    // The order matters: flush first, then ask what is still queued, and only then drop the
    // writer, which holds those rows. Log is used here, so the operator log must outlive the
    // journal.
    m_writer->Flush();
    if (const qint64 left = m_writer->State().queued; left > 0)
        Log("Journal: " + QByteArray::number(left) +
            " rows could not be written and are lost: " + m_writer->State().lastError.toLocal8Bit());
    m_writer.reset();
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

void TPostingJournal::OpenDatabase(const QString& path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    if (!db.open())
        throw std::runtime_error("cannot open the journal " + path.toStdString() + ": " +
                                 db.lastError().text().toStdString());
}

// journal.sqlite.damaged-YYYYMMDD-HHMMSS with its -wal and -shm: kept for whoever looks into it.
void TPostingJournal::MoveDamagedAside(const QString& path, const QString& reason)
{
    const QString aside =
        path + QStringLiteral(".damaged-") + TClock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Files that do not exist are skipped. The -wal and -shm go along under the new name because
    // SQLite finds them by the database's name; left behind, they would lie beside the new
    // journal.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        if (QFile::exists(path + suffix) && !QFile::rename(path + suffix, aside + suffix))
            throw std::runtime_error("the journal " + path.toStdString() + " is damaged (" +
                                     reason.toStdString() + ") and cannot be moved aside");
    Log("Journal: " + path.toLocal8Bit() + " is damaged (" + reason.toLocal8Bit() + "); moved aside to " +
        aside.toLocal8Bit() + ", a new journal is started");
}

// A journal written by an older gateway gets the columns it lacks: its rows are no tests (test) and
// answer no other row (linked_id, the row a late PMS answer belongs to).
void TPostingJournal::AddColumnsToOldJournal()
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("PRAGMA table_info(journal)")))
        throw std::runtime_error("journal: " + q.lastError().text().toStdString());
    QStringList present;
    while (q.next())
        present.append(q.value(1).toString());
    // Ends the reading statement before the table is altered; one still active could keep it
    // locked.
    q.finish();
    // SQLite accepts a new NOT NULL column only with a default other than NULL; the 0 also marks
    // the old rows as no tests.
    if (!present.contains(QLatin1String("test")))
        Exec(QStringLiteral("ALTER TABLE journal ADD COLUMN test INTEGER NOT NULL DEFAULT 0"));
    if (!present.contains(QLatin1String("linked_id")))
        Exec(QStringLiteral("ALTER TABLE journal ADD COLUMN linked_id INTEGER"));
}

// Throws on failure, so a failing statement during construction means there is no journal object
// at all.
void TPostingJournal::Exec(const QString& sql) const
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(sql))
        throw std::runtime_error("journal: " + q.lastError().text().toStdString());
}

// A journal that cannot write must not keep the guest's answer back: the row waits in memory.
void TPostingJournal::RequestCompleted(const TRequestRecord& record, TStored stored)
{
    const std::optional<qint64> id = m_writer->Add(record);
    // The row was refused. Its callback is neither kept nor called, and only the first refusal in
    // a run is logged; the next accepted row ends the run.
    if (!id) {
        if (!m_losing)
            Log("Journal: too many rows wait to be written; new rows are dropped");
        m_losing = true;
        return;
    }
    m_losing = false;
    // Entering the callback after Add is not too late: the written signal comes from the writer's
    // thread and is queued to this one, so RowsWritten cannot run before this method returns.
    if (stored)
        m_waiting.emplace(*id, std::move(stored));
}

// lastId stands for all ids up to it. With 5, 7 and 9 waiting, a lastId of 7 runs 5 and 7 and
// leaves 9.
void TPostingJournal::RowsWritten(qint64 lastId)
{
    while (!m_waiting.empty() && m_waiting.begin()->first <= lastId) {
        // Taken out of the map before the call, so a callback that comes back into the journal
        // finds the map consistent and cannot be run twice.
        const TStored stored = std::move(m_waiting.begin()->second);
        m_waiting.erase(m_waiting.begin());
        stored();
    }
}

bool TPostingJournal::Flush()
{
    // The result is that of the writing alone; the callbacks of the rows written run in the next
    // step, before this returns.
    const bool empty = m_writer->Flush();
    // The written signals queued meanwhile arrive with the next pass of the event loop; handled now.
    QCoreApplication::sendPostedEvents(this);
    return empty;
}

TJournalHealth TPostingJournal::Health() const
{
    // One snapshot, so that all the figures belong to the same moment.
    const TJournalWriterState s = m_writer->State();
    return {true, s.failing, s.queued, s.notWritten, s.lost, s.lastError.toLocal8Bit()};
}

void TPostingJournal::Log(const QByteArray& line) const
{
    if (m_log)
        m_log->AddToLog(line);
}

QList<TJournalRow> TPostingJournal::Rows(const QDate& since) const
{
    TJournalFilter filter;
    // An invalid date leaves filter.since invalid, which SelectRows takes as no lower limit.
    // Otherwise local midnight is turned into UTC there.
    if (since.isValid())
        filter.since = since.startOfDay();
    return Rows(filter);
}

QList<TJournalRow> TPostingJournal::Rows(const TJournalFilter& filter) const
{
    // Sees only what is in the table: rows still queued in the writer are missing until they are
    // written. Qt allows a connection to be used only on the thread that created it.
    return SelectRows(QSqlDatabase::database(m_connection, false), filter);
}

int TPostingJournal::DeleteOlderThan(int days)
{
    QString error;
    const int gone = m_writer->DeleteOlderThan(UtcText(TClock::now().addDays(-days)), &error);
    // The writer reports failure as a negative count, which becomes an exception here; 0 just
    // means nothing was old enough.
    if (gone < 0)
        throw std::runtime_error("journal: " + error.toStdString());
    return gone;
}

void TPostingJournal::StartDailyCleanup(int keepDays)
{
    // Set before Cleanup, which reads it at once and again at each tick of the timer.
    m_keepDays = keepDays;
    Cleanup();
    m_cleanupTimer.start();
}

// On the writer's thread, like every write: a locked journal must not hold up the main thread.
void TPostingJournal::Cleanup()
{
    // Worked out here and captured by value, since the lambda runs later on another thread and
    // must not read m_keepDays from there.
    const QString cutoff = UtcText(TClock::now().addDays(-m_keepDays));
    const QByteArray days = QByteArray::number(m_keepDays);
    TJournalWriterWorker* worker = m_writer->worker();
    QMetaObject::invokeMethod(
        worker,
        [this, worker, cutoff, days] {
            QString error;
            const int gone = worker->DeleteOlderThan(cutoff, &error);
            QByteArray line;
            if (gone > 0)
                line = "Journal: " + QByteArray::number(gone) + " rows older than " + days + " days deleted";
            else if (gone < 0)
                line = "Journal: cannot delete old rows: " + error.toLocal8Bit();
            // Back to the journal's thread for the logging. When nothing was deleted the line is
            // empty and nothing is posted.
            if (!line.isEmpty())
                QMetaObject::invokeMethod(
                    this, [this, line] { Log(line); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

QList<TJournalRow> TPostingJournal::ReadChecked(const QString& path, const TJournalFilter& filter)
{
    const QString name = NextConnectionName();
    QList<TJournalRow> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Has to be set before open() to take effect. Read-only also means that a missing file
        // makes the opening fail instead of being created.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // Runs on the throws below as well. The db handle has to be emptied before removeDatabase,
        // which otherwise finds the connection still in use.
        const auto close = qScopeGuard([&db, &name] {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        });
        if (!db.open())
            throw std::runtime_error("cannot open the journal " + path.toStdString() + ": " +
                                     db.lastError().text().toStdString());
        if (const QString damage = Damage(name); !damage.isEmpty())
            throw std::runtime_error("the journal " + path.toStdString() +
                                     " is damaged: " + damage.toStdString());
        // The rows are plain copies of the values, so they stay usable after the guard has closed
        // the connection.
        rows = SelectRows(db, filter);
    }
    return rows;
}

QByteArray TPostingJournal::Format(const QList<TJournalRow>& rows, bool csv)
{
    QStringList lines;
    if (csv) {
        QStringList header;
        for (const char* c : kColumns)
            header.append(QString::fromLatin1(c));
        // The header is written even when there are no rows, whereas the text form is then empty.
        lines.append(header.join(QLatin1Char(',')));
        for (const TJournalRow& r : rows) {
            QStringList fields = Fields(r);
            for (QString& f : fields)
                f = CsvField(f);
            lines.append(fields.join(QLatin1Char(',')));
        }
    } else {
        const QString gap = QStringLiteral("  ");
        // An empty amount or status shows as "-", so its place in the line stays visible. A late
        // answer to row 40 ends with "answers 40"; other rows have no such part.
        for (const TJournalRow& r : rows)
            lines.append(QString::number(r.id) + gap + r.timeLocal + gap + ShownKind(r) + QLatin1Char(' ') +
                         r.interfaceName + gap + QStringLiteral("room ") + r.room + gap +
                         QStringLiteral("mac ") + r.mac + gap + QStringLiteral("amount ") +
                         (r.amount.isEmpty() ? QStringLiteral("-") : r.amount) + gap +
                         QStringLiteral("seq ") + QString::number(r.sequence) + gap +
                         QStringLiteral("status ") + (r.status.isEmpty() ? QStringLiteral("-") : r.status) +
                         gap + r.result + gap + r.pmsText + gap + QString::number(r.latencyMs) +
                         QStringLiteral(" ms") +
                         (r.linkedId > 0 ? gap + QStringLiteral("answers ") + QString::number(r.linkedId)
                                         : QString()));
    }
    // Each line ends with a line feed, the last one too, so the output can be written out as it
    // is.
    QByteArray out;
    for (const QString& l : lines)
        out += l.toUtf8() + '\n';
    return out;
}
