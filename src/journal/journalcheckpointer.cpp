/*
 * Runs SQLite's WAL checkpoints over a connection that is opened, used and closed on the worker's
 * thread. RowsWritten() turns row counts into queued Schedule() calls, whose single-shot timer
 * fires Run(). The caller and that thread share the worker's two atomics, while m_rows stays with
 * the caller.
 */
#include "journal/journalcheckpointer.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace {
// The last rows of a burst are moved this long after it.
constexpr int kAfterBurstMs = 1000;

QString NextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("roomgate-journal-checkpoint-%1").arg(++counter);
}
} // namespace

TJournalCheckpointer::TJournalCheckpointer(const QString& path) : m_worker(new TCheckpointWorker(path))
{
    m_thread.setObjectName(QStringLiteral("journal checkpoint"));
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start(QThread::IdlePriority);
    // Blocks until the timer exists, since Schedule() uses it unchecked; timer and connection must
    // be made on the thread that uses them.
    QMetaObject::invokeMethod(m_worker, &TCheckpointWorker::Open, Qt::BlockingQueuedConnection);
}

TJournalCheckpointer::~TJournalCheckpointer()
{
    // Must come before quit(): the blocking call returns only if the thread's event loop still
    // runs.
    QMetaObject::invokeMethod(m_worker, &TCheckpointWorker::Close, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void TJournalCheckpointer::RowsWritten(int rows)
{
    int delayMs = -1;
    m_rows += rows;
    // With 480 rows counted, a batch of 30 makes 510: the count restarts at 0 and a checkpoint is
    // asked for at once.
    if (m_rows >= kRowsPerCheckpoint) {
        m_rows = 0;
        delayMs = 0;
    } else if (!m_worker->rowsWaiting.exchange(true)) {
        delayMs = kAfterBurstMs;
    }
    if (delayMs >= 0)
        QMetaObject::invokeMethod(
            m_worker, [worker = m_worker, delayMs] { worker->Schedule(delayMs); }, Qt::QueuedConnection);
}

int TJournalCheckpointer::Checkpoints() const
{
    return m_worker->checkpoints.load();
}

void TCheckpointWorker::Open()
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &TCheckpointWorker::Run);
    m_connection = NextConnectionName();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    db.open();
}

void TCheckpointWorker::Close()
{
    m_timer->stop();
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

void TCheckpointWorker::Schedule(int delayMs)
{
    // A due time only moves earlier: with 700 ms left, a request for 1000 changes nothing and one
    // for 0 restarts the timer.
    if (!m_timer->isActive() || m_timer->remainingTime() > delayMs)
        m_timer->start(delayMs);
}

void TCheckpointWorker::Run()
{
    // Cleared first: a row written while the checkpoint runs asks for the next one.
    rowsWaiting.store(false);
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isOpen())
        return;
    QSqlQuery q(db);
    // PASSIVE never waits for the writer or a reader; what it leaves is moved next time.
    if (q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")) && q.next() && q.value(0).toInt() == 0)
        checkpoints.fetch_add(1);
}
