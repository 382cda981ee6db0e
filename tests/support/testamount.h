#pragma once
#include "base/amount.h"

#include <QString>
#include <stdexcept>
#include <string>

// An amount from its decimal text ("12.5"), read as the endpoint reads the hotspot's: tests name amounts
// as the hotspot sends them. A text that is no amount throws, which fails the test.
inline TAmount AmountOf(const char* text)
{
    const TAmountReading read = ReadAmount(QString::fromLatin1(text));
    if (read.kind != TAmountReading::Read)
        throw std::invalid_argument(std::string("not an amount: ") + text);
    return read.amount;
}
