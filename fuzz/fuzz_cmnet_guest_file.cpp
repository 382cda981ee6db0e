// The CMNET guest-file parser on any bytes: it reads the same guests and reports the same skipped lines
// (the first few, and how many) as the plain reading below (each line split in full, every check-out
// scanning every guest before it), and keeps the fields within their widths.
#include "fuzzsupport.h"

#include "base/textroutines.h"
#include "drivers/cmnet/cmnetfiles.h"

#include <cstdlib>
#include <optional>

namespace {

// A missing field reads as empty, so short lines need no checks of their own.
QByteArray Field(const QList<QByteArray>& fields, int index)
{
    return index < fields.size() ? fields.at(index) : QByteArray();
}

// Has three outcomes: a field past the end of the line gives a null date, which is accepted; a
// field that is present but unreadable gives nullopt; otherwise the date, so "5/3/2021" is 5 March
// 2021.
std::optional<QDate> DateField(const QList<QByteArray>& fields, int index)
{
    if (index >= fields.size())
        return QDate();
    const QDate date = QDate::fromString(QString::fromLatin1(fields.at(index)), QStringLiteral("d/M/yyyy"));
    if (!date.isValid())
        return std::nullopt;
    return date;
}

// The reference for ParseCmnetGuestFile. It keeps every problem, and the caller cuts the list
// before comparing.
TCmnetGuestFile PlainReading(const QByteArray& content, const QDate& today)
{
    TCmnetGuestFile out;
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = lines.at(n);
        if (line.endsWith('\r'))
            line.chop(1);
        // Brackets are dropped before splitting, so "<CHIN>" gives the tag CHIN.
        line.replace('<', QByteArray()).replace('>', QByteArray());
        const QList<QByteArray> fields = SplitText(" ", line, 0);
        const QByteArray tag = Field(fields, 0).toUpper();
        if (tag == "CHIN") {
            const std::optional<QDate> arrival = DateField(fields, 2);
            const std::optional<QDate> departure = DateField(fields, 3);
            if (!arrival || !departure) {
                out.problems << "line " + QByteArray::number(n + 1) + ": date \"" +
                                    (arrival ? Field(fields, 3) : Field(fields, 2)) + "\" cannot be read";
                continue;
            }
            TCmnetGuest guest;
            guest.room = Field(fields, 1).left(TCmnetGuest::kRoom);
            guest.arrival = *arrival;
            guest.departure = *departure;
            // Both end days count as in house. A missing date makes this false, and so does a null
            // today, which sorts before every valid date.
            guest.inHouse =
                arrival->isValid() && departure->isValid() && *arrival <= today && *departure >= today;
            guest.firstName = Field(fields, 4).left(TCmnetGuest::kName);
            guest.lastName = Field(fields, 5).left(TCmnetGuest::kName);
            out.guests.append(guest);
        } else if (tag == "CHOUT") {
            // Affects only guests read so far; a later CHIN for the same room is in house again if
            // its dates allow. The room is compared uncut, so one longer than kRoom matches
            // nobody.
            for (TCmnetGuest& guest : out.guests)
                if (guest.room == Field(fields, 1))
                    guest.inHouse = false;
        }
    }
    return out;
}

bool SameGuest(const TCmnetGuest& a, const TCmnetGuest& b)
{
    return a.room == b.room && a.firstName == b.firstName && a.lastName == b.lastName &&
           a.arrival == b.arrival && a.departure == b.departure && a.inHouse == b.inHouse;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput input(data, size);
    // The days include a leap day, a year's end and a null date.
    static const QDate days[] = {QDate(2021, 3, 5), QDate(2024, 2, 29), QDate(1999, 12, 31), QDate()};
    const QDate today = days[input.choice(4)];
    const QByteArray content = input.rest();

    const TCmnetGuestFile read = ParseCmnetGuestFile(content, today);
    const TCmnetGuestFile plain = PlainReading(content, today);
    // The parser keeps only the first kProblemsKept messages but counts every skipped line. Equal
    // guest counts are required here, so the loop below can index both lists.
    if (read.problems != plain.problems.mid(0, TCmnetGuestFile::kProblemsKept) ||
        read.skippedLines != plain.problems.size() || read.guests.size() != plain.guests.size())
        std::abort();
    for (qsizetype i = 0; i < read.guests.size(); ++i) {
        const TCmnetGuest& guest = read.guests.at(i);
        if (!SameGuest(guest, plain.guests.at(i)) || guest.room.size() > TCmnetGuest::kRoom ||
            guest.firstName.size() > TCmnetGuest::kName || guest.lastName.size() > TCmnetGuest::kName)
            std::abort();
    }
    return 0;
}
