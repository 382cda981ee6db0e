#include "log/operatorlog.h"

#include "base/clock.h"
#include "base/text8bit.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <cstdio>

namespace {
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

QByteArray Stamp()
{
    const QDateTime now = TClock::now();
    const QString text = QLocale::system().toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                         now.time().toString(QStringLiteral("HH:mm:ss"));
    return toCodePage(text);
}
} // namespace

TOperatorLog::TOperatorLog(QObject* parent) : QAbstractListModel(parent) {}

void TOperatorLog::setFile(const QString& path)
{
    beginResetModel();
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

void TOperatorLog::AddToLog(const QByteArray& text)
{
    try {
        append("[" + Stamp() + "]  " + text);
        append(QByteArray());
        trim();
        save();
    } catch (...) {
        // Logging never raises.
    }
}

void TOperatorLog::AddToLog(const QString& text) { AddToLog(toCodePage(text)); }

void TOperatorLog::AddLogLine(const QByteArray& text)
{
    try {
        append(text);
    } catch (...) {
    }
}

void TOperatorLog::AddLogLine(const QString& text) { AddLogLine(toCodePage(text)); }

void TOperatorLog::Clear()
{
    beginResetModel();
    m_lines.clear();
    m_savedLines = 0;
    endResetModel();
    rewriteFile();
}

void TOperatorLog::append(const QByteArray& line)
{
    const int row = int(m_lines.size());
    beginInsertRows(QModelIndex(), row, row);
    m_lines.append(line);
    endInsertRows();
    if (m_echo) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fputc('\n', stderr);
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
    QFile f(m_path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QByteArray chunk;
    for (int i = m_savedLines; i < m_lines.size(); ++i)
        chunk += m_lines[i] + kLineEnd;
    // One write of whole lines: a crash can cut at most the last line short, never garble earlier ones.
    if (f.write(chunk) == chunk.size() && f.flush())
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
}

int TOperatorLog::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_lines.size()); }

QVariant TOperatorLog::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size() || role != Qt::DisplayRole)
        return {};
    return fromCodePage(m_lines[index.row()]);
}
