// The payment amount reader on any text, up to the fuzzer's longest input: an accepted amount is 0 or
// more from a short text; a long text is refused with only its start echoed; up to the length limit the
// reader agrees, hundredth for hundredth, with a reference that rounds by moving digits in a string; an
// accepted amount reads back from its own text; and a highest amount refuses exactly what lies above it.
#include "fuzzsupport.h"

#include "gateway/hotspotquery.h"

#include <QLocale>
#include <QRegularExpression>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

namespace {

const QByteArray kLargestCents = QByteArray::number(std::numeric_limits<qint64>::max());

// The hundredths of an exact decimal as digits without leading zeros ("" for zero), rounded half away
// from zero, by string work only: the point is moved by padding with zeros.
QByteArray CentsDigits(const QString& integer, const QString& fraction, qint64 exponent)
{
    QByteArray digits = (integer + fraction).toLatin1();
    qint64 point = integer.size() + exponent + 2; // the hundredths end here
    if (point < 0)
        return {};
    if (point > digits.size())
        digits += QByteArray(point - digits.size(), '0');
    const bool up = point < digits.size() && digits[point] >= '5';
    QByteArray kept = digits.left(point);
    for (qsizetype i = kept.size() - 1; up; --i) {
        if (i < 0) {
            kept.prepend('1');
            break;
        }
        if (kept[i] != '9') {
            ++kept[i];
            break;
        }
        kept[i] = '0';
    }
    while (kept.startsWith('0'))
        kept.remove(0, 1);
    return kept;
}

// A reference reader on a regular expression of the same shapes: the hundredths as text ("0" for
// zero), "negative" or "large" for a refusal by value, nothing for a refused shape. Its backtracking is
// slow on long texts, so it checks only texts within the length limit.
std::optional<QByteArray> ReadByPattern(const QByteArray& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[ \\t\\n\\x0B\\f\\r]*([+-]?)(\\d*)(?:\\.(\\d*))?(?:[eE]([+-]?\\d+))?[ \\t\\n\\x0B\\f\\r]*$"));
    QString normal = QString::fromLatin1(text);
    const QString hostPoint = QLocale::system().decimalPoint();
    if (hostPoint != QStringLiteral("."))
        normal.replace(hostPoint, QStringLiteral("."));
    const QRegularExpressionMatch m = pattern.match(normal);
    if (!m.hasMatch() || m.captured(2).size() + m.captured(3).size() == 0)
        return std::nullopt;
    const bool nonZero =
        (m.captured(2) + m.captured(3)).contains(QRegularExpression(QStringLiteral("[1-9]")));
    if (m.captured(1) == QStringLiteral("-") && nonZero)
        return QByteArray("negative");
    // An exponent beyond the text's own length decides only between zero and too large.
    QString exponentText = m.captured(4);
    const bool negativeExponent = exponentText.startsWith(u'-');
    exponentText.remove(QRegularExpression(QStringLiteral("^[+-]0*")));
    exponentText.remove(QRegularExpression(QStringLiteral("^0+")));
    qint64 exponent = exponentText.size() > 3 ? 1000 : exponentText.toLongLong();
    if (negativeExponent)
        exponent = -exponent;
    if (!nonZero)
        return QByteArray("0");
    const QByteArray cents = CentsDigits(m.captured(2), m.captured(3), exponent);
    if (cents.size() > kLargestCents.size() ||
        (cents.size() == kLargestCents.size() && cents > kLargestCents))
        return QByteArray("large");
    return cents.isEmpty() ? QByteArray("0") : cents;
}

QByteArray Outcome(const QByteArray& text)
{
    try {
        return QByteArray::number(ParseAmount(text).Cents());
    } catch (const std::runtime_error& e) {
        // what() ends at a NUL of the echoed text, so only a text without one tells its refusals apart
        // (a NUL is never part of an amount).
        const std::string message = e.what();
        if (text.contains('\0'))
            return "refused";
        if (message.ends_with(" is a negative amount"))
            return "negative";
        if (message.ends_with(" is too large an amount"))
            return "large";
        return "refused";
    }
}

void CheckHighestAmount(const QByteArray& text, TAmount amount)
{
    try {
        ParseAmount(text, amount);
    } catch (const std::runtime_error&) {
        std::abort(); // an amount equal to the highest one is allowed
    }
    if (amount.Cents() == 0)
        return;
    const TAmount below = TAmount::FromCents(amount.Cents() - 1);
    try {
        ParseAmount(text, below);
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()).ends_with(" is more than the highest amount allowed, " +
                                            below.Text().toStdString()))
            return;
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool overlong = text.size() > kMaxAmountLength;
    try {
        const TAmount read = ParseAmount(text);
        if (overlong || read.Cents() < 0 || ParseAmount(read.Text()) != read)
            std::abort();
        CheckHighestAmount(text, read);
    } catch (const std::runtime_error& e) {
        // what() ends at a NUL of the echoed text; the expected message is compared up to the same NUL.
        const std::string echoed = "'" + text.left(kMaxAmountLength).toStdString() + "...'";
        if (overlong && std::strcmp(e.what(), (echoed + " is not a valid floating point value").c_str()) != 0)
            std::abort();
    }
    if (!overlong && Outcome(text) != ReadByPattern(text).value_or("refused"))
        std::abort();
    return 0;
}
