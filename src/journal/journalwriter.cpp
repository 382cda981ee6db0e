#include "journal/journalwriter.h"

#include "base/text8bit.h"
#include "base/timing.h"
#include "journal/journalcheckpointer.h"
#include "journal/postingjournal.h"

#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

QString NextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("roomgate-journal-writer-%1").arg(++counter);
}

QString KindText(TRequestRecord::TKind kind)
{
    switch (kind) {
    case TRequestRecord::Payment: return QStringLiteral("payment");
    case TRequestRecord::LateAnswer: return QStringLiteral("late-answer");
    case TRequestRecord::Verify: break;
    }
    return QStringLiteral("verify");
}

// Rows about money: written at once and synced.
bool IsMoneyRow(const TRequestRecord& r)
{
    return r.kind == TRequestRecord::Payment || r.kind == TRequestRecord::LateAnswer;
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

void BindRow(QSqlQuery& q, const TRequestRecord& r, const QVariant& linkedId)
{
    q.addBindValue(r.finished.toUTC().toString(Qt::ISODateWithMs));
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
    q.addBindValue(linkedId);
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
    if (m_entries.size() >= kMaxRows) {
        ++m_state.lost;
        return std::nullopt;
    }
    m_entries.append({++m_nextId, record, false});
    return m_nextId;
}

QList<TJournalQueue::TEntry> TJournalQueue::Snapshot() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

void TJournalQueue::Written(qint64 lastId)
{
    QMutexLocker lock(&m_mutex);
    qsizetype n = 0;
    while (n < m_entries.size() && m_entries[n].id <= lastId)
        ++n;
    m_entries.remove(0, n);
}

int TJournalQueue::Failed(const QList<TEntry>& entries, const QString& error)
{
    QMutexLocker lock(&m_mutex);
    m_state.failing = true;
    m_state.lastError = error;
    int fresh = 0;
    for (TEntry& e : m_entries)
        if (!e.failedOnce && e.id <= entries.last().id) {
            e.failedOnce = true;
            ++fresh;
        }
    m_state.notWritten += fresh;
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
    s.queued = m_entries.size();
    return s;
}

bool TJournalQueue::Empty() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.isEmpty();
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
    db.open();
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
    const QList<TJournalQueue::TEntry> batch = m_queue.Snapshot();
    if (batch.isEmpty())
        return true;
    QString error;
    if (!WriteBatch(batch, error)) {
        m_queue.Failed(batch, error);
        if (!m_failing) {
            m_failing = true;
            m_writtenWhileFailing = 0;
            emit failing(error, m_queue.State().queued);
        }
        m_timer->start(timings().journalRetryMs);
        return false;
    }
    m_queue.Written(batch.last().id);
    for (qsizetype i = 0; i < batch.size(); ++i)
        m_checkpointer->RowsWritten();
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
    if (!Exec(db, QStringLiteral("BEGIN IMMEDIATE"), error))
        return false;
    QSqlQuery q(db);
    bool ok = q.prepare(QStringLiteral(
        "INSERT INTO journal (time_utc, time_local, kind, interface_code, interface_name, mac, "
        "room, amount, sequence, status, pms_text, result, latency_ms, test, linked_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    QHash<quint64, qint64> paymentRows = m_paymentRows; // kept only once the batch is committed
    for (qsizetype i = 0; ok && i < batch.size(); ++i) {
        const TRequestRecord& r = batch[i].record;
        const auto linked = paymentRows.constFind(r.answersRequest);
        BindRow(q, r, r.answersRequest != 0 && linked != paymentRows.cend() ? QVariant(*linked) : QVariant());
        ok = q.exec();
        if (ok && r.kind == TRequestRecord::Payment && r.result == TRequestRecord::Timeout &&
            r.engineRequest != 0) {
            // A late answer comes before the next request starts: the newest few are all it can name.
            if (paymentRows.size() >= kPaymentRowsKept)
                paymentRows.clear();
            paymentRows.insert(r.engineRequest, q.lastInsertId().toLongLong());
        }
    }
    if (!ok)
        error = q.lastError().text();
    q.finish();
    if (ok && Exec(db, QStringLiteral("COMMIT"), error)) {
        m_paymentRows = std::move(paymentRows);
        return true;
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
