#pragma once
#include <QByteArray>
#include <QStringView>
#include <QtGlobal>
#include <compare>

// An amount of money held exactly in hundredths. A binary double cannot hold most decimal amounts
// (2.675 is 2.67499999...), so an amount is rounded once, from the text it was read from, and every
// protocol writes it from these hundredths.
class TAmount {
public:
    constexpr TAmount() = default;
    static constexpr TAmount FromCents(qint64 cents) { return TAmount(cents); }

    constexpr qint64 Cents() const { return m_cents; }
    // Two decimals with "." as separator, no thousands separator: 5 gives "5.00", 1234567.89 "1234567.89".
    QByteArray Text() const;
    // The same with another separator and at least minIntegerDigits digits before it, zeros in front:
    // Text(',', 6) of 12.5 gives "000012,50".
    QByteArray Text(char separator, int minIntegerDigits) const;
    // For a PMS whose parameter is a floating-point number: the double nearest to the hundredths.
    double ToDouble() const { return double(m_cents) / 100.0; }

    friend constexpr auto operator<=>(const TAmount&, const TAmount&) = default;

private:
    constexpr explicit TAmount(qint64 cents) : m_cents(cents) {}
    qint64 m_cents = 0;
};

// What reading a decimal text as an amount gives.
struct TAmountReading {
    enum TKind {
        Read,       // amount holds the value
        NotDecimal, // not a decimal number
        Negative,   // a number below zero (even one that rounds to 0.00)
        TooLarge,   // more hundredths than a 64-bit integer holds
    };
    TKind kind = NotDecimal;
    TAmount amount;
};

// Reads ASCII blanks, a sign, digits with at most one "." and at least one digit, an exponent
// ("e" or "E", a sign, at least one digit), ASCII blanks, and nothing else. The exact decimal value
// is rounded to hundredths half away from zero: "2.675" gives 2.68, "2.665" 2.67, "1e-3" 0.00. One
// pass, no backtracking.
TAmountReading ReadAmount(QStringView text);
