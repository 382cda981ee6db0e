// CMNET exchange files: the guest-file reading rules and the charge line, byte for byte.
#include "drivers/cmnet/cmnetfiles.h"
#include "support/temphome.h"
#include "support/testamount.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// The guest rules compare against this date instead of the clock, so the results do not change
// from day to day. Day and month differ, so swapping them while reading or writing would show.
const QDate kToday(2021, 3, 5);

TEST(CmnetFiles, PaymentLineByteForByte)
{
    // The second time is the start plus five minutes, 14:03:09 to 14:08:09. The amount has a comma
    // and at least six digits before it, so 12.5 becomes 000012,50. Blanks around the room are
    // dropped, as " 7 " shows, because a blank separates the fields of the line.
    EXPECT_EQ(CmnetPaymentLine("101", AmountOf("12.5"), QDateTime(kToday, QTime(14, 3, 9))),
              "INTUH 101 05032021T14:03:09 05032021T14:08:09 5 000012,50 HSIA 1");
    // The end keeps the start's date past midnight.
    EXPECT_EQ(CmnetPaymentLine(" 7 ", AmountOf("1"), QDateTime(kToday, QTime(23, 58, 0))),
              "INTUH 7 05032021T23:58:00 05032021T00:03:00 5 000001,00 HSIA 1");
}

TEST(CmnetFiles, AmountText)
{
    // Six digits are a minimum width, not a limit: 1234567 keeps its seven. Decimals are rounded
    // to two places, 0.005 going up to 0,01.
    EXPECT_EQ(CmnetAmountText(AmountOf("1234567.891")), "1234567,89");
    EXPECT_EQ(CmnetAmountText(AmountOf("0")), "000000,00");
    EXPECT_EQ(CmnetAmountText(AmountOf("0.005")), "000000,01");
}

// One guest file with the number of guests it must yield and whether the first of them counts as
// being in the house on kToday.
struct GuestCase {
    const char* name;
    QByteArray file;
    int guests;
    bool firstInHouse;
};

TEST(CmnetFiles, GuestFileRules)
{
    // A guest is in house from the arrival day up to and including the departure day: with today
    // at 5 March, a departure on 05/03 still counts and one on 04/03 does not. A CHOUT line
    // affects only check-ins read before it and only an equal room, so neither 1010 nor 10 checks
    // out 101. Guests who are not in house stay in the list, marked as such.
    const GuestCase cases[] = {
        {"check-in", "CHIN 101 01/03/2021 10/03/2021 JOHN SMITH\r\n", 1, true},
        {"lower-case tag", "chin 101 01/03/2021 10/03/2021 JOHN SMITH\r\n", 1, true},
        {"angle brackets", "<CHIN> <101> <01/03/2021> <10/03/2021> <JOHN> <SMITH>\r\n", 1, true},
        {"checked out later", "CHIN 101 01/03/2021 10/03/2021 JOHN SMITH\r\nCHOUT 101\r\n", 1, false},
        {"departure today", "CHIN 101 01/03/2021 05/03/2021 JOHN SMITH\r\n", 1, true},
        {"departure yesterday", "CHIN 101 01/03/2021 04/03/2021 JOHN SMITH\r\n", 1, false},
        {"arrival tomorrow", "CHIN 101 06/03/2021 10/03/2021 JOHN SMITH\r\n", 1, false},
        {"check-out of another room", "CHIN 101 01/03/2021 10/03/2021 JOHN SMITH\r\nCHOUT 102\r\n", 1, true},
        {"check-out before the check-in", "CHOUT 101\r\nCHIN 101 01/03/2021 10/03/2021 JOHN SMITH\r\n", 1,
         true},
        {"check-out room compared exactly",
         "CHIN 101 01/03/2021 10/03/2021 JOHN SMITH\r\nCHOUT 1010\r\nCHOUT 10\r\n", 1, true},
        {"lower-case check-out, blank at the end",
         "CHIN 101 01/03/2021 10/03/2021 JOHN SMITH\r\nchout 101 \r\n", 1, false},
        {"other tags ignored", "HELLO 101\r\nCHIN 101 1/3/2021 10/3/2021 JOHN SMITH\r\n", 1, true},
        {"bad date skipped, reading goes on",
         "CHIN 100 32/13/2021 10/03/2021 ANN LEE\r\nCHIN 101 01/03/2021 10/03/2021 JOHN SMITH\r\n", 1, true},
    };
    for (const GuestCase& c : cases) {
        const TCmnetGuestFile read = ParseCmnetGuestFile(c.file, kToday);
        // Stops the test on a wrong count, since the lines below read entry 0.
        ASSERT_EQ(read.guests.size(), c.guests) << c.name;
        // This also proves the skipping in the last row: had the line with date 32/13/2021 been
        // kept, room 100 and ANN LEE would come first.
        EXPECT_EQ(read.guests[0].room, "101") << c.name;
        EXPECT_EQ(read.guests[0].firstName, "JOHN") << c.name;
        EXPECT_EQ(read.guests[0].lastName, "SMITH") << c.name;
        EXPECT_EQ(read.guests[0].inHouse, c.firstInHouse) << c.name;
    }
    const TCmnetGuestFile bad = ParseCmnetGuestFile("CHIN 100 32/13/2021 10/03/2021 ANN LEE\n", kToday);
    // A skipped line is not lost silently: it leaves one problem entry that quotes the unreadable
    // date.
    ASSERT_EQ(bad.problems.size(), 1);
    EXPECT_TRUE(bad.problems[0].contains("32/13/2021")) << bad.problems[0].constData();
}

TEST(CmnetFiles, CheckInAfterCheckOutIsInHouseAgain)
{
    const TCmnetGuestFile read = ParseCmnetGuestFile("CHIN 101 01/03/2021 10/03/2021 JOHN SMITH\r\nCHOUT "
                                                     "101\r\nCHIN 101 05/03/2021 08/03/2021 ANN LEE\r\n",
                                                     kToday);
    // Each CHIN line makes its own entry even for the same room. The check-out between them marks
    // only the first, and the second arrives today, so it is in house.
    ASSERT_EQ(read.guests.size(), 2);
    EXPECT_FALSE(read.guests[0].inHouse);
    EXPECT_TRUE(read.guests[1].inHouse);
}

TEST(CmnetFiles, RoomsThatCannotBeOneField)
{
    EXPECT_TRUE(CmnetRoomWritable("101"));
    // This room is 19 characters long and passes; the one of 21 below is refused.
    EXPECT_TRUE(CmnetRoomWritable("R-12345678901234567"));
    // The payment line separates its fields with blanks and ends with CR LF. An empty room would
    // drop a field, a blank or tab would split one, and a line break would start a second line
    // under the caller's control of the text.
    for (const QByteArray& room : {QByteArray(""), QByteArray("1 01"), QByteArray("101\r\nINTUH"),
                                   QByteArray("10\t1"), QByteArray(21, '1')})
        EXPECT_FALSE(CmnetRoomWritable(room)) << room.toPercentEncoding().constData();
}

TEST(CmnetFiles, AppendKeepsEarlierBytesAndEndsLines)
{
    TempHome home;
    const QString path = home.dataFile(QStringLiteral("INFRONT.TXT"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The last line has no line end on purpose. The first append has to add CR LF before its
        // own line, or the two would run together; the second append finds the file properly ended
        // and must not add an empty line.
        f.write("PMS LINE 1\r\nPMS LINE 2 without end");
    }
    AppendCmnetPaymentLine(path, "INTUH 101 A");
    AppendCmnetPaymentLine(path, "INTUH 102 B");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "PMS LINE 1\r\nPMS LINE 2 without end\r\nINTUH 101 A\r\nINTUH 102 B\r\n");

    const QString fresh = home.dataFile(QStringLiteral("NEW.TXT"));
    AppendCmnetPaymentLine(fresh, "INTUH 1 X");
    QFile g(fresh);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll(), "INTUH 1 X\r\n");
    try {
        // A missing file is created, but a missing folder is not, so the open fails. The
        // exception's own text leaves the path out; LogLine puts the path it is given into the
        // same sentence.
        AppendCmnetPaymentLine(home.dataFile(QStringLiteral("no/such/folder.txt")), "X");
        ADD_FAILURE() << "no error";
    } catch (const TCmnetPaymentFileError& e) {
        EXPECT_STREQ(e.what(), "CMNET payment file cannot be opened: No such file or directory");
        EXPECT_EQ(e.LogLine("/p/INFRONT.TXT"),
                  "CMNET payment file /p/INFRONT.TXT cannot be opened: No such file or directory");
    }
}

// What the worker finds at the guest file's path; nothing but a regular file within the limit is opened.
TEST(CmnetFiles, GuestFileReadOutcomes)
{
    using O = TCmnetGuestFileRead::TOutcome;
    TempHome home;
    const QString file = home.dataFile(QStringLiteral("OUTFRONT.TXT"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // This line is 43 bytes with its CR LF, the number that the stamp and the two size-limit
        // rows below rely on.
        f.write("CHIN 101 01/03/2021 10/03/2021 JOHN SMITH\r\n");
    }
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened
    // it before checking its kind would hang this test.
    const QString fifo = home.dataFile(QStringLiteral("FIFO"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = home.dataFile(QStringLiteral("LINK"));
    ASSERT_TRUE(QFile::link(file, link));

    const TCmnetGuestFileRead read = ReadCmnetGuestFile(file, kToday, std::nullopt);
    ASSERT_EQ(read.outcome, O::Read);
    // The stamp is used again below as the known one, so it must be present before the table of
    // cases is built.
    ASSERT_TRUE(read.stamp.has_value());
    EXPECT_EQ(read.stamp->size, 43);
    EXPECT_FALSE(read.settled) << "written just now";
    ASSERT_EQ(read.content.guests.size(), 1);
    EXPECT_EQ(read.content.guests[0].lastName, "SMITH");

    struct Case {
        const char* name;
        QString path;
        std::optional<TCmnetFileStamp> known;
        qint64 maxBytes;
        O outcome;
    };
    // A known stamp equal to the file's gives Unchanged, while a default one differs and leads to
    // a new read. The limit is inclusive: 43 bytes pass with a limit of 43 and fail with 42. A
    // link is followed to its target, so it reads like the file itself.
    const Case cases[] = {
        {"unchanged", file, read.stamp, kCmnetGuestFileMaxBytes, O::Unchanged},
        {"changed", file, TCmnetFileStamp{}, kCmnetGuestFileMaxBytes, O::Read},
        {"at the limit", file, std::nullopt, 43, O::Read},
        {"past the limit", file, std::nullopt, 42, O::TooLarge},
        {"link to the file", link, std::nullopt, kCmnetGuestFileMaxBytes, O::Read},
        {"missing", home.dataFile(QStringLiteral("NONE.TXT")), std::nullopt, kCmnetGuestFileMaxBytes,
         O::Missing},
        {"FIFO", fifo, std::nullopt, kCmnetGuestFileMaxBytes, O::NotRegular},
        {"endless device", QStringLiteral("/dev/zero"), std::nullopt, kCmnetGuestFileMaxBytes, O::NotRegular},
        {"folder", home.dataDir(), std::nullopt, kCmnetGuestFileMaxBytes, O::NotRegular},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadCmnetGuestFile(c.path, kToday, c.known, c.maxBytes).outcome, c.outcome) << c.name;
}

} // namespace
