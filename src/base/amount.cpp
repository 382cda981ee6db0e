#include "base/amount.h"

#include <QtNumeric>
#include <limits>

namespace {

constexpr int kDecimals = 2;
// Beyond this an exponent only says "zero" or "too large": the digits of a text are far fewer.
constexpr qint64 kExponentCap = 1'000'000;

bool isBlank(QChar c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool skipOne(QStringView s, qsizetype& i, QStringView choices)
{
    if (i >= s.size() || !choices.contains(s[i]))
        return false;
    ++i;
    return true;
}

void skipBlanks(QStringView s, qsizetype& i)
{
    while (i < s.size() && isBlank(s[i]))
        ++i;
}

// The number's parts: its significant digits (no leading zeros) and the power of ten of the last one.
struct TDecimal {
    bool negative = false;
    QByteArray digits;
    qint64 lastDigitPower = 0;
};

// Appends the digits from i on to number (leading zeros dropped); gives how many digits it read.
qsizetype readDigits(QStringView s, qsizetype& i, TDecimal& number)
{
    const qsizetype from = i;
    for (; i < s.size() && isDigit(s[i]); ++i)
        if (!number.digits.isEmpty() || s[i] != u'0')
            number.digits += char(s[i].unicode());
    return i - from;
}

bool readExponent(QStringView s, qsizetype& i, qint64& exponent)
{
    const bool negative = s.mid(i).startsWith(u'-');
    skipOne(s, i, u"+-");
    const qsizetype from = i;
    for (; i < s.size() && isDigit(s[i]); ++i)
        exponent = qMin(exponent * 10 + (s[i].unicode() - u'0'), kExponentCap);
    if (negative)
        exponent = -exponent;
    return i > from;
}

bool readDecimal(QStringView s, TDecimal& number)
{
    qsizetype i = 0;
    skipBlanks(s, i);
    number.negative = s.mid(i).startsWith(u'-');
    skipOne(s, i, u"+-");
    qsizetype digitCount = readDigits(s, i, number);
    qsizetype fractionDigits = 0;
    if (skipOne(s, i, u".")) {
        // Zeros after the point count for the power even where they are not kept as digits.
        fractionDigits = readDigits(s, i, number);
        digitCount += fractionDigits;
    }
    if (digitCount == 0)
        return false;
    qint64 exponent = 0;
    if (skipOne(s, i, u"eE") && !readExponent(s, i, exponent))
        return false;
    skipBlanks(s, i);
    number.lastDigitPower = exponent - fractionDigits;
    return i == s.size();
}

// The value in hundredths, rounded half away from zero; false when it does not fit 64 bits.
bool toCents(const TDecimal& number, qint64& cents)
{
    cents = 0;
    // How many of the digits lie at or above the hundredths.
    const qint64 kept = qint64(number.digits.size()) + number.lastDigitPower + kDecimals;
    if (number.digits.isEmpty() || kept < 0)
        return true;
    if (kept > std::numeric_limits<qint64>::digits10 + 1)
        return false;
    for (qint64 k = 0; k < kept; ++k) {
        const int digit = k < number.digits.size() ? number.digits[k] - '0' : 0;
        if (qMulOverflow(cents, qint64(10), &cents) || qAddOverflow(cents, qint64(digit), &cents))
            return false;
    }
    const bool roundsUp = kept < number.digits.size() && number.digits[kept] >= '5';
    return !roundsUp || !qAddOverflow(cents, qint64(1), &cents);
}

} // namespace

QByteArray TAmount::Text() const
{
    return Text('.', 1);
}

QByteArray TAmount::Text(char separator, int minIntegerDigits) const
{
    const qint64 whole = m_cents / 100;
    const qint64 hundredths = m_cents % 100;
    const QByteArray sign = m_cents < 0 ? "-" : "";
    return sign + QByteArray::number(qAbs(whole)).rightJustified(minIntegerDigits, '0') + separator +
           QByteArray::number(qAbs(hundredths)).rightJustified(kDecimals, '0');
}

TAmountReading ReadAmount(QStringView text)
{
    TDecimal number;
    if (!readDecimal(text, number))
        return {TAmountReading::NotDecimal, {}};
    if (number.negative && !number.digits.isEmpty())
        return {TAmountReading::Negative, {}};
    qint64 cents = 0;
    if (!toCents(number, cents))
        return {TAmountReading::TooLarge, {}};
    return {TAmountReading::Read, TAmount::FromCents(cents)};
}
