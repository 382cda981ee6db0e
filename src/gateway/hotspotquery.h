#pragma once
#include "base/amount.h"

#include <QByteArray>
#include <QList>
#include <functional>
#include <optional>

// Query preparation and parameter reading shared by the hotspot routes.

// Percent-decodes ("+" is a space), converts well-formed UTF-8 to the code page, and splits into
// lines at "&" and at line breaks.
QList<QByteArray> PrepareQuery(const QByteArray& rawQuery);

// The parameter's name: the text before the first "=" (the whole line when it has none).
QByteArray ParamName(const QByteArray& line);
// The text after the first "=" (the whole line when it has none).
QByteArray ParamValue(const QByteArray& line);
// True unless ParamValue is exactly "0".
bool ParamFlag(const QByteArray& line);
// The text is a 32-bit decimal integer (optional sign, no blanks).
bool IsInteger(const QByteArray& text);
// ParamValue as an integer; throws std::runtime_error when it is none.
qint32 ParamInt(const QByteArray& line);

// A key matches a line when it occurs (case-sensitive) in the line's name. The value is never
// searched: a last name such as "macdonald" must not overwrite the MAC.
bool KeyMatches(const QByteArray& line, const QByteArray& key);

// Visits the lines in order and, for each, tests every key in the given order; each match calls
// onMatch(keyIndex, line). Later lines overwrite earlier ones in the caller, so the last line wins.
void MatchParameters(const QList<QByteArray>& lines, const QList<QByteArray>& keys,
                     const std::function<void(int keyIndex, const QByteArray& line)>& onMatch);

// Reads an amount: "." is the decimal point, the host's own separator is accepted too; the exact
// decimal is rounded to hundredths half away from zero (TAmount). Throws std::runtime_error for an
// empty or malformed amount, one longer than kMaxAmountLength characters (refused unread), one below
// 0, one too large for TAmount, or one above maxAmount when a property sets a highest amount.
constexpr qsizetype kMaxAmountLength = 32;
TAmount ParseAmount(const QByteArray& text, std::optional<TAmount> maxAmount = std::nullopt);
