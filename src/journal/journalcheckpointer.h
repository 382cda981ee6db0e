#pragma once
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>
#include <atomic>

class TCheckpointWorker;

// Moves the journal's WAL into its database file on a thread of its own. A checkpoint waits for the
// disk twice; inside a commit on the main thread it held up the guest whose row crossed the WAL's limit
// by milliseconds. RowsWritten() counts rows: every kRowsPerCheckpoint rows, and a second after the last
// ones, it wakes the thread (one queued call, not one per row). Nothing runs while no rows are written.
// The thread runs at idle priority: a checkpoint can always wait, and on a machine whose cores are all
// busy the writer's own checkpoints (at 10,000 pages) are the backstop.
class TJournalCheckpointer {
public:
    // A checkpoint copies each page once however often commits rewrote it and waits for the disk twice:
    // rarer ones cost less per row. A commit of one row adds about three WAL pages, a batch far fewer per
    // row: the WAL stays under about 1.5 MB.
    static constexpr int kRowsPerCheckpoint = 500;

    explicit TJournalCheckpointer(const QString& path);
    ~TJournalCheckpointer();
    TJournalCheckpointer(const TJournalCheckpointer&) = delete;
    TJournalCheckpointer& operator=(const TJournalCheckpointer&) = delete;

    void RowsWritten(int rows);
    // Checkpoints that ran to the end (for tests).
    int Checkpoints() const;

private:
    QThread m_thread;
    TCheckpointWorker* m_worker;
    int m_rows = 0;
};

class TCheckpointWorker : public QObject {
    Q_OBJECT
public:
    explicit TCheckpointWorker(const QString& path) : m_path(path) {}

    std::atomic<bool> rowsWaiting{false};
    std::atomic<int> checkpoints{0};

    void Open();
    void Close();
    // Runs a checkpoint within delayMs (sooner if one was already due sooner).
    void Schedule(int delayMs);

private:
    void Run();

    QString m_path;
    QString m_connection;
    QTimer* m_timer = nullptr;
};
