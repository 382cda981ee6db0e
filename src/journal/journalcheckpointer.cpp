#include "journal/journalcheckpointer.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QVariant>

namespace
{
// Rows gather for this long before they are moved, so a burst of requests costs one checkpoint.
constexpr int kGatherMs = 1000;
// A checkpoint that could not catch up with the writer is tried again this soon.
constexpr int kCatchUpMs = 20;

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
    m_thread.start(QThread::LowPriority);
    QMetaObject::invokeMethod(m_worker, &TCheckpointWorker::Open, Qt::BlockingQueuedConnection);
}

TJournalCheckpointer::~TJournalCheckpointer()
{
    QMetaObject::invokeMethod(m_worker, &TCheckpointWorker::Close, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void TJournalCheckpointer::RowsWritten()
{
    if (!m_worker->dirty.exchange(true))
        QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->Schedule(kGatherMs); }, Qt::QueuedConnection);
}

int TJournalCheckpointer::Checkpoints() const
{
    return m_worker->checkpoints.load();
}

void TCheckpointWorker::Open()
{
    m_connection = NextConnectionName();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    db.open();
}

void TCheckpointWorker::Close()
{
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

void TCheckpointWorker::Schedule(int delayMs)
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(delayMs, this, &TCheckpointWorker::Run);
}

void TCheckpointWorker::Run()
{
    m_scheduled = false;
    // Cleared first: a row written while the checkpoint runs asks for the next one.
    dirty.store(false);
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.isOpen())
        return;
    QSqlQuery q(db);
    // PASSIVE never waits for the writer or a reader; what it leaves is moved next time.
    if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")) || !q.next())
        return;
    checkpoints.fetch_add(1);
    const int walFrames = q.value(1).toInt();
    const int moved = q.value(2).toInt();
    if (moved < walFrames && !dirty.exchange(true))
        Schedule(kCatchUpMs);
}
