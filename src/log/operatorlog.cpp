/*
 * Keeps a bounded list of 8-bit log lines as a Qt list model and mirrors it to a file through a
 * writer object. An entry is stamped, appended to the list, trimmed and then saved, and this order
 * matters because trimming decides how the save is done. Saving only gathers lines; handOver()
 * passes them on when the event loop is about to block, when enough bytes wait, or at once if no
 * loop was found. m_savedLines ties list and file together: lines below it are already gathered,
 * and -1 asks for a whole rewrite.
 */
#include "log/operatorlog.h"

#include "base/clock.h"
#include "base/text8bit.h"
#include "log/logfilewriter.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QLocale>
#include <unistd.h>
#include <utility>

namespace {
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

// Good for 0 to 99 only: 7 gives "07", while 100 would give a character past '9'.
void putTwoDigits(QByteArray& out, int value)
{
    out += char('0' + value / 10);
    out += char('0' + value % 10);
}
} // namespace

TOperatorLog::TOperatorLog(QObject* parent) : QAbstractListModel(parent) {}

TOperatorLog::~TOperatorLog()
{
    handOver();
}

QByteArray TOperatorLog::stamp()
{
    const QDateTime local = TClock::now();
    const QDate date = local.date();
    // The locale's date text is made once per day and reused, so an entry costs only the six time
    // digits.
    if (date != m_stampDate) {
        m_stampDate = date;
        m_stampDateText = toCodePage(QLocale::system().toString(date, QLocale::ShortFormat));
    }
    const QTime time = local.time();
    QByteArray text = m_stampDateText;
    text += ' ';
    putTwoDigits(text, time.hour());
    text += ':';
    putTwoDigits(text, time.minute());
    text += ':';
    putTwoDigits(text, time.second());
    return text;
}

void TOperatorLog::setFile(const QString& path)
{
    beginResetModel();
    // Has to come before the writer is reset, because without a writer handOver() returns at once
    // and the buffers cleared below would be lost.
    handOver();
    m_writer.reset(); // everything for the previous file is written before this one is read
    m_unhanded.clear();
    m_unhandedWhole.reset();
    m_path = path;
    // The lines of the previous file count as dropped, so the run's line numbers go on rising
    // across a change of file.
    m_droppedLines += m_lines.size();
    m_lines.clear();
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        QByteArray all = f.readAll();
        // One final line end is taken off so that split() adds no extra line: "a\r\n\r\n" becomes
        // "a\n" and gives "a" and an empty line.
        all.replace("\r\n", "\n");
        if (all.endsWith('\n'))
            all.chop(1);
        // A file holding just one line end is one empty line, while a file of zero bytes leaves
        // the list empty.
        if (!all.isEmpty() || f.size() > 0)
            m_lines = all.split('\n');
    }
    // Loaded lines are in the file already, so the next save starts behind them.
    m_savedLines = int(m_lines.size());
    if (!path.isEmpty())
        m_writer = std::make_unique<TLogFileWriter>(path);
    endResetModel();
    // Connected once only; after a later setFile() the same connection serves the new writer.
    if (!m_handOverWhenIdle && m_writer) {
        if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance(thread())) {
            connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, &TOperatorLog::handOver);
            m_handOverWhenIdle = true;
        }
    }
}

void TOperatorLog::setEchoToStderr(bool on)
{
    m_echoTo = on ? STDERR_FILENO : -1;
}

void TOperatorLog::waitUntilWritten()
{
    handOver();
    if (m_writer)
        m_writer->waitUntilWritten();
}

void TOperatorLog::AddToLog(const QByteArray& text)
{
    try {
        append("[" + stamp() + "]  " + text, true);
        // Before save(), which has to see the -1 that a trim sets.
        trim();
        save();
    } catch (...) {
        // Logging never raises.
    }
}

void TOperatorLog::AddToLog(const QString& text)
{
    AddToLog(toCodePage(text));
}

void TOperatorLog::AddLogLine(const QByteArray& text)
{
    try {
        append(text);
    } catch (...) {
    }
}

void TOperatorLog::AddLogLine(const QString& text)
{
    AddLogLine(toCodePage(text));
}

void TOperatorLog::Clear()
{
    beginResetModel();
    m_droppedLines += m_lines.size();
    m_lines.clear();
    m_savedLines = -1;
    endResetModel();
    save();
}

// An entry is its line and an empty line after it.
void TOperatorLog::append(const QByteArray& line, bool entry)
{
    const int row = int(m_lines.size());
    // The last row is inclusive: an entry takes row and row + 1.
    beginInsertRows(QModelIndex(), row, entry ? row + 1 : row);
    m_lines.append(line);
    if (entry)
        m_lines.append(QByteArray());
    endInsertRows();
    if (m_echoTo >= 0)
        echo(line, entry);
}

void TOperatorLog::echo(const QByteArray& line, bool entry)
{
    if (!m_writer) {
        // One write, so the line and its line ends go out together.
        TLogFileWriter::writeWhole(m_echoTo, line + (entry ? "\n\n" : "\n"));
        return;
    }
    m_unhandedEcho += line;
    m_unhandedEcho += entry ? "\n\n" : "\n";
    if (!m_handOverWhenIdle || m_unhandedEcho.size() >= kHandOverBytes)
        handOver();
}

void TOperatorLog::trim()
{
    if (m_lines.size() <= kTrimAbove)
        return;
    const int drop = int(m_lines.size()) - kTrimTo;
    beginRemoveRows(QModelIndex(), 0, drop - 1);
    m_lines.remove(0, drop);
    m_droppedLines += drop;
    endRemoveRows();
    // The file no longer matches the head of the list: rewrite it whole.
    m_savedLines = -1;
}

void TOperatorLog::save()
{
    if (!m_writer)
        return;
    // The whole list already holds the lines waiting in m_unhanded, so these are cleared or they
    // would be written twice.
    if (m_savedLines < 0) {
        m_unhanded.clear();
        m_unhandedWhole = m_lines; // shared, not copied; the writer joins them
    } else {
        for (int i = m_savedLines; i < m_lines.size(); ++i) {
            m_unhanded += m_lines[i];
            m_unhanded += kLineEnd;
        }
    }
    m_savedLines = int(m_lines.size());
    if (!m_handOverWhenIdle || m_unhanded.size() >= kHandOverBytes)
        handOver();
}

// In order: a replace first (appends saved after it are in m_unhanded), then the appends.
// Also runs from the event loop and the destructor: never raises.
void TOperatorLog::handOver()
{
    if (!m_writer)
        return;
    try {
        if (m_unhandedWhole) {
            m_writer->replace(std::move(*m_unhandedWhole));
            // A moved-from optional still counts as filled; without the reset the next call would
            // replace the file again.
            m_unhandedWhole.reset();
        }
        if (!m_unhanded.isEmpty())
            m_writer->append(std::exchange(m_unhanded, QByteArray()));
        if (!m_unhandedEcho.isEmpty())
            m_writer->echo(m_echoTo, std::exchange(m_unhandedEcho, QByteArray()));
    } catch (...) {
    }
}

int TOperatorLog::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant TOperatorLog::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size() || role != Qt::DisplayRole)
        return {};
    return fromCodePage(m_lines[index.row()]);
}
