#include "journal/journalwriter.h"

#include "base/text8bit.h"
#include "base/timing.h"
#include "journal/journalcheckpointer.h"
#include "journal/postingjournal.h"

#include "journal/journaltimetext.h"

#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <sqlite3.h>

namespace {

QString NextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("roomgate-journal-writer-%1").arg(++counter);
}

QByteArray KindText(TRequestRecord::TKind kind)
{
    switch (kind) {
    case TRequestRecord::Payment: return QByteArrayLiteral("payment");
    case TRequestRecord::LateAnswer: return QByteArrayLiteral("late-answer");
    case TRequestRecord::Verify: break;
    }
    return QByteArrayLiteral("verify");
}

// Rows about money: written at once and synced.
bool IsMoneyRow(const TRequestRecord& r)
{
    return r.kind == TRequestRecord::Payment || r.kind == TRequestRecord::LateAnswer;
}

QByteArray ResultText(TRequestRecord::TResult result)
{
    switch (result) {
    case TRequestRecord::Success: return QByteArrayLiteral("success");
    case TRequestRecord::Timeout: return QByteArrayLiteral("timeout");
    case TRequestRecord::Error: return QByteArrayLiteral("error");
    case TRequestRecord::Failure: break;
    }
    return QByteArrayLiteral("failure");
}

QByteArray Latin1ToUtf8(const QByteArray& bytes)
{
    return isAscii(bytes) ? bytes : QString::fromLatin1(bytes).toUtf8();
}

// Texts come from guests and PMSs: cut, and in the code page they were read in. ASCII, the common case,
// is the same bytes in UTF-8.
QByteArray Cut(const QByteArray& bytes, int limit = TPostingJournal::kTextLimit)
{
    return isAscii(bytes) ? bytes.left(limit) : fromCodePage(bytes).left(limit).toUtf8();
}

// The statement the rows go in with, bound through SQLite's own calls: Qt's binding formatted a
// placeholder name per value and converted every text to UTF-16 and back.
class TInsertStatement {
public:
    explicit TInsertStatement(sqlite3* db) : m_db(db)
    {
        static constexpr char kSql[] =
            "INSERT INTO journal (time_utc, time_local, kind, interface_code, interface_name, mac, "
            "room, amount, sequence, status, pms_text, result, latency_ms, test, linked_id) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
        if (sqlite3_prepare_v2(m_db, kSql, sizeof kSql, &m_statement, nullptr) != SQLITE_OK)
            m_statement = nullptr;
    }
    ~TInsertStatement() { sqlite3_finalize(m_statement); }
    TInsertStatement(const TInsertStatement&) = delete;
    TInsertStatement& operator=(const TInsertStatement&) = delete;

    // Inserts the row; its id, or nullopt (error() says why).
    std::optional<qint64> Insert(const TRequestRecord& r, std::optional<qint64> linkedId)
    {
        if (!m_statement)
            return std::nullopt;
        int column = 0;
        const auto text = [&](const QByteArray& value) {
            ++column;
            // A missing value (not an empty one) is NULL, as it always was.
            if (value.isNull())
                sqlite3_bind_null(m_statement, column);
            else
                sqlite3_bind_text(m_statement, column, value.constData(), int(value.size()),
                                  SQLITE_TRANSIENT);
        };
        const auto number = [&](qint64 value) { sqlite3_bind_int64(m_statement, ++column, value); };
        text(JournalUtcText(r.finished));
        text(JournalLocalText(r.finished));
        text(KindText(r.kind));
        number(r.interfaceCode);
        text(Latin1ToUtf8(r.interfaceName));
        text(Cut(r.mac, 50));
        text(Cut(r.room, 50));
        text(Cut(r.amount, 50));
        number(r.sequence);
        text(Latin1ToUtf8(r.status));
        text(Cut(r.resultText));
        text(ResultText(r.result));
        number(r.latencyMs);
        number(r.test ? 1 : 0);
        if (linkedId)
            number(*linkedId);
        else
            sqlite3_bind_null(m_statement, ++column);
        const int stepped = sqlite3_step(m_statement);
        sqlite3_reset(m_statement);
        if (stepped != SQLITE_DONE)
            return std::nullopt;
        return sqlite3_last_insert_rowid(m_db);
    }

    QString error() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
};

sqlite3* HandleOf(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

bool Exec(QSqlDatabase& db, const QString& sql, QString& error)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    error = q.lastError().text();
    return false;
}

} // namespace

std::optional<qint64> TJournalQueue::Add(const TRequestRecord& record)
{
    QMutexLocker lock(&m_mutex);
    if (m_entries.size() + m_taken >= kMaxRows) {
        ++m_state.lost;
        return std::nullopt;
    }
    m_entries.append({++m_nextId, record, false});
    return m_nextId;
}

QList<TJournalQueue::TEntry> TJournalQueue::Take()
{
    QMutexLocker lock(&m_mutex);
    m_taken += m_entries.size();
    return std::exchange(m_entries, {});
}

void TJournalQueue::Written(qsizetype count)
{
    QMutexLocker lock(&m_mutex);
    m_taken -= count;
}

int TJournalQueue::Failed(QList<TEntry> entries, const QString& error)
{
    QMutexLocker lock(&m_mutex);
    m_state.failing = true;
    m_state.lastError = error;
    int fresh = 0;
    for (TEntry& e : entries)
        if (!e.failedOnce) {
            e.failedOnce = true;
            ++fresh;
        }
    m_state.notWritten += fresh;
    m_taken -= entries.size();
    // Back in front of what came meanwhile, so the rows keep their order.
    entries.append(std::move(m_entries));
    m_entries = std::move(entries);
    return fresh;
}

void TJournalQueue::Recovered()
{
    QMutexLocker lock(&m_mutex);
    m_state.failing = false;
}

TJournalWriterState TJournalQueue::State() const
{
    QMutexLocker lock(&m_mutex);
    TJournalWriterState s = m_state;
    s.queued = m_entries.size() + m_taken;
    return s;
}

bool TJournalQueue::Empty() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.isEmpty() && m_taken == 0;
}

TJournalWriterWorker::TJournalWriterWorker(const QString& path, TJournalQueue& queue)
    : m_path(path), m_queue(queue)
{}

TJournalWriterWorker::~TJournalWriterWorker() = default;

void TJournalWriterWorker::Open()
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { WriteNow(); });
    m_connection = NextConnectionName();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (db.open()) {
        // The checkpoint thread moves the WAL; a commit does it itself only when that thread is far
        // behind (SQLite's own limit, per connection, would be 1000 pages).
        QString ignored;
        Exec(db, QStringLiteral("PRAGMA wal_autocheckpoint=10000"), ignored);
    }
    m_checkpointer = std::make_unique<TJournalCheckpointer>(m_path);
}

void TJournalWriterWorker::Close()
{
    m_timer->stop();
    m_checkpointer.reset();
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

void TJournalWriterWorker::Schedule(int delayMs)
{
    if (!m_timer->isActive() || m_timer->remainingTime() > delayMs)
        m_timer->start(delayMs);
}

bool TJournalWriterWorker::WriteNow()
{
    // Cleared first: a row added while this batch is written asks for the next one.
    wakeRequested.store(false);
    QList<TJournalQueue::TEntry> batch = m_queue.Take();
    if (batch.isEmpty())
        return true;
    QString error;
    if (!WriteBatch(batch, error)) {
        m_queue.Failed(std::move(batch), error);
        if (!m_failing) {
            m_failing = true;
            m_writtenWhileFailing = 0;
            emit failing(error, m_queue.State().queued);
        }
        m_timer->start(timings().journalRetryMs);
        return false;
    }
    m_queue.Written(batch.size());
    m_checkpointer->RowsWritten(int(batch.size()));
    emit written(batch.last().id);
    if (m_failing) {
        m_writtenWhileFailing += batch.size();
        if (m_queue.Empty()) {
            m_failing = false;
            m_queue.Recovered();
            emit recovered(m_writtenWhileFailing);
        }
    }
    if (!m_queue.Empty())
        Schedule(0);
    return m_queue.Empty();
}

// One transaction for the batch: one commit (and for payments one sync) for many rows. Nothing of a
// failed batch stays in the file; all of it is tried again.
bool TJournalWriterWorker::WriteBatch(const QList<TJournalQueue::TEntry>& batch, QString& error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isOpen()) {
        error = db.lastError().text();
        if (!db.open())
            return false;
    }
    const bool hasPayment = std::any_of(batch.begin(), batch.end(),
                                        [](const TJournalQueue::TEntry& e) { return IsMoneyRow(e.record); });
    if (!SetSync(hasPayment, error))
        return false;
    sqlite3* handle = HandleOf(db);
    if (!handle) {
        error = QStringLiteral("The SQLite driver gives no connection handle");
        return false;
    }
    if (!Exec(db, QStringLiteral("BEGIN IMMEDIATE"), error))
        return false;
    bool ok = true;
    {
        TInsertStatement insert(handle);
        QHash<quint64, qint64> paymentRows = m_paymentRows; // kept only once the batch is committed
        for (qsizetype i = 0; ok && i < batch.size(); ++i) {
            // The request thread may share this core: let it in between slices of a long batch.
            if (i > 0 && i % kRowsPerSlice == 0)
                QThread::yieldCurrentThread();
            const TRequestRecord& r = batch[i].record;
            const auto linked = paymentRows.constFind(r.answersRequest);
            const std::optional<qint64> id = insert.Insert(
                r, r.answersRequest != 0 && linked != paymentRows.cend() ? std::optional(*linked)
                                                                         : std::nullopt);
            ok = id.has_value();
            if (!ok) {
                error = insert.error();
                break;
            }
            if (r.kind == TRequestRecord::Payment && r.result == TRequestRecord::Timeout &&
                r.engineRequest != 0) {
                // A late answer comes before the next request starts: the newest few are all it can name.
                if (paymentRows.size() >= kPaymentRowsKept)
                    paymentRows.clear();
                paymentRows.insert(r.engineRequest, *id);
            }
        }
        if (ok && Exec(db, QStringLiteral("COMMIT"), error)) {
            m_paymentRows = std::move(paymentRows);
            return true;
        }
    }
    QString ignored;
    Exec(db, QStringLiteral("ROLLBACK"), ignored);
    return false;
}

// A payment row is on the disk before the hotspot hears the answer. Verify rows are in the WAL (they
// survive the gateway's crash, not a power cut) and reach the disk with the next payment or checkpoint.
bool TJournalWriterWorker::SetSync(bool full, QString& error)
{
    if (m_fullSync == full)
        return true;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!Exec(db,
              full ? QStringLiteral("PRAGMA synchronous=FULL") : QStringLiteral("PRAGMA synchronous=NORMAL"),
              error))
        return false;
    m_fullSync = full;
    return true;
}

int TJournalWriterWorker::DeleteOlderThan(const QString& cutoffUtc, QString* errorOut)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("DELETE FROM journal WHERE time_utc < ?"));
    q.addBindValue(cutoffUtc);
    if (!q.exec()) {
        if (errorOut)
            *errorOut = q.lastError().text();
        return -1;
    }
    return q.numRowsAffected();
}

TJournalWriter::TJournalWriter(const QString& path, QObject* parent)
    : QObject(parent), m_worker(new TJournalWriterWorker(path, m_queue))
{
    m_thread.setObjectName(QStringLiteral("journal writer"));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    QMetaObject::invokeMethod(m_worker, &TJournalWriterWorker::Open, Qt::BlockingQueuedConnection);
}

TJournalWriter::~TJournalWriter()
{
    QMetaObject::invokeMethod(m_worker, &TJournalWriterWorker::Close, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

std::optional<qint64> TJournalWriter::Add(const TRequestRecord& record)
{
    const std::optional<qint64> id = m_queue.Add(record);
    if (!id)
        return id;
    // One queued call wakes the writer for a batch of verifies; a payment asks for an immediate write.
    const bool now = IsMoneyRow(record);
    if (now || !m_worker->wakeRequested.exchange(true)) {
        const int delayMs = now ? 0 : TJournalWriterWorker::kBatchMs;
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker, delayMs] { worker->Schedule(delayMs); }, Qt::QueuedConnection);
    }
    return id;
}

bool TJournalWriter::Flush()
{
    bool empty = false;
    QMetaObject::invokeMethod(
        m_worker, [this, &empty] { empty = m_worker->WriteNow(); }, Qt::BlockingQueuedConnection);
    return empty;
}

int TJournalWriter::DeleteOlderThan(const QString& cutoffUtc, QString* errorOut)
{
    int gone = -1;
    QMetaObject::invokeMethod(
        m_worker,
        [this, &gone, &cutoffUtc, errorOut] { gone = m_worker->DeleteOlderThan(cutoffUtc, errorOut); },
        Qt::BlockingQueuedConnection);
    return gone;
}
