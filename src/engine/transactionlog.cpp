/*
 * Keeps a running number in the first line of a text file and carries the other lines along. Load
 * fills the line list and the number from disk; Advance works out the next number and hands it to
 * Store, which updates both and has Save rewrite the whole file from the list. Load has to come
 * first: until then the list is empty, and a Store would replace an existing file with the number
 * alone.
 */
#include "engine/transactionlog.h"

#include <QFile>
#include <QSaveFile>

#include <limits>
#include <stdexcept>

namespace {

QList<QByteArray> splitLines(const QByteArray& content)
{
    // "1\r\n" splits into "1\r" and an empty tail; dropping the tail and the CR leaves the single
    // line "1". Empty content gives an empty list.
    QList<QByteArray> lines = content.split('\n');
    // A final line end ends the last line; it does not start an empty one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// The smallest result that wraps to 1.
qint64 wrapBound(TSequenceWrap rule)
{
    switch (rule) {
    case TSequenceWrap::From9999: return 9999;
    case TSequenceWrap::From10000: return 10000;
    case TSequenceWrap::From255: return 255;
    case TSequenceWrap::None: break;
    }
    // Past the largest number "no wrap" wraps too: going negative would break every protocol.
    return qint64(std::numeric_limits<qint32>::max()) + 1;
}

} // namespace

TTransactionLog::TTransactionLog(const QString& filePath) : m_path(filePath) {}

void TTransactionLog::Load()
{
    QFile file(m_path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("Cannot open file \"%1\". %2").arg(m_path, file.errorString()));
        FTransactionLog = splitLines(file.readAll());
    } else {
        FTransactionLog = {QByteArrayLiteral("1")};
        Save();
    }
    // An empty file yields an empty text here, which fails the conversion and throws; only an
    // absent file starts at 1.
    const QByteArray first = FTransactionLog.value(0).trimmed();
    bool ok = false;
    const qint32 value = first.toInt(&ok, 10);
    if (!ok)
        fail(QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(first)));
    FSequence = value;
}

qint32 TTransactionLog::NextSequence(qint32 current, TSequenceWrap rule)
{
    // Adding in 64 bits keeps 2147483647 + 1 from overflowing; it meets the bound of None and
    // becomes 1. Under From255, 254 is followed by 1, so 255 is not handed out.
    const qint64 next = qint64(current) + 1;
    return next >= wrapBound(rule) ? 1 : qint32(next);
}

qint32 TTransactionLog::Advance(TSequenceWrap rule)
{
    Store(NextSequence(FSequence, rule));
    return FSequence;
}

void TTransactionLog::Store(qint32 value)
{
    FSequence = value;
    const QByteArray text = QByteArray::number(value);
    if (FTransactionLog.isEmpty())
        FTransactionLog.append(text);
    else
        FTransactionLog[0] = text;
    Save();
}

void TTransactionLog::Save() const
{
    // Each line gets CR LF, whichever line end it was read with.
    QByteArray content;
    for (const QByteArray& line : FTransactionLog)
        content += line + "\r\n";
    // The old file is replaced only by commit(), so a failed open or short write leaves it as it
    // was.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        fail(QStringLiteral("Cannot create file \"%1\". %2").arg(m_path, file.errorString()));
}
