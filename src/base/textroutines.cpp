/*
 * Compares guest names, splits text, parses dates and computes checksums. Names take two routes: a
 * word match that works on the bytes as they come and upper-cases only a to z, and a normalizing
 * route that decodes first and yields UTF-8, from which the comparison pairs are built. Of these
 * routines only the date parsing throws on bad input.
 */
#include "base/textroutines.h"

#include "base/text8bit.h"

#include <stdexcept>
#include <string>

namespace {

bool isBlankOrControl(char c)
{
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and accented
    // letters would be trimmed as controls.
    return uchar(c) <= 32;
}

QByteArray trimControls(const QByteArray& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && isBlankOrControl(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

int twoDigitYear(int yy)
{
    // 50 gives 2050, 51 gives 1951.
    return yy <= 50 ? 2000 + yy : 1900 + yy;
}

[[noreturn]] void throwConversion(const std::string& message)
{
    throw std::runtime_error(message);
}

// The number at the first position of letter in pattern, width characters wide; 0 when the pattern
// lacks the letter.
int datePart(const QByteArray& text, const QByteArray& pattern, char letter, int width)
{
    const qsizetype at = pattern.indexOf(letter);
    if (at < 0)
        return 0;
    const QByteArray digits = text.mid(at, width);
    bool ok = false;
    const int value = digits.toInt(&ok);
    if (!ok) {
        throwConversion("'" + digits.toStdString() + "' is not a valid integer value in date '" +
                        text.toStdString() + "'");
    }
    return value;
}

} // namespace

QByteArray CollapseSpaces(const QByteArray& text)
{
    QByteArray collapsed;
    collapsed.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Looks back at the original text, so of three spaces in a row the first is kept and the
        // other two are dropped.
        if (text[i] != ' ' || i == 0 || text[i - 1] != ' ')
            collapsed.append(text[i]);
    }
    return trimControls(collapsed);
}

QList<QByteArray> SplitText(const QByteArray& delimiter, const QByteArray& text, int limit)
{
    QList<QByteArray> pieces;
    QByteArray rest = text;
    while (!rest.isEmpty()) {
        // An empty delimiter would be found at 0 and never shorten rest, so the loop would not
        // end; -1 makes the whole text one piece.
        const qsizetype at = delimiter.isEmpty() ? -1 : rest.indexOf(delimiter);
        // Counts the piece about to be added: "a,b,c" with limit 2 gives "a" and "b,c".
        const bool lastAllowed = limit > 0 && pieces.size() + 1 >= limit;
        if (at < 0 || lastAllowed) {
            pieces.append(rest);
            break;
        }
        pieces.append(rest.left(at));
        rest = rest.mid(at + delimiter.size());
    }
    return pieces;
}

bool TextInList(const QByteArray& text, const QList<QByteArray>& list)
{
    return list.contains(text);
}

QDateTime ParseDateByPattern(const QByteArray& text, const QByteArray& pattern)
{
    const QByteArray upper = asciiUpper(pattern);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    // On a length mismatch every part stays 0, and the year check below then throws. Otherwise
    // pattern positions serve as text positions: DD.MM.YYYY takes the day at 0, the month at 3 and
    // the year at 6. Separators are not compared.
    if (text.size() == upper.size()) {
        day = datePart(text, upper, 'D', 2);
        month = datePart(text, upper, 'M', 2);
        hour = datePart(text, upper, 'H', 2);
        minute = datePart(text, upper, 'N', 2);
        // "311299" with DDMMYY gives 31 December 1999. A pattern without Y leaves the year 0 and
        // so ends in the exception.
        if (text.size() == 6)
            year = upper.contains('Y') ? twoDigitYear(datePart(text, upper, 'Y', 2)) : 0;
        else
            year = datePart(text, upper, 'Y', 4);
    }
    // QDate knows no year 0 but takes negative years; the valid range is that of a four-digit year.
    const QDate date(year, month, day);
    if (year < 1 || year > 9999 || !date.isValid()) {
        throwConversion(QStringLiteral("'%1' is not a valid date (pattern '%2')")
                            .arg(QString::fromLatin1(text), QString::fromLatin1(pattern))
                            .toStdString());
    }
    // A pattern without H and N gives midnight.
    const QTime time(hour, minute, 0);
    if (!time.isValid()) {
        throwConversion(QStringLiteral("'%1' is not a valid time (pattern '%2')")
                            .arg(QString::fromLatin1(text), QString::fromLatin1(pattern))
                            .toStdString());
    }
    return QDateTime(date, time);
}

QByteArray ByteSumHex(const QByteArray& text)
{
    quint64 sum = 0;
    for (const char c : text)
        sum += uchar(c);
    // "AB" sums to 0x41 + 0x42 and gives "0083"; a sum of more than four digits is not cut.
    return QByteArray::number(sum, 16).toUpper().rightJustified(4, '0');
}

quint8 XorChecksum(const QByteArray& text)
{
    quint8 checksum = 0;
    for (const char c : text)
        checksum ^= quint8(c);
    return checksum;
}

bool NameMatchWords(const QByteArray& fromHotspot, const QByteArray& fromPms)
{
    const QByteArray collapsedA = CollapseSpaces(fromHotspot);
    const QByteArray collapsedB = CollapseSpaces(fromPms);
    if (asciiUpper(collapsedA) == asciiUpper(collapsedB))
        return true;

    const QList<QByteArray> wordsA = SplitText(" ", collapsedA, 0);
    const QList<QByteArray> wordsB = SplitText(" ", collapsedB, 0);
    // Holds the hotspot's words as typed; a PMS word equal to one of them (case-sensitive) is taken.
    QList<QByteArray> used;
    // The test runs one way: each hotspot word needs a partner, while extra PMS words are ignored.
    // "Berg Anna" matches "Anna Maria Berg", but not the other way round.
    for (const QByteArray& a : wordsA) {
        const QByteArray wanted = asciiUpper(trimControls(a));
        bool found = false;
        for (const QByteArray& b : wordsB) {
            if (wanted == asciiUpper(trimControls(b)) && !TextInList(b, used))
                found = true;
        }
        // Added only after the search; added before it, a word spelled alike on both sides would
        // rule itself out.
        used.append(a);
        if (!found)
            return false;
    }
    return true;
}

QByteArray NormalizeNameForCompare(const QByteArray& name)
{
    // ASCII reads the same in every encoding a name may come in and upper-cases alike by every rule: such
    // names (most of them) skip the decoding into a QString and back.
    if (isAscii(name))
        return asciiUpper(name);
    // Upper-casing can lengthen a name: ß becomes SS. Lengths and letter counts therefore apply to
    // the result, not to the input.
    return decodeGuessing(name).toUpper().toUtf8();
}

namespace {
// Letters that decomposition leaves whole.
QString SpelledOut(QChar c)
{
    switch (c.unicode()) {
    case 0x00DF: return QStringLiteral("SS"); // ß
    case 0x1E9E: return QStringLiteral("SS"); // capital ß
    case 0x00C6:
    case 0x00E6: return QStringLiteral("AE");
    case 0x0152:
    case 0x0153: return QStringLiteral("OE");
    case 0x00D8:
    case 0x00F8: return QStringLiteral("O");
    case 0x0141:
    case 0x0142: return QStringLiteral("L");
    case 0x0110:
    case 0x0111: return QStringLiteral("D");
    case 0x00DE:
    case 0x00FE: return QStringLiteral("TH");
    case 0x0131: return QStringLiteral("I"); // dotless i
    default: return QString(c);
    }
}
} // namespace

QByteArray FoldDiacritics(const QByteArray& name)
{
    // Decomposition turns ü into u and a combining mark, which the loop drops. The compatibility
    // form also breaks up ligatures such as ﬁ.
    const QString decomposed = decodeGuessing(name).normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    // Runs over UTF-16 units; the halves of a surrogate pair are not marks and pass through in
    // order, so the pair stays whole.
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            folded += SpelledOut(c);
    return folded.toUpper().toUtf8();
}

QByteArray FirstLetters(const QByteArray& normalizedUtf8, int n)
{
    if (n <= 0)
        return {};
    // In ASCII a byte is a character, so cutting bytes is enough.
    if (isAscii(normalizedUtf8))
        return normalizedUtf8.left(n);
    // Counting code points keeps multi-byte characters whole: the first letter of "ÄB" is the two
    // bytes of Ä.
    const QList<uint> codePoints = QString::fromUtf8(normalizedUtf8).toUcs4();
    if (codePoints.size() <= n)
        return normalizedUtf8;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), n).toUtf8();
}

TNameComparison FullNameComparison(const QByteArray& hsFirst, const QByteArray& hsLast,
                                   const QByteArray& pmsFullName)
{
    // Each part is normalized before joining because the encoding is guessed for a whole byte
    // string: joined first, one code-page part would make a UTF-8 part decode as code page too.
    return {NormalizeNameForCompare(hsFirst) + ' ' + NormalizeNameForCompare(hsLast),
            NormalizeNameForCompare(pmsFullName)};
}

TNameComparison LetterCheckComparison(const QByteArray& hsLast, const QByteArray& pmsLast, int letters)
{
    // Normalizes before cutting, since a cut through a UTF-8 sequence would change the guessed
    // encoding. With 3 letters, "Müller" gives "MÜL" from either encoding.
    return {FirstLetters(NormalizeNameForCompare(hsLast), letters),
            FirstLetters(NormalizeNameForCompare(pmsLast), letters)};
}
