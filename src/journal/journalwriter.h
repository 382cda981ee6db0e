#pragma once
#include "gateway/requestrecord.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>

class TJournalCheckpointer;

// What the writer can say of itself at any moment, from any thread.
struct TJournalWriterState {
    bool failing = false;  // the last write attempt failed; the rows wait in memory
    qint64 queued = 0;     // rows not yet written
    qint64 notWritten = 0; // rows a write attempt failed for (each counted once)
    qint64 lost = 0;       // rows dropped because the queue was full
    QString lastError;     // why the last failed attempt failed
};

// The rows waiting to be written, shared by the main thread (which adds) and the writer's thread.
class TJournalQueue {
public:
    // Beyond this many waiting rows (a disk that stays full for days) new rows are dropped and counted.
    static constexpr int kMaxRows = 200000;

    struct TEntry {
        qint64 id = 0;
        TRequestRecord record;
        bool failedOnce = false;
    };

    // The row's id; nullopt when the queue is full and the row was dropped.
    std::optional<qint64> Add(const TRequestRecord& record);
    // The writer takes the waiting rows: rows added meanwhile start a new list, so the request thread
    // never copies what is being written. They still count as queued until Written or Failed.
    QList<TEntry> Take();
    // That many taken rows were written.
    void Written(qsizetype count);
    // A write of these taken rows failed: they go back in front; returns how many had not failed before.
    int Failed(QList<TEntry> entries, const QString& error);
    void Recovered();
    TJournalWriterState State() const;
    bool Empty() const;

private:
    mutable QMutex m_mutex;
    QList<TEntry> m_entries;
    qsizetype m_taken = 0; // taken by the writer, not yet written
    qint64 m_nextId = 0;
    TJournalWriterState m_state;
};

// Writes the journal's rows on the thread of TJournalWriter with a connection of its own, so the main
// thread never waits for the disk or for another process's lock. Rows are written in batches, each in
// one transaction: a payment at once and synced to the disk, verifies within kBatchMs of the first one
// waiting. A batch that cannot be written stays queued and is tried again after a while.
class TJournalWriterWorker : public QObject {
    Q_OBJECT
public:
    // Verify rows wait at most this long, so a killed gateway loses at most this span of rows.
    static constexpr int kBatchMs = 50;
    // SQLite's wait for another writer's lock; then the batch is tried again later, not held up here.
    static constexpr int kBusyTimeoutMs = 50;
    // A batch yields the core after this many rows (a few hundred microseconds of work).
    static constexpr int kRowsPerSlice = 16;

    TJournalWriterWorker(const QString& path, TJournalQueue& queue);
    ~TJournalWriterWorker() override;

    std::atomic<bool> wakeRequested{false};

    void Open();
    void Close();
    // Writes within delayMs (sooner if a write was already due sooner).
    void Schedule(int delayMs);
    // Tries to write everything queued now; returns whether nothing is left.
    bool WriteNow();
    // Deletes rows older than cutoffUtc; -1 when it failed (errorOut says why).
    int DeleteOlderThan(const QString& cutoffUtc, QString* errorOut);

signals:
    void written(qint64 lastId);
    void failing(const QString& error, qint64 queued);
    void recovered(qint64 written);

private:
    bool WriteBatch(const QList<TJournalQueue::TEntry>& batch, QString& error);
    bool SetSync(bool full, QString& error);

    QString m_path;
    TJournalQueue& m_queue;
    QString m_connection;
    QTimer* m_timer = nullptr;
    std::unique_ptr<TJournalCheckpointer> m_checkpointer;
    std::optional<bool> m_fullSync;
    // The journal ids of the timed-out payments written, by the engine's request number, for the late
    // answers that name them.
    static constexpr qsizetype kPaymentRowsKept = 64;
    QHash<quint64, qint64> m_paymentRows;
    bool m_failing = false;
    qint64 m_writtenWhileFailing = 0;
};

// The writer's thread and the queue it drains; lives on (and is called from) the main thread.
class TJournalWriter : public QObject {
    Q_OBJECT
public:
    explicit TJournalWriter(const QString& path, QObject* parent = nullptr);
    ~TJournalWriter() override;

    // Queues the row; nullopt when it was dropped (the queue is full).
    std::optional<qint64> Add(const TRequestRecord& record);
    // Blocks until one attempt to write all queued rows has been made; returns whether none is left.
    bool Flush();
    int DeleteOlderThan(const QString& cutoffUtc, QString* errorOut);
    TJournalWriterState State() const { return m_queue.State(); }
    TJournalWriterWorker* worker() const { return m_worker; }

private:
    TJournalQueue m_queue;
    QThread m_thread;
    TJournalWriterWorker* m_worker;
};
