// Byte layouts of the Micros, IDS-Micros and InnQuest requests and the reading of their answers.
#include "base/textroutines.h"
#include "drivers/innquest/innquestdriver.h"
#include "drivers/kit/microsframing.h"
#include "drivers/micros/microsdriver.h"
#include "engine/transactionlog.h"
#include "support/testamount.h"

#include <gtest/gtest.h>

namespace {

namespace F = MicrosFraming;
// The header is 4 + 14 = 18 bytes, which puts the \x02 that follows it at position 19 in the
// layouts below.
const QByteArray kHeader = QByteArray("   1") + "CompName      ";

TEST(MicrosMessages, VerifyForRoom101IsFortyNineBytesWithChecksum0789)
{
    const QByteArray text = TMicrosDriver::BuildVerifyText(kHeader, "101");
    // The text is 18 bytes of header, \x02, 7 bytes of request and room, 16 blanks and \x03: 18 +
    // 1 + 7 + 16 + 1 = 43.
    EXPECT_EQ(text, QByteArray("   1CompName      ") + '\x02' + " 1 101 " + QByteArray(16, ' ') + '\x03');
    EXPECT_EQ(text.size(), 43);
    // The checksum is the sum of the text's bytes, \x02 and \x03 included, as four hex digits:
    // 1929 is 0789.
    EXPECT_EQ(F::Checksum(text), "0789");
    const QByteArray message = F::Frame(text);
    // Frame adds six bytes: \x01 in front, the four checksum digits and \x04 at the end.
    EXPECT_EQ(message.size(), 49);
    EXPECT_EQ(message, '\x01' + text + "0789" + '\x04');
}

TEST(MicrosMessages, PostingPlacesEveryFieldAtItsPosition)
{
    TMicrosPosting p;
    p.Room = "102";
    p.MatchedName = "BROWN";
    p.MatchedSlot = 2;
    // Just the 7 of "7x" reaches the message, right-aligned as "  7" at the end of the field group
    // at position 60.
    p.WorkstationNum2 = "7x";
    p.Sequence = 12;
    p.PaymentMethod = "4";
    p.Amount = AmountOf("5");
    const QByteArray text = TMicrosDriver::BuildPostingText(kHeader, p);
    ASSERT_EQ(text.size(), 219);
    EXPECT_EQ(F::Frame(text).size(), 225);
    // Positions count from 1, while mid() counts from 0.
    auto at = [&text](int position, int width) { return text.mid(position - 1, width); };
    EXPECT_EQ(at(19, 4), QByteArray("\x02 2 "));
    EXPECT_EQ(at(23, 16), QByteArray("102").leftJustified(16));
    EXPECT_EQ(at(39, 4), "   0");
    EXPECT_EQ(at(43, 16), QByteArray("BROWN").leftJustified(16));
    EXPECT_EQ(at(59, 1), "2");
    EXPECT_EQ(at(60, 11), "   1   1  7");
    EXPECT_EQ(at(71, 7), "  1   1");
    EXPECT_EQ(at(78, 4), "  12");
    EXPECT_EQ(at(82, 4), "   1");
    EXPECT_EQ(at(86, 3), "  4");
    EXPECT_EQ(at(89, 10), "      5.00");
    // Twelve unused amounts of ten columns fill positions 99 to 218, so the closing \x03 lands on
    // 219. They must be written as 0.00, not left blank.
    EXPECT_EQ(at(99, 120), QByteArray("      0.00").repeated(12));
    EXPECT_EQ(at(219, 1), "\x03");

    p.PaymentMethod.clear();
    // An empty payment method is sent as 1. Offset 85 is position 86, the field checked above.
    EXPECT_EQ(TMicrosDriver::BuildPostingText(kHeader, p).mid(85, 3), "  1");
}

TEST(MicrosMessages, NameFieldsBeyondTheFirstNeedTheAnswerToReachThem)
{
    // 22 bytes stand before the names, and each name field is 16 wide: the first ends at byte 38,
    // the second at 54, the third at 70. This answer has 22 + 16 + 6 + 6 = 50 bytes, so it reaches
    // just the first. The literal is split after \x03 because "ABCD" are hex digits and would
    // otherwise become part of the escape.
    const QByteArray answer50 = QByteArray(22, 'h') + QByteArray("SMITH,JOHN").leftJustified(16) + "JONES " +
                                "\x03"
                                "ABCD\x04";
    ASSERT_EQ(answer50.size(), 50);
    EXPECT_EQ(TMicrosDriver::NameField(answer50, 1), QByteArray("SMITH,JOHN").leftJustified(16));
    EXPECT_FALSE(TMicrosDriver::NameField(answer50, 2).has_value());
    // Four more bytes make 54, exactly the end of the second field.
    const QByteArray answer54 = answer50 + "xxxx";
    EXPECT_TRUE(TMicrosDriver::NameField(answer54, 2).has_value());
    EXPECT_FALSE(TMicrosDriver::NameField(answer54, 3).has_value());
    EXPECT_EQ(TMicrosDriver::MatchedNameOf(QByteArray("SMITH,JOHN").leftJustified(16)), "SMITH");
    // Without a comma the name is cut at the field width of 16.
    EXPECT_EQ(TMicrosDriver::MatchedNameOf("NOCOMMA NAME LONGER"), "NOCOMMA NAME LON");
}

TEST(InnQuestMessages, VerifyForRoom101Is172BytesWithChecksum16EA)
{
    const QByteArray text = TInnQuestDriver::BuildVerifyText(kHeader, "101");
    // InnQuest pads with 139 blanks instead of 16: 18 + 1 + 7 + 139 + 1 = 166, and 172 once
    // framed. The bytes add up to 5866, which is 16EA.
    EXPECT_EQ(text, QByteArray("   1CompName      ") + '\x02' + " 2 101 " + QByteArray(139, ' ') + '\x03');
    EXPECT_EQ(F::Checksum(text), "16EA");
    EXPECT_EQ(F::Frame(text).size(), 172);
}

TEST(InnQuestMessages, PostingPlacesEveryFieldAtItsPosition)
{
    TInnQuestPosting p;
    p.Room = "102";
    p.MatchedName = "BROWN,PETER";
    p.MatchedSlot = 5;
    p.WorkstationNum2 = "3";
    p.Sequence = 9999;
    p.Amount = AmountOf("12.5");
    const QByteArray text = TInnQuestDriver::BuildPostingText(kHeader, p);
    ASSERT_EQ(text.size(), 209);
    EXPECT_EQ(F::Frame(text).size(), 215);
    auto at = [&text](int position, int width) { return text.mid(position - 1, width); };
    EXPECT_EQ(at(19, 4), QByteArray("\x02 2 "));
    EXPECT_EQ(at(23, 10), "102       ");
    EXPECT_EQ(at(33, 16), QByteArray("BROWN,PETER").leftJustified(16));
    EXPECT_EQ(at(49, 1), "5");
    EXPECT_EQ(at(50, 8), QByteArray(8, ' '));
    // Numbers and amounts are left-aligned here, unlike the right-aligned Micros ones. The
    // workstation number fills two fields, 6 and 4 wide.
    EXPECT_EQ(at(58, 10), "3     3   ");
    EXPECT_EQ(at(68, 4), "9999");
    EXPECT_EQ(at(72, 7), QByteArray(7, ' '));
    // The amount is written twice, in ten columns each and with two decimals.
    EXPECT_EQ(at(79, 20), "12.50     12.50     ");
    EXPECT_EQ(at(99, 110), QByteArray(110, ' '));
    EXPECT_EQ(at(209, 1), "\x03");
}

struct NormalizeCase {
    const char* field;
    const char* normalized;
};

TEST(InnQuestMessages, NameNormalization)
{
    // The result starts with a blank unless the name is empty. Text before ":" is dropped when a
    // name follows it, but kept when just blanks do. With a comma the trailing blanks stay;
    // without one they are trimmed.
    const NormalizeCase cases[] = {
        {"SMITH,JOHN      ", " SMITH JOHN      "},
        {"MR:SMITH,JOHN   ", " SMITH JOHN   "},
        {"SMITH:          ", " SMITH"},
        {"  JOHN SMITH    ", " JOHN SMITH"},
        {"                ", ""},
    };
    for (const NormalizeCase& c : cases)
        EXPECT_EQ(TInnQuestDriver::NormalizedName(c.field), c.normalized) << c.field;
}

TEST(MicrosFramingValues, FieldsRefuseWhatWouldShiftThem)
{
    EXPECT_TRUE(F::FitsField("1234", 4));
    EXPECT_FALSE(F::FitsField("12345", 4));
    // A control character inside a value could be taken for framing, so it is refused even where
    // the length fits.
    for (char control : {'\x01', '\x02', '\x03', '\x04', '\x06', '\r', '\n'})
        EXPECT_FALSE(F::FitsField(QByteArray("1") + control, 4)) << int(control);
    // Acknowledge bytes are taken out wherever they stand, even in the middle of the text. The
    // result tells whether there were any, so the second call returns false.
    QByteArray buffer("\x06\x01"
                      "abc\x06\x04");
    EXPECT_TRUE(F::RemoveAcks(buffer));
    EXPECT_EQ(buffer, "\x01"
                      "abc\x04");
    EXPECT_FALSE(F::RemoveAcks(buffer));
}

struct WrapCase {
    qint32 before;
    TSequenceWrap rule;
    qint32 after;
};

TEST(MicrosSequence, WrapsOfTheFamily)
{
    // The next number is one higher, or 1 once that reaches the limit: 253 gives 254, but 254
    // would give 255 and gives 1. A stored 12345, already past both limits, also restarts at 1
    // instead of counting on.
    const WrapCase cases[] = {{254, TSequenceWrap::From255, 1},     {253, TSequenceWrap::From255, 254},
                              {9999, TSequenceWrap::From10000, 1},  {9998, TSequenceWrap::From10000, 9999},
                              {12345, TSequenceWrap::From10000, 1}, {12345, TSequenceWrap::From255, 1}};
    for (const WrapCase& c : cases)
        EXPECT_EQ(TTransactionLog::NextSequence(c.before, c.rule), c.after) << c.before;
}

} // namespace
