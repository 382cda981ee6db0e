/*
 * Converts text between Windows-1252 bytes, UTF-16 and UTF-8. Both directions of the code page
 * share one table of 32 entries: decoding indexes it by byte, encoding searches it for the
 * character. Text of unknown origin first passes the UTF-8 check, whose result alone picks the
 * decoder. No state is kept between calls.
 */
#include "base/text8bit.h"

#include <QList>

#include <algorithm>

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. Zero marks the five undefined bytes,
// which map to the C1 control of the same value.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,      // 88..8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178, // 98..9F
};

char16_t unicodeOfByte(uchar byte)
{
    if (byte < 0x80 || byte > 0x9F)
        return byte;
    const char16_t mapped = kHighControls[byte - 0x80];
    return mapped != 0 ? mapped : char16_t(byte);
}

// The byte for a code point, or -1 when the code page has none.
int byteOfCodePoint(char32_t cp)
{
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return int(cp);
    // A zero entry stands for its own position, so U+0081 gives 0x81, while U+0080, whose slot
    // holds the euro sign, is not found and gives -1.
    for (int i = 0; i < 32; ++i) {
        const char16_t mapped = kHighControls[i];
        if (mapped == 0 ? cp == char32_t(0x80 + i) : cp == mapped)
            return 0x80 + i;
    }
    return -1;
}

// Length of a well-formed UTF-8 sequence starting at p (at most n bytes available); 0 when malformed.
int utf8SequenceLength(const uchar* p, qsizetype n)
{
    // Read before any length check, so n must be at least 1.
    const uchar lead = p[0];
    if (lead < 0x80)
        return 1;
    int length;
    char32_t cp;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads p[1] to p[length - 1].
    if (n < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The minimum rejects overlong forms: C0 AF decodes to 0x2F, which is below 0x80.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString fromCodePage(const QByteArray& bytes)
{
    // Every code-page character is a single UTF-16 unit, so the sizes match and the loop fills the
    // whole uninitialized buffer.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = QChar(unicodeOfByte(uchar(bytes[i])));
    return text;
}

QByteArray toCodePage(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    // Walked as UTF-16 without a UCS-4 copy: every character outside the basic plane, and every lone
    // surrogate, has no byte in the code page.
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isSurrogate()) {
            // Stepping over the low half makes a surrogate pair one '?' instead of two.
            if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate())
                ++i;
            bytes.append('?');
            continue;
        }
        const int byte = byteOfCodePoint(c.unicode());
        bytes.append(byte < 0 ? '?' : char(byte));
    }
    return bytes;
}

bool isWellFormedUtf8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const int length = utf8SequenceLength(p + i, n - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

QByteArray utf8ToCodePage(const QByteArray& utf8)
{
    // QString::fromUtf8 puts U+FFFD in place of malformed input; the code page lacks it, so
    // toCodePage writes '?'.
    return toCodePage(QString::fromUtf8(utf8));
}

QByteArray codePageToUtf8(const QByteArray& bytes)
{
    return fromCodePage(bytes).toUtf8();
}

QString decodeGuessing(const QByteArray& bytes)
{
    // Code-page bytes that happen to form valid UTF-8 are read as UTF-8: C3 A9 becomes é, not Ã©.
    return isWellFormedUtf8(bytes) ? QString::fromUtf8(bytes) : fromCodePage(bytes);
}

bool isAscii(const QByteArray& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

bool isAsciiLetterOrDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

QByteArray guessedToCodePage(const QByteArray& bytes)
{
    return isAscii(bytes) ? bytes : toCodePage(decodeGuessing(bytes));
}

QByteArray asciiUpper(const QByteArray& text)
{
    QByteArray result = text;
    for (char& c : result) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return result;
}

bool asciiEqualsIgnoreCase(const QByteArray& a, const QByteArray& b)
{
    // Upper-casing keeps the length, so the size test spares both copies when lengths differ.
    return a.size() == b.size() && asciiUpper(a) == asciiUpper(b);
}

QByteArray cutTo(const QByteArray& value, int capacity)
{
    if (capacity <= 0)
        return {};
    return value.size() > capacity ? value.left(capacity) : value;
}
