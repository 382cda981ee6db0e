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
class TJournalCheckpointer {
public:
    // About three pages a row: the WAL is moved at about a third of SQLite's own limit of 1000 pages.
    static constexpr int kRowsPerCheckpoint = 100;

    explicit TJournalCheckpointer(const QString& path);
    ~TJournalCheckpointer();
    TJournalCheckpointer(const TJournalCheckpointer&) = delete;
    TJournalCheckpointer& operator=(const TJournalCheckpointer&) = delete;

    void RowsWritten();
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
