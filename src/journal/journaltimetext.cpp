/*
 * Builds ISO 8601 texts with milliseconds by integer arithmetic in a stack buffer. Both entry
 * points let FastFormFits() choose between Text() and Qt's own formatter, which also takes invalid
 * times. Text() shifts the instant by its offset, splits it into day and time of day, and writes
 * the fields left to right.
 */
#include "journal/journaltimetext.h"

#include <cstdlib>

namespace {

constexpr qint64 kMsPerDay = 86400000;

struct TCivil {
    qint64 year;
    int month;
    int day;
};

// Days since 1970-01-01 to the proleptic Gregorian calendar (H. Hinnant's days_from_civil inverse).
TCivil CivilFromDays(qint64 days)
{
    // Counts from 0000-03-01, so a leap day ends its year. Day 0 becomes 719468: era 4, year 369
    // of it, day 306, shifted month 10, which gives 1970-01-01.
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = int(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // January and February close the March-based year, so they belong to the next calendar year.
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Fills exactly width digits from the right, zero-padded, and moves out past them; value must not
// be negative.
void PutDigits(char*& out, qint64 value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    out += width;
}

// Whether the fast form writes what Qt writes: four-digit years and offsets of whole minutes.
bool FastFormFits(qint64 localMs, int offsetSeconds)
{
    constexpr qint64 kYear1 = -62135596800000;     // 0001-01-01T00:00:00Z
    constexpr qint64 kYear10000 = 253402300800000; // 10000-01-01T00:00:00Z
    return localMs >= kYear1 && localMs < kYear10000 && offsetSeconds % 60 == 0;
}

QByteArray Text(qint64 utcMs, int offsetSeconds)
{
    const qint64 localMs = utcMs + qint64(offsetSeconds) * 1000;
    qint64 days = localMs / kMsPerDay;
    qint64 msOfDay = localMs % kMsPerDay;
    // Division truncates toward zero: -1 ms gives day 0 and -1, corrected to day -1 and 86399999,
    // which is 23:59:59.999.
    if (msOfDay < 0) {
        msOfDay += kMsPerDay;
        --days;
    }
    const TCivil date = CivilFromDays(days);
    char buffer[32];
    char* out = buffer;
    PutDigits(out, date.year, 4);
    *out++ = '-';
    PutDigits(out, date.month, 2);
    *out++ = '-';
    PutDigits(out, date.day, 2);
    *out++ = 'T';
    PutDigits(out, msOfDay / 3600000, 2);
    *out++ = ':';
    PutDigits(out, msOfDay / 60000 % 60, 2);
    *out++ = ':';
    PutDigits(out, msOfDay / 1000 % 60, 2);
    *out++ = '.';
    PutDigits(out, msOfDay % 1000, 3);
    if (offsetSeconds == 0) {
        *out++ = 'Z';
    } else {
        *out++ = offsetSeconds < 0 ? '-' : '+';
        // The sign is already written: -12600 seconds is 210 minutes and ends as -03:30.
        const int minutes = std::abs(offsetSeconds) / 60;
        PutDigits(out, minutes / 60, 2);
        *out++ = ':';
        PutDigits(out, minutes % 60, 2);
    }
    return QByteArray(buffer, out - buffer);
}

} // namespace

QByteArray JournalUtcText(const QDateTime& time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    if (!time.isValid() || !FastFormFits(ms, 0))
        return time.toUTC().toString(Qt::ISODateWithMs).toUtf8();
    return Text(ms, 0);
}

QByteArray JournalLocalText(const QDateTime& time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    const int offset = time.offsetFromUtc();
    // The local time is checked because the offset can carry an instant across a year limit;
    // Text() adds the offset itself, so it gets the plain ms.
    if (!time.isValid() || !FastFormFits(ms + qint64(offset) * 1000, offset))
        return time.toOffsetFromUtc(offset).toString(Qt::ISODateWithMs).toUtf8();
    return Text(ms, offset);
}
