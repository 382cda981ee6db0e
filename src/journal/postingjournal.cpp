#include "journal/postingjournal.h"

#include <algorithm>

#include "base/clock.h"
#include "base/text8bit.h"
#include "journal/journalcheckpointer.h"
#include "log/operatorlog.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace {

constexpr int kDayMs = 24 * 60 * 60 * 1000;

const char* const kColumns[] = {
    "id",   "time_utc", "time_local", "kind",   "interface_code", "interface_name", "mac",
    "room", "amount",   "sequence",   "status", "pms_text",       "result",         "latency_ms"};

QString NextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("roomgate-journal-%1").arg(++counter);
}

QString UtcText(const QDateTime& t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

QString KindText(TRequestRecord::TKind kind)
{
    return kind == TRequestRecord::Payment ? QStringLiteral("payment") : QStringLiteral("verify");
}

QString ResultText(TRequestRecord::TResult result)
{
    switch (result) {
    case TRequestRecord::Success: return QStringLiteral("success");
    case TRequestRecord::Timeout: return QStringLiteral("timeout");
    case TRequestRecord::Error: return QStringLiteral("error");
    case TRequestRecord::Failure: break;
    }
    return QStringLiteral("failure");
}

// Texts come from guests and PMSs: cut, and in the code page they were read in.
QString Cut(const QByteArray& bytes, int limit = TPostingJournal::kTextLimit)
{
    return fromCodePage(bytes).left(limit);
}

QString CsvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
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
            QString::number(r.latencyMs)};
}

} // namespace

TPostingJournal::TPostingJournal(const QString& path, TOperatorLog* log, QObject* parent)
    : QObject(parent), m_connection(NextConnectionName()), m_log(log)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(path);
        if (!db.open())
            throw std::runtime_error("cannot open the journal " + path.toStdString() + ": " +
                                     db.lastError().text().toStdString());
    }
    // Each commit writes its pages whole; a row is a few hundred bytes, so small pages cut the bytes
    // written per request (and the disk's share of a guest's wait) by four. Only a new file takes it.
    Exec(QStringLiteral("PRAGMA page_size=1024"));
    Exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    SyncToDisk(true);
    Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS journal (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "time_utc TEXT NOT NULL, time_local TEXT NOT NULL, kind TEXT NOT NULL, "
                        "interface_code INTEGER, interface_name TEXT, mac TEXT, room TEXT, amount TEXT, "
                        "sequence INTEGER, status TEXT, pms_text TEXT, result TEXT, latency_ms INTEGER, "
                        "test INTEGER NOT NULL DEFAULT 0)"));
    AddTestColumnToOldJournal();
    Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS journal_time ON journal (time_utc)"));
    // Checkpoints wait for the disk: they run on a thread of their own, not inside a guest's request. A
    // commit moves the WAL itself only when that thread could not keep up (10,000 pages, about 10 MB).
    Exec(QStringLiteral("PRAGMA wal_autocheckpoint=10000"));
    // A WAL that grew to that is cut back to 4 MB once it has been moved.
    Exec(QStringLiteral("PRAGMA journal_size_limit=4194304"));
    m_checkpointer = std::make_unique<TJournalCheckpointer>(path);
    m_insert = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_connection, false));
    if (!m_insert->prepare(QStringLiteral(
            "INSERT INTO journal (time_utc, time_local, kind, interface_code, interface_name, mac, "
            "room, amount, sequence, status, pms_text, result, latency_ms, test) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")))
        throw std::runtime_error("journal: " + m_insert->lastError().text().toStdString());
    m_cleanupTimer.setInterval(kDayMs);
    connect(&m_cleanupTimer, &QTimer::timeout, this, &TPostingJournal::Cleanup);
}

TPostingJournal::~TPostingJournal()
{
    m_checkpointer.reset();
    m_insert.reset();
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

// A journal written before test verifies existed gets their column; its rows are no tests.
void TPostingJournal::AddTestColumnToOldJournal()
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("PRAGMA table_info(journal)")))
        throw std::runtime_error("journal: " + q.lastError().text().toStdString());
    while (q.next())
        if (q.value(1).toString() == QLatin1String("test"))
            return;
    Exec(QStringLiteral("ALTER TABLE journal ADD COLUMN test INTEGER NOT NULL DEFAULT 0"));
}

void TPostingJournal::Exec(const QString& sql) const
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(sql))
        throw std::runtime_error("journal: " + q.lastError().text().toStdString());
}

// A payment row is on the disk before the hotspot hears the answer. A verify row is in the WAL (it
// survives the gateway's crash, not a power cut) and reaches the disk with the next payment or
// checkpoint: waiting for the disk on every verify would double the time a guest waits.
void TPostingJournal::SyncToDisk(bool full)
{
    if (m_fullSync == full)
        return;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(full ? QStringLiteral("PRAGMA synchronous=FULL")
                     : QStringLiteral("PRAGMA synchronous=NORMAL"))) {
        if (m_log)
            m_log->AddToLog("Journal: cannot set the sync mode: " + q.lastError().text().toLocal8Bit());
        return;
    }
    m_fullSync = full;
}

void TPostingJournal::RequestCompleted(const TRequestRecord& r)
{
    SyncToDisk(r.kind == TRequestRecord::Payment);
    QSqlQuery& q = *m_insert;
    q.addBindValue(UtcText(r.finished));
    q.addBindValue(r.finished.toOffsetFromUtc(r.finished.offsetFromUtc()).toString(Qt::ISODateWithMs));
    q.addBindValue(KindText(r.kind));
    q.addBindValue(r.interfaceCode);
    q.addBindValue(QString::fromLatin1(r.interfaceName));
    q.addBindValue(Cut(r.mac, 50));
    q.addBindValue(Cut(r.room, 50));
    q.addBindValue(Cut(r.amount, 50));
    q.addBindValue(r.sequence);
    q.addBindValue(QString::fromLatin1(r.status));
    q.addBindValue(Cut(r.resultText));
    q.addBindValue(ResultText(r.result));
    q.addBindValue(r.latencyMs);
    q.addBindValue(r.test ? 1 : 0);
    // Outside a transaction each statement commits on its own, before this returns.
    if (!q.exec() && m_log)
        m_log->AddToLog("Journal: cannot write the row: " + q.lastError().text().toLocal8Bit());
    q.finish();
    m_checkpointer->RowsWritten();
}

QList<TJournalRow> TPostingJournal::Rows(const QDate& since) const
{
    TJournalFilter filter;
    if (since.isValid())
        filter.since = since.startOfDay();
    return Rows(filter);
}

QList<TJournalRow> TPostingJournal::Rows(const TJournalFilter& filter) const
{
    QStringList names;
    for (const char* c : kColumns)
        names.append(QString::fromLatin1(c));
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
        QStringLiteral("SELECT ") + names.join(QStringLiteral(", ")) + QStringLiteral(", test FROM journal");
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    // The newest N are picked in descending order and turned round below.
    sql += filter.last > 0 ? QStringLiteral(" ORDER BY id DESC LIMIT ?") : QStringLiteral(" ORDER BY id");
    if (filter.last > 0)
        values << filter.last;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(sql);
    for (const QVariant& v : std::as_const(values))
        q.addBindValue(v);
    if (!q.exec())
        throw std::runtime_error("journal: " + q.lastError().text().toStdString());
    QList<TJournalRow> rows;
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
        r.test = q.value(14).toInt() != 0;
        rows.append(r);
    }
    if (filter.last > 0)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

int TPostingJournal::DeleteOlderThan(int days)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("DELETE FROM journal WHERE time_utc < ?"));
    q.addBindValue(UtcText(TClock::now().addDays(-days)));
    if (!q.exec())
        throw std::runtime_error("journal: " + q.lastError().text().toStdString());
    return q.numRowsAffected();
}

void TPostingJournal::StartDailyCleanup(int keepDays)
{
    m_keepDays = keepDays;
    Cleanup();
    m_cleanupTimer.start();
}

void TPostingJournal::Cleanup()
{
    try {
        if (const int gone = DeleteOlderThan(m_keepDays); gone > 0 && m_log)
            m_log->AddToLog("Journal: " + QByteArray::number(gone) + " rows older than " +
                            QByteArray::number(m_keepDays) + " days deleted");
    } catch (const std::exception& e) {
        if (m_log)
            m_log->AddToLog("Journal: " + QByteArray(e.what()));
    }
}

QByteArray TPostingJournal::Format(const QList<TJournalRow>& rows, bool csv)
{
    QStringList lines;
    if (csv) {
        QStringList header;
        for (const char* c : kColumns)
            header.append(QString::fromLatin1(c));
        lines.append(header.join(QLatin1Char(',')));
        for (const TJournalRow& r : rows) {
            QStringList fields = Fields(r);
            for (QString& f : fields)
                f = CsvField(f);
            lines.append(fields.join(QLatin1Char(',')));
        }
    } else {
        const QString gap = QStringLiteral("  ");
        for (const TJournalRow& r : rows)
            lines.append(QString::number(r.id) + gap + r.timeLocal + gap + ShownKind(r) + QLatin1Char(' ') +
                         r.interfaceName + gap + QStringLiteral("room ") + r.room + gap +
                         QStringLiteral("mac ") + r.mac + gap + QStringLiteral("amount ") +
                         (r.amount.isEmpty() ? QStringLiteral("-") : r.amount) + gap +
                         QStringLiteral("seq ") + QString::number(r.sequence) + gap +
                         QStringLiteral("status ") + (r.status.isEmpty() ? QStringLiteral("-") : r.status) +
                         gap + r.result + gap + r.pmsText + gap + QString::number(r.latencyMs) +
                         QStringLiteral(" ms"));
    }
    QByteArray out;
    for (const QString& l : lines)
        out += l.toUtf8() + '\n';
    return out;
}
