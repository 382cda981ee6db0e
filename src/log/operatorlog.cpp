#include "log/operatorlog.h"

#include "base/clock.h"
#include "base/text8bit.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <cstdio>

namespace
{
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

void putTwoDigits(QByteArray& out, int value)
{
    out += char('0' + value / 10);
    out += char('0' + value % 10);
}
} // namespace

TOperatorLog::TOperatorLog(QObject* parent) : QAbstractListModel(parent) {}

QByteArray TOperatorLog::stamp()
{
    const QDateTime local = TClock::now();
    const QDate date = local.date();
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
    m_file.close();
    m_path = path;
    m_lines.clear();
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        QByteArray all = f.readAll();
        all.replace("\r\n", "\n");
        if (all.endsWith('\n'))
            all.chop(1);
        if (!all.isEmpty() || f.size() > 0)
            m_lines = all.split('\n');
    }
    m_savedLines = int(m_lines.size());
    endResetModel();
}

void TOperatorLog::openForAppend()
{
    m_file.close();
    if (m_path.isEmpty())
        return;
    m_file.setFileName(m_path);
    // Unbuffered: each entry reaches the file in the one write below, not when Qt's buffer fills.
    m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

void TOperatorLog::AddToLog(const QByteArray& text)
{
    try {
        append("[" + stamp() + "]  " + text, true);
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
    m_lines.clear();
    m_savedLines = 0;
    endResetModel();
    rewriteFile();
}

// An entry is its line and an empty line after it.
void TOperatorLog::append(const QByteArray& line, bool entry)
{
    const int row = int(m_lines.size());
    beginInsertRows(QModelIndex(), row, entry ? row + 1 : row);
    m_lines.append(line);
    if (entry)
        m_lines.append(QByteArray());
    endInsertRows();
    if (m_echo) {
        // One write: stderr is unbuffered, so the line and its line ends go out together.
        QByteArray echoed;
        echoed.reserve(line.size() + 2);
        echoed += line;
        echoed += entry ? "\n\n" : "\n";
        std::fwrite(echoed.constData(), 1, size_t(echoed.size()), stderr);
    }
}

void TOperatorLog::trim()
{
    if (m_lines.size() <= kTrimAbove)
        return;
    const int drop = int(m_lines.size()) - kTrimTo;
    beginRemoveRows(QModelIndex(), 0, drop - 1);
    m_lines.remove(0, drop);
    endRemoveRows();
    // The file no longer matches the head of the list: rewrite it whole.
    m_savedLines = -1;
}

void TOperatorLog::save()
{
    if (m_path.isEmpty())
        return;
    if (m_savedLines < 0)
        rewriteFile();
    else
        appendUnsavedToFile();
}

void TOperatorLog::appendUnsavedToFile()
{
    if (!m_file.isOpen())
        openForAppend(); // at the first entry, or again when the folder was missing
    if (!m_file.isOpen())
        return;
    QByteArray chunk;
    for (int i = m_savedLines; i < m_lines.size(); ++i) {
        chunk += m_lines[i];
        chunk += kLineEnd;
    }
    // One write of whole lines: a crash can cut at most the last line short, never garble earlier ones.
    if (m_file.write(chunk) == chunk.size())
        m_savedLines = int(m_lines.size());
}

void TOperatorLog::rewriteFile()
{
    if (m_path.isEmpty())
        return;
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        return;
    QByteArray all;
    for (const QByteArray& line : m_lines)
        all += line + kLineEnd;
    f.write(all);
    if (f.commit())
        m_savedLines = int(m_lines.size());
    // The kept descriptor still points at the replaced file.
    openForAppend();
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
