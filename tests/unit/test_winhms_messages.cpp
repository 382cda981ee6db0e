// WINHMS requests byte for byte, the cleaning of field values, and the reading of its answers.
#include "drivers/winhms/winhmsdriver.h"
#include "support/testamount.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

// A fixed time makes the expected frames and their check bytes constant. It is sent as day, month,
// year, hour, minute and second: 09112021140530.
const QDateTime kNov9 = QDateTime(QDate(2021, 11, 9), QTime(14, 5, 30));

TEST(WinhmsMessages, VerifyFrameForRoom101)
{
    const QByteArray frame = TWinhmsDriver::BuildVerify("101", kNov9);
    // The literal is split after \x02 because a hex escape takes in all hex digits that follow,
    // and the time stamp starts with one. The last byte is the XOR of everything after STX up to
    // and including ETX: the text gives 0x3B, and 0x3B ^ 0x03 is 0x38.
    EXPECT_EQ(frame, QByteArray("\x02"
                                "09112021140530|101|\x03"
                                "\x38"));
}

TEST(WinhmsMessages, PostingFrameForJohnSmith)
{
    TWinhmsPosting p;
    p.Room = "101";
    // The outer blanks here and in ResNo must be gone in the frame, while the blank inside the
    // name stays.
    p.GuestName = " JOHN SMITH ";
    p.ResNo = "4711 ";
    p.Sequence = 12;
    p.Narration = "Internet";
    p.Amount = AmountOf("5");
    p.RevenueId = "1";
    EXPECT_EQ(TWinhmsDriver::BuildPosting(p, kNov9),
              QByteArray("\x02"
                         "09112021140530|101|JOHN SMITH|4711|12|Internet|5.00|1|\x03"
                         "\x41"));
}

TEST(WinhmsMessages, TimeStampUsesTheTwentyFourHourClock)
{
    EXPECT_EQ(TWinhmsDriver::TimeStamp(QDateTime(QDate(2024, 1, 2), QTime(23, 59, 7))), "02012024235907");
    // Midnight is sent as 00, and one-digit days, months and hours are padded, so the stamp keeps
    // its 14 digits.
    EXPECT_EQ(TWinhmsDriver::TimeStamp(QDateTime(QDate(2024, 12, 31), QTime(0, 0, 0))), "31122024000000");
}

struct FieldValueCase {
    // Becomes part of the test name, so it has to be unique within the list and may hold only
    // letters, digits and underscores.
    const char* name;
    QByteArray value, sent;
};
void PrintTo(const FieldValueCase& c, std::ostream* os)
{
    *os << c.name;
}

class WinhmsFieldValues : public ::testing::TestWithParam<FieldValueCase> {};

TEST_P(WinhmsFieldValues, CannotShiftTheFields)
{
    EXPECT_EQ(TWinhmsDriver::FieldValue(GetParam().value), GetParam().sent);
}

// Each bar or control byte turns into one blank, and runs are not merged: the six control bytes
// between A and B leave six blanks. Bytes from 0x80 up, like the 0xFC in the last case, must pass;
// where char is signed they are negative, so a plain comparison with 0x20 would wrongly catch
// them.
INSTANTIATE_TEST_SUITE_P(Winhms, WinhmsFieldValues,
                         ::testing::Values(FieldValueCase{"Plain", "JOHN SMITH", "JOHN SMITH"},
                                           FieldValueCase{"Bar", "SMITH|4712|1|Internet|0.01",
                                                          "SMITH 4712 1 Internet 0.01"},
                                           FieldValueCase{"FrameBytes",
                                                          QByteArray("A\x02"
                                                                     "B\x03"
                                                                     "C"),
                                                          "A B C"},
                                           FieldValueCase{"ControlBytes",
                                                          QByteArray("A\x01\x06\t\r\n\x1f"
                                                                     "B"),
                                                          "A      B"},
                                           FieldValueCase{"CodePageLettersStay", "M\xfcller", "M\xfcller"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WinhmsMessages, ATypedValueNeverAddsAField)
{
    TWinhmsPosting p;
    p.Room = "101|9";
    p.GuestName = "A|B\x03";
    p.ResNo = "R1|2";
    p.Sequence = 3;
    p.Narration = "Internet";
    p.Amount = AmountOf("1");
    p.RevenueId = "1";
    const QByteArray frame = TWinhmsDriver::BuildPosting(p, kNov9);
    // The time stamp and the seven values are each followed by one bar, which makes eight. A bar
    // let through from a typed value would move the later fields, and the amount would be read
    // from the wrong place.
    EXPECT_EQ(frame.count('|'), 8);
    EXPECT_EQ(frame.count('\x03'), 1);
    // Cuts off STX in front, and ETX and the check byte at the end. The ETX typed after the name
    // became a blank and was then trimmed away.
    EXPECT_EQ(frame.mid(1, frame.size() - 3), "09112021140530|101 9|A B|R1 2|3|Internet|1.00|1|");
}

TEST(WinhmsMessages, ReservationIsFieldFourUpToItsEtx)
{
    // Fields count from 0, with STX and the s in field 0, so the reservation is the fifth part. It
    // is cut at ETX and then trimmed.
    EXPECT_EQ(
        TWinhmsDriver::ReservationField(TWinhmsDriver::AnswerFields("\x02s|101|0|JOHN SMITH| 4711 \x03")),
        "4711");
    // Here the field is closed by a bar, and ETX and the byte after it fall into a later field.
    EXPECT_EQ(TWinhmsDriver::ReservationField(TWinhmsDriver::AnswerFields("\x02s|101|0|JOHN|R9|\x03"
                                                                          "x")),
              "R9");
    // An answer with only four fields has no field 4 and gives an empty reservation.
    EXPECT_EQ(TWinhmsDriver::ReservationField(TWinhmsDriver::AnswerFields("s|101|0|JOHN")), "");
    // The value is limited to 20 characters; the last four of these 24 digits are dropped.
    EXPECT_EQ(
        TWinhmsDriver::ReservationField(TWinhmsDriver::AnswerFields("s|1|0|J|123456789012345678901234")),
        "12345678901234567890");
}

struct PostingAnswerCase {
    const char* name;
    QByteArray answer;
    bool success;
};
void PrintTo(const PostingAnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class WinhmsPostingAnswers : public ::testing::TestWithParam<PostingAnswerCase> {};

TEST_P(WinhmsPostingAnswers, OnlyZeroInFieldThreeBooks)
{
    EXPECT_EQ(TWinhmsDriver::PostingSucceeded(TWinhmsDriver::AnswerFields(GetParam().answer)),
              GetParam().success);
}

// Field 3, counted from 0, decides, after the cut at ETX and trimming. In ThreeFields the 0 stands
// in field 2 and field 3 is absent, which must count as not booked, as does text in place of a
// number.
INSTANTIATE_TEST_SUITE_P(Winhms, WinhmsPostingAnswers,
                         ::testing::Values(PostingAnswerCase{"Zero", "\x02s|101|12|0|\x03", true},
                                           PostingAnswerCase{"ZeroWithBlanks", "\x02s|101|12| 0 |\x03", true},
                                           PostingAnswerCase{"ZeroBeforeEtx", "\x02s|101|12|0\x03", true},
                                           PostingAnswerCase{"One", "\x02s|101|12|1|\x03", false},
                                           PostingAnswerCase{"ThreeFields", "\x02s|101|0\x03", false},
                                           PostingAnswerCase{"Text", "\x02s|101|12|Denied|\x03", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
