#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class QFile;

// Writes the operator log's file on a thread of its own, in the order the log hands things over.
// Appends go to a descriptor held open for appending, one write for all the lines waiting; a replace
// (trim or clear) rewrites the file atomically and waits for the disk, which took milliseconds on the
// main thread while a guest waited for an answer. What could not be written (a missing folder, a full
// disk) is kept and tried again with the next hand-over, as the whole file once a replace failed.
// Woken by the first hand-over, the writer gathers what arrives for timings().logWriteDelayMs before it
// writes: every verify logs, and waking this thread once per verify cost the main thread a futex wake and
// a context switch each time. waitUntilWritten() and the destructor cut the gathering short.
// The lines echoed to a descriptor (the daemon's stderr, a journald stream under systemd) are gathered the
// same way and go out in one write per gathering, before the file's.
class TLogFileWriter {
public:
    explicit TLogFileWriter(const QString& path);
    // Writes everything handed over before it returns.
    ~TLogFileWriter();
    TLogFileWriter(const TLogFileWriter&) = delete;
    TLogFileWriter& operator=(const TLogFileWriter&) = delete;

    // Whole lines, each with its line end.
    void append(QByteArray lines);
    // The file becomes exactly these lines (each gets its line end).
    void replace(QList<QByteArray> lines);
    // Lines for the descriptor, as they are to appear there.
    void echo(int descriptor, QByteArray lines);
    // Returns once everything handed over so far has been tried.
    void waitUntilWritten();

    // All of bytes to the descriptor, however many writes the kernel needs; false when it failed.
    static bool writeWhole(int descriptor, QByteArrayView bytes);

private:
    struct TWork {
        bool replace = false;
        QByteArray bytes;        // an append
        QList<QByteArray> lines; // a replace
        QByteArray echo;         // an echo
        int echoTo = -1;
    };

    void hand(TWork work);
    void run();
    void write(std::deque<TWork>& batch, QFile& file);
    static void writeEchoes(const std::deque<TWork>& batch);
    bool rewrite(const QByteArray& whole, QFile& file);

    const QString m_path;
    const std::chrono::milliseconds m_delay; // of the gathering
    std::mutex m_mutex;
    std::condition_variable m_workWaiting;
    std::condition_variable m_allTried;
    std::deque<TWork> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    bool m_flushWanted = false; // waitUntilWritten is waiting: no gathering
    // Writer thread only: bytes not yet in the file; the whole file when m_unwrittenIsWhole.
    QByteArray m_unwritten;
    bool m_unwrittenIsWhole = false;
    std::thread m_thread; // last: starts once the members above exist
};
