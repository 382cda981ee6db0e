#include "gateway/hotspotquery.h"

#include "base/text8bit.h"

#include <QLocale>
#include <cmath>
#include <stdexcept>

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "%" and two hex digits give that byte, "+" a space; any other "%" stays as it is. (Qt's
// fromPercentEncoding turns "%" before non-hex characters into arbitrary bytes: "50%off" would lose
// its text.)
QByteArray percentDecoded(const QByteArray& raw)
{
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '+') {
            out += ' ';
            continue;
        }
        const int high = c == '%' && i + 2 < raw.size() ? hexDigit(raw[i + 1]) : -1;
        const int low = high >= 0 ? hexDigit(raw[i + 2]) : -1;
        if (low < 0) {
            out += c;
            continue;
        }
        out += char(high * 16 + low);
        i += 2;
    }
    return out;
}

} // namespace

QList<QByteArray> PrepareQuery(const QByteArray& rawQuery)
{
    QByteArray decoded = percentDecoded(rawQuery);
    if (isWellFormedUtf8(decoded))
        decoded = utf8ToCodePage(decoded);
    decoded.replace('&', '\n');
    decoded.replace("\r\n", "\n");
    decoded.replace('\r', '\n');
    QList<QByteArray> lines = decoded.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QByteArray ParamName(const QByteArray& line)
{
    const qsizetype eq = line.indexOf('=');
    return eq < 0 ? line : line.left(eq);
}

QByteArray ParamValue(const QByteArray& line)
{
    const qsizetype eq = line.indexOf('=');
    return eq < 0 ? line : line.mid(eq + 1);
}

bool ParamFlag(const QByteArray& line)
{
    return ParamValue(line) != "0";
}

bool IsInteger(const QByteArray& text)
{
    if (text.isEmpty() || text.front() == ' ' || text.back() == ' ')
        return false;
    bool ok = false;
    text.toInt(&ok, 10);
    return ok;
}

qint32 ParamInt(const QByteArray& line)
{
    const QByteArray value = ParamValue(line);
    if (!IsInteger(value))
        throw std::runtime_error("'" + value.toStdString() + "' is not a valid integer value");
    return value.toInt();
}

bool KeyMatches(const QByteArray& line, const QByteArray& key)
{
    // Asked for every key of every parameter: a view of the name, not a copy of it.
    const qsizetype eq = line.indexOf('=');
    const QByteArrayView name = eq < 0 ? QByteArrayView(line) : QByteArrayView(line).first(eq);
    return name.contains(key);
}

void MatchParameters(const QList<QByteArray>& lines, const QList<QByteArray>& keys,
                     const std::function<void(int, const QByteArray&)>& onMatch)
{
    for (const QByteArray& line : lines)
        for (int k = 0; k < keys.size(); ++k)
            if (KeyMatches(line, keys[k]))
                onMatch(k, line);
}

TAmount ParseAmount(const QByteArray& text, std::optional<TAmount> maxAmount)
{
    // Refused before any reading, so a flood of huge amounts costs no more than short ones; only the
    // start is echoed ("..." marks the cut) so the answer does not send the flood back.
    if (text.size() > kMaxAmountLength)
        throw std::runtime_error("'" + text.left(kMaxAmountLength).toStdString() +
                                 "...' is not a valid floating point value");
    QString normal = QString::fromLatin1(text);
    const QString hostPoint = QLocale::system().decimalPoint();
    if (hostPoint != QStringLiteral("."))
        normal.replace(hostPoint, QStringLiteral("."));
    const TAmountReading read = ReadAmount(normal);
    const std::string quoted = "'" + text.toStdString() + "'";
    switch (read.kind) {
    case TAmountReading::Read: break;
    case TAmountReading::NotDecimal:
        throw std::runtime_error(quoted + " is not a valid floating point value");
    // A negative amount would reach the PMS as a credit to the room.
    case TAmountReading::Negative: throw std::runtime_error(quoted + " is a negative amount");
    case TAmountReading::TooLarge: throw std::runtime_error(quoted + " is too large an amount");
    }
    if (maxAmount && read.amount > *maxAmount)
        throw std::runtime_error(quoted + " is more than the highest amount allowed, " +
                                 maxAmount->Text().toStdString());
    return read.amount;
}
