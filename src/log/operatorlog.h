#pragma once
#include <QAbstractListModel>
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class TLogFileWriter;

// The operator log: the lines the window shows and data/PMSLog.txt holds.
// Lines are 8-bit texts (the host code page). The file always mirrors the lines that were saved:
// entries are appended, and the file is rewritten (atomically) only when the log is trimmed or cleared.
// The file is written on a thread of its own (TLogFileWriter), in order: a guest's answer never waits
// for the disk. Saved lines are handed to the writer when the event loop is about to wait (after the
// answers of its round are out; waking the writer at each entry cost a context switch on the request
// path), at once without an event loop or when 64 KiB are waiting. waitUntilWritten() returns once
// everything logged so far is in the file.
class TOperatorLog : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kTrimAbove = 5000;
    static constexpr int kTrimTo = 4000;
    static constexpr int kHandOverBytes = 64 * 1024;

    explicit TOperatorLog(QObject* parent = nullptr);
    // Writes what is still on its way to the file.
    ~TOperatorLog() override;

    // The log file; an existing file is loaded so the log continues across runs.
    void setFile(const QString& path);
    QString filePath() const { return m_path; }

    // Also write every line to stderr (the daemon does). With a file the echo is handed to the file's
    // writer like the file's lines (up to its gathering delay late, one write per gathering), without
    // one it is written at once.
    void setEchoToStderr(bool on);

    // Detail logging switch (the window's Log check box); off at every start.
    bool LogEnabled() const { return m_logEnabled; }
    void setLogEnabled(bool on) { m_logEnabled = on; }

    // Timestamped entry plus an empty line; trims and saves. Never throws.
    void AddToLog(const QByteArray& text);
    void AddToLog(const QString& text);
    // One raw line, no stamp, no save (reaches the file with the next entry). Callers check LogEnabled.
    void AddLogLine(const QByteArray& text);
    void AddLogLine(const QString& text);
    // Empties the log and the file.
    void Clear();
    // Returns once the file holds everything saved so far (tests, and before the file is read back).
    void waitUntilWritten();

    const QList<QByteArray>& lines() const { return m_lines; }
    // How many lines have left the head of the list in this run (trimmed or cleared): line i of lines()
    // is line number droppedLines() + i + 1 of the run, so a reader that polls can ask for what is new.
    qint64 droppedLines() const { return m_droppedLines; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void append(const QByteArray& line, bool entry = false);
    void trim();
    void save();
    void echo(const QByteArray& line, bool entry);
    void handOver();
    QByteArray stamp();

    QList<QByteArray> m_lines;
    QString m_path;
    qint64 m_droppedLines = 0;
    int m_savedLines = 0;  // lines[0..m_savedLines) are saved; -1: the whole list must replace the file
    QByteArray m_unhanded; // saved lines not yet handed to the writer
    std::optional<QList<QByteArray>> m_unhandedWhole; // after a trim or clear: replaces the file
    std::unique_ptr<TLogFileWriter> m_writer;         // while a file is set
    bool m_handOverWhenIdle = false;                  // an event loop runs on this thread
    int m_echoTo = -1;
    QByteArray m_unhandedEcho; // echoed lines not yet handed to the writer
    bool m_logEnabled = false;
    // The date text is kept for its day.
    QDate m_stampDate;
    QByteArray m_stampDateText;
};
