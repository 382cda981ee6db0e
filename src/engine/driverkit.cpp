#include "engine/driverkit.h"

#include "base/text8bit.h"

#include <QString>

QByteArray XmlEscaped(const QByteArray& value)
{
    QByteArray out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

qsizetype IndexOfIgnoringCase(const QByteArray& haystack, const QByteArray& needle, qsizetype from)
{
    return haystack.toLower().indexOf(needle.toLower(), from);
}

QByteArray CutAfterIgnoringCase(const QByteArray& text, const QByteArray& closingTag)
{
    const qsizetype at = IndexOfIgnoringCase(text, closingTag);
    return at < 0 ? text : text.left(at + closingTag.size());
}

QByteArray AmountText(double amount) { return QByteArray::number(amount, 'f', 2); }

QByteArray CodePageField(const QByteArray& utf8, int width) { return toCodePage(QString::fromUtf8(utf8).left(width)); }
