// Comtrol UHLL records byte for byte, the reading of frames one at a time, and the result codes.
#include "drivers/uhll/uhlldriver.h"
#include "support/testamount.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

const QByteArray kStx = "\x02";
const QByteArray kEtx = "\x03";

TEST(UhllMessages, VerifyFrameForRoom101)
{
    // The last byte is the XOR of everything after STX, with ETX included. The 24 digits here
    // combine to 0x06, and 0x06 ^ 0x03 gives 0x05.
    EXPECT_EQ(TUhllDriver::BuildVerify("333", 1, "101"), kStx +
                                                             "37333000001999917500310"
                                                             "1" +
                                                             kEtx + "\x05");
}

TEST(UhllMessages, AcknowledgementEchoesSequenceAndMarker)
{
    // Only sequence and marker are expected back from the received message; its type 25 is
    // answered with a record of type 45. The 15 digits combine to 0x33, and ETX turns that into
    // the check byte 0x30.
    TUhllMessage received;
    received.type = "25";
    received.dmm = "333";
    received.sequence = "0001";
    received.marker = "9999";
    EXPECT_EQ(TUhllDriver::BuildAcknowledgement("333", received), kStx +
                                                                      "45333000001"
                                                                      "9999" +
                                                                      kEtx + "\x30");
}

TEST(UhllMessages, PostingRecordLayout)
{
    const QByteArray frame = TUhllDriver::BuildPosting("333", 42, "1203", AmountOf("12.5"));
    // After the type, the dmm, the sequence and the marker 9999 come fields made of a three-digit
    // code, a three-digit length and the value. So 1750041203 is code 175, length 4, value 1203,
    // and 12.5 is sent as 12.50 with length 005.
    const QByteArray record = "61333000042"
                              "9999"
                              "1750041203"
                              "1440010"
                              "1450015"
                              "148015Internet Access"
                              "14900512.50" +
                              kEtx;
    // Leaves off STX in front and the check byte behind; ETX stays part of the record.
    EXPECT_EQ(frame.mid(1, frame.size() - 2), record);
    QByteArray check = record;
    // Works out the check byte independently of the driver, over the record with its ETX but
    // without STX.
    quint8 x = 0;
    for (char c : check)
        x ^= static_cast<quint8>(c);
    EXPECT_EQ(static_cast<quint8>(frame.back()), x);
}

struct DmmCase {
    QByteArray configured, sent;
};
// GoogleTest finds this overload by argument type and uses it to show the parameter, instead of
// dumping the raw bytes of the struct.
void PrintTo(const DmmCase& c, std::ostream* os)
{
    *os << '"' << c.configured.constData() << '"';
}

class UhllDmm : public ::testing::TestWithParam<DmmCase> {};

TEST_P(UhllDmm, IsThreeCharacters)
{
    EXPECT_EQ(TUhllDriver::NormalizedDmm(GetParam().configured), GetParam().sent);
}

// Short values are filled with zeros on the left and long ones keep their first three characters,
// so 1234 becomes 123. An empty setting still gives three characters, which keeps the later parts
// of the record at their fixed positions.
INSTANTIATE_TEST_SUITE_P(Uhll, UhllDmm,
                         ::testing::Values(DmmCase{"7", "007"}, DmmCase{"42", "042"}, DmmCase{"333", "333"},
                                           DmmCase{"1234", "123"}, DmmCase{"", "000"}));

TEST(UhllMessages, SequenceHasFourDigits)
{
    // The number is padded to a fixed width because the record has no separator between sequence
    // and marker.
    EXPECT_EQ(TUhllDriver::SequenceText(1), "0001");
    EXPECT_EQ(TUhllDriver::SequenceText(9998), "9998");
}

// ---------------------------------------------------------------- frames

TEST(UhllFrames, TwoFramesInOneBufferAreTakenOneAfterTheOther)
{
    // The two frames differ only in their marker, which is how the test tells later which one was
    // taken.
    const QByteArray first = TUhllDriver::Frame(TUhllDriver::Record("25", "333", "0001", "0001"));
    const QByteArray second = TUhllDriver::Frame(TUhllDriver::Record("25", "333", "0001", "9999"));
    // Line ends and an ACK byte stand before the first STX and have to be skipped. The last four
    // bytes are the start of a third frame.
    QByteArray buffer = "\r\n\x06" + first + second + second.left(4);
    QByteArray record;
    ASSERT_EQ(TUhllDriver::TakeFrame(buffer, record), TUhllDriver::TFrameRead::Valid);
    // The record comes back without STX and check byte but with its ETX, the same form that
    // ReadMessage is given.
    EXPECT_EQ(record, first.mid(1, first.size() - 2));
    ASSERT_EQ(TUhllDriver::TakeFrame(buffer, record), TUhllDriver::TFrameRead::Valid);
    EXPECT_EQ(TUhllDriver::ReadMessage(record).marker, "9999");
    EXPECT_EQ(TUhllDriver::TakeFrame(buffer, record), TUhllDriver::TFrameRead::Incomplete);
    EXPECT_EQ(buffer, second.left(4)); // the partial frame waits for the rest
}

TEST(UhllFrames, AFrameWaitsForItsCheckByte)
{
    const QByteArray frame = TUhllDriver::BuildVerify("333", 1, "101");
    // ETX alone does not complete a frame, since the check byte follows it and may arrive in a
    // later read.
    QByteArray buffer = frame.chopped(1); // up to and with ETX
    QByteArray record;
    EXPECT_EQ(TUhllDriver::TakeFrame(buffer, record), TUhllDriver::TFrameRead::Incomplete);
    // An incomplete frame must stay in the buffer untouched, or the byte added next would have
    // nothing to complete.
    EXPECT_EQ(buffer, frame.chopped(1));
    buffer += frame.back();
    EXPECT_EQ(TUhllDriver::TakeFrame(buffer, record), TUhllDriver::TFrameRead::Valid);
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(UhllFrames, AWrongCheckByteDropsOnlyThatFrame)
{
    QByteArray bad = TUhllDriver::BuildVerify("333", 1, "101");
    // Flipping one bit guarantees a wrong value: the right 0x05 becomes 0x45.
    bad.back() = char(bad.back() ^ 0x40);
    const QByteArray good = TUhllDriver::BuildVerify("333", 2, "102");
    QByteArray buffer = bad + good;
    QByteArray record;
    // The bad frame is taken out of the buffer along with the report, so the next call starts at
    // the good one. If it stayed, each further call would meet the same bad frame again.
    EXPECT_EQ(TUhllDriver::TakeFrame(buffer, record), TUhllDriver::TFrameRead::BadCheck);
    EXPECT_EQ(TUhllDriver::TakeFrame(buffer, record), TUhllDriver::TFrameRead::Valid);
    EXPECT_EQ(TUhllDriver::ReadMessage(record).sequence, "0002");
}

TEST(UhllFrames, BytesWithoutAFrameAreDropped)
{
    QByteArray buffer = "noise without a start";
    QByteArray record;
    EXPECT_EQ(TUhllDriver::TakeFrame(buffer, record), TUhllDriver::TFrameRead::Incomplete);
    // With no STX in it, nothing in the buffer can become part of a frame, so it is emptied
    // instead of growing with each read.
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(UhllFrames, FieldsAreReadByTheirLengths)
{
    // The commas in the name and the code 999 test that values are cut by length and that an extra
    // field does not disturb the ones after it.
    const QByteArray record =
        TUhllDriver::Record("25", "333", "0007", "9999",
                            {TUhllDriver::Field("008", "Smith,John,Jr"), TUhllDriver::Field("144", "0"),
                             TUhllDriver::Field("175", "101"), TUhllDriver::Field("999", "ignored"),
                             TUhllDriver::Field("144", "0")});
    const TUhllMessage m = TUhllDriver::ReadMessage(record);
    EXPECT_EQ(m.type, "25");
    EXPECT_EQ(m.dmm, "333");
    EXPECT_EQ(m.sequence, "0007");
    EXPECT_EQ(m.marker, "9999");
    // Fields with an unused code and repeated codes are all kept in the message; picking out the
    // needed ones is left to GuestRecord.
    ASSERT_EQ(m.fields.size(), 5);
    const TUHLLRecord r = TUhllDriver::GuestRecord(m);
    // Commas within the name become blanks.
    EXPECT_EQ(r.Name, "Smith John Jr");
    EXPECT_EQ(r.Room, "101");
    EXPECT_EQ(r.Status, "0");
}

TEST(UhllFrames, ALengthThatIsNoNumberEndsTheFields)
{
    // The first field reads as 175, 003, 101. The second has code 144 and the length text 0x1,
    // which is not a decimal number, so its end cannot be found and reading stops there.
    const QByteArray record = "25333000001"
                              "9999"
                              "1750031011440x10" +
                              kEtx;
    const TUhllMessage m = TUhllDriver::ReadMessage(record);
    ASSERT_EQ(m.fields.size(), 1);
    EXPECT_EQ(m.value("175"), "101");
    // Asking for a code that is not in the message gives an empty value, not an error.
    EXPECT_EQ(m.value("144"), "");
}

TEST(UhllFrames, AShortValueIsTakenAsFarAsItGoes)
{
    // The length says 9 but only three characters come before ETX. The value ends there, and ETX
    // does not become part of it.
    const TUhllMessage m = TUhllDriver::ReadMessage("25333000001"
                                                    "9999"
                                                    "175009101" +
                                                    kEtx);
    ASSERT_EQ(m.fields.size(), 1);
    EXPECT_EQ(m.fields[0].value, "101");
}

TEST(UhllFrames, ARecordWithoutStatusIsOk)
{
    // A message with no fields at all must still give status 0.
    EXPECT_EQ(TUhllDriver::GuestRecord(TUhllMessage{}).Status, "0");
}

// ---------------------------------------------------------------- postings

struct ResultCase {
    QByteArray code, message;
    bool success;
};
void PrintTo(const ResultCase& c, std::ostream* os)
{
    *os << '"' << c.code.constData() << '"';
}

class UhllPostingResults : public ::testing::TestWithParam<ResultCase> {};

TEST_P(UhllPostingResults, MessageForCode)
{
    // Starts as the opposite of the expected result, so the test fails if the call leaves the flag
    // unset.
    bool success = !GetParam().success;
    EXPECT_EQ(TUhllDriver::PostingResultMessage(GetParam().code, success), GetParam().message);
    EXPECT_EQ(success, GetParam().success);
}

// Only the exact text 1 is a success. Codes are compared as text, not as numbers: 01 falls under
// the unknown codes, as does an empty code.
INSTANTIATE_TEST_SUITE_P(Uhll, UhllPostingResults,
                         ::testing::Values(ResultCase{"1", "Success", true}, ResultCase{"0", "Denied", false},
                                           ResultCase{"2", "More Information Required", false},
                                           ResultCase{"3", "Overide Required", false},
                                           ResultCase{"4", "Split Acknowledged", false},
                                           ResultCase{"5", "Room / Guest Checked Out", false},
                                           ResultCase{"6", "Invalid Room Number", false},
                                           ResultCase{"7", "Invalid Acc't Number", false},
                                           ResultCase{"8", "Unknow error", false},
                                           ResultCase{"", "Unknow error", false},
                                           ResultCase{"01", "Unknow error", false}));

} // namespace
