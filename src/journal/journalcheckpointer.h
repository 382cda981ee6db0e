#pragma once
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>

class TCheckpointWorker;

// Moves the journal's WAL into its database file on a thread of its own. A checkpoint waits for the disk
// twice; on the main thread it would hold up whichever guest's request committed the row that crossed
// the WAL's limit. Rows() tells it of new rows: the first after a checkpoint wakes the thread, the rest
// cost an atomic flag. Nothing runs while no rows are written.
class TJournalCheckpointer
{
  public:
    explicit TJournalCheckpointer(const QString& path);
    ~TJournalCheckpointer();
    TJournalCheckpointer(const TJournalCheckpointer&) = delete;
    TJournalCheckpointer& operator=(const TJournalCheckpointer&) = delete;

    void RowsWritten();
    // How many checkpoints have run (for tests).
    int Checkpoints() const;

  private:
    QThread m_thread;
    TCheckpointWorker* m_worker;
};

class TCheckpointWorker : public QObject
{
    Q_OBJECT
  public:
    explicit TCheckpointWorker(const QString& path) : m_path(path) {}

    std::atomic<bool> dirty{false};
    std::atomic<int> checkpoints{0};

  public slots:
    void Open();
    void Close();
    void Schedule(int delayMs);

  private:
    void Run();

    QString m_path;
    QString m_connection;
    bool m_scheduled = false;
};
