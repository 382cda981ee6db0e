// The payment amount reader on any text, up to the fuzzer's longest input: an accepted amount is a
// finite number in range from a short text; a long text is refused with only its start echoed; and up
// to the length limit the reader agrees with a reference built on a regular expression.
#include "fuzzsupport.h"

#include "gateway/hotspotquery.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace {

// A reference reader on a regular expression of the same shapes: the value, or nothing for a refused
// text. Its backtracking is slow on long texts, so it checks only texts within the length limit.
std::optional<double> ReadByPattern(const QByteArray& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    QString normal = QString::fromLatin1(text);
    const QString hostPoint = QLocale::system().decimalPoint();
    if (hostPoint != QStringLiteral("."))
        normal.replace(hostPoint, QStringLiteral("."));
    bool ok = pattern.match(normal).hasMatch();
    const double amount = ok ? normal.trimmed().toDouble(&ok) : 0.0;
    if (!ok || !std::isfinite(amount) || amount < 0 || amount > kMaxPaymentAmount)
        return std::nullopt;
    return amount;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool overlong = text.size() > kMaxAmountLength;
    std::optional<double> read;
    try {
        read = ParseAmount(text);
        if (overlong || !(*read >= 0 && *read <= kMaxPaymentAmount))
            std::abort();
    } catch (const std::runtime_error& e) {
        // what() ends at a NUL of the echoed text; the expected message is compared up to the same NUL.
        const std::string echoed = "'" + text.left(kMaxAmountLength).toStdString() + "...'";
        if (overlong && std::strcmp(e.what(), (echoed + " is not a valid floating point value").c_str()) != 0)
            std::abort();
    }
    if (!overlong) {
        const std::optional<double> expected = ReadByPattern(text);
        if (expected.has_value() != read.has_value() ||
            (read && std::memcmp(&*read, &*expected, sizeof(double)) != 0))
            std::abort();
    }
    return 0;
}
