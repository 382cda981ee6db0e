// Opera XML-POS messages byte for byte, and the reading of its answers.
#include "drivers/operaxmlpos/operaxmlposdriver.h"
#include "support/testamount.h"

#include <gtest/gtest.h>

namespace {

// Month, day, hour, minute and second are single digits, so a missing leading zero would show in
// 240307 or 090504.
const QDateTime kNow(QDate(2024, 3, 7), QTime(9, 5, 4));

TOperaXmlPosSettings Settings()
{
    // The values differ from each other, so two attributes that swapped their settings would not
    // go unnoticed.
    TOperaXmlPosSettings s;
    s.workstationId = "GW1";
    s.revenueCenter = "2";
    s.waiterId = "3";
    s.paymentMethod = "4";
    return s;
}

TEST(OperaMessages, LinkDescription)
{
    EXPECT_EQ(TOperaXmlPosDriver::BuildLinkDescription(kNow),
              "<LinkDescription Date=\"240307\" Time=\"090504\" VerNum=\"1.0\" />");
}

TEST(OperaMessages, PostInquiryCarriesTheRoomAndSequence)
{
    // The PaymentMethod 4 comes from Settings(), whereas the RequestType 4 and the limit of 16
    // matches are not passed in by the caller. The room travels as InquiryInformation, since an
    // inquiry has no RoomNumber.
    EXPECT_EQ(TOperaXmlPosDriver::BuildPostInquiry(Settings(), "101", 42, kNow),
              "<PostInquiry InquiryInformation=\"101\" MaximumReturnedMatches=\"16\" SequenceNumber=\"42\" "
              "RequestType=\"4\" PaymentMethod=\"4\" Date=\"240307\" Time=\"090504\" RevenueCenter=\"2\" "
              "WaiterId=\"3\" WorkstationId=\"GW1\" />");
}

TEST(OperaMessages, PostRequestHasAll37AttributesInOrder)
{
    TOperaPosting p;
    p.Room = "101";
    p.ReservationId = "R77";
    p.ProfileId = "P9";
    p.LastName = "SMITH";
    p.HotelId = "H1";
    p.Item = "2";
    p.CheckNumber = "C5";
    p.Amount = AmountOf("0.5");
    p.Sequence = 8;
    // One input may fill several attributes: the room is both RoomNumber and InquiryInformation,
    // and 0.5 is both TotalAmount and Subtotal1. The other subtotals are 0, so their sum matches
    // the total; Opera answers DM when it does not.
    EXPECT_EQ(
        TOperaXmlPosDriver::BuildPostRequest(Settings(), p, kNow),
        "<PostRequest RoomNumber=\"101\" ReservationId=\"R77\" ProfileId=\"P9\" LastName=\"SMITH\" "
        "HotelId=\"H1\" RequestType=\"1\" InquiryInformation=\"101\" MatchfromPostList=\"2\" "
        "SequenceNumber=\"8\" TotalAmount=\"050\" CreditLimitOverride=\"N\" PaymentMethod=\"4\" Covers=\"1\" "
        "RevenueCenter=\"2\" ServingTime=\"1\" CheckNumber=\"C5\" Subtotal1=\"050\" Subtotal2=\"0\" "
        "Subtotal3=\"0\" Subtotal4=\"0\" Discount1=\"0\" Discount2=\"0\" Discount3=\"0\" Discount4=\"0\" "
        "Tip=\"0\" ServiceCharge1=\"0\" ServiceCharge2=\"0\" ServiceCharge3=\"0\" ServiceCharge4=\"0\" "
        "Tax1=\"0\" Tax2=\"0\" Tax3=\"0\" Tax4=\"0\" Date=\"240307\" Time=\"090504\" WaiterId=\"3\" "
        "WorkstationId=\"GW1\" />");
}

TEST(OperaMessages, ValuesAreEscapedSoTheyStayOneAttribute)
{
    TOperaPosting p;
    // Unescaped, the quote after the 1 would close RoomNumber and the rest would be read as an
    // attribute of its own.
    p.Room = "1\" Evil=\"x";
    p.LastName = "O'Neil <&>";
    const QByteArray request = TOperaXmlPosDriver::BuildPostRequest(Settings(), p, kNow);
    EXPECT_TRUE(request.contains("RoomNumber=\"1&quot; Evil=&quot;x\""));
    // Each special character is escaped once. Escaping "&" after "<" would turn &lt; into
    // &amp;lt;.
    EXPECT_TRUE(request.contains("LastName=\"O&apos;Neil &lt;&amp;&gt;\""));
    EXPECT_FALSE(request.contains(" Evil=\""));
}

TEST(OperaMessages, TotalAmountIsInHundredths)
{
    // The text has no decimal point and at least three digits, so 0 becomes 000 and 0.5 becomes
    // 050. Smaller fractions are rounded, not cut: 19.999 gives 2000.
    const struct {
        const char* amount;
        const char* text;
    } cases[] = {{"0.5", "050"}, {"12.5", "1250"},   {"3", "300"},
                 {"0", "000"},   {"19.999", "2000"}, {"1234.56", "123456"}};
    for (const auto& c : cases)
        EXPECT_EQ(TOperaXmlPosDriver::TotalAmountText(AmountOf(c.amount)), c.text) << c.amount;
}

TEST(OperaMessages, AnswerStatusTable)
{
    // Codes are compared with their case, so "ok" is as unknown as "ZZ". The empty code, which
    // ReadAnswerStatus gives when it finds no status, also ends as a failed posting.
    const struct {
        const char* code;
        bool success;
        const char* message;
    } cases[] = {
        {"OK", true, "Success"},
        {"CO", false, "Posting denied because overwriting the CreditLimit is not allowed"},
        {"DM", false, "Sum of Subtotals does not match TotalAmount"},
        {"FX", false, "Posting denied because the guest is not allowed to use posting features"},
        {"IA", false, "Invalid Account information"},
        {"NA", false, "Posting Denied - Night-Audit procedure is currently running"},
        {"NP", false, "Posting denied because NoPost is set"},
        {"UR", false, "Unprocessable request (generic error)"},
        {"ZZ", false, "Unknow error"},
        {"", false, "Unknow error"},
        {"ok", false, "Unknow error"},
    };
    for (const auto& c : cases) {
        // The flag starts as the opposite of what is expected, so a call that leaves it untouched
        // fails.
        bool success = !c.success;
        EXPECT_EQ(TOperaXmlPosDriver::AnswerStatusMessage(c.code, success), c.message) << c.code;
        EXPECT_EQ(success, c.success) << c.code;
    }
}

TEST(OperaAnswers, AnswerStatusIsFoundAsTextInTableOrder)
{
    // Each known code is looked up as the exact text AnswerStatus="..", and the first one in table
    // order wins, not the first in the answer. In the third case UR stands before CO, yet CO is
    // found because its table entry comes earlier; the OK there follows &quot; and is no match.
    // Blanks around "=", single quotes or lower case give an empty code.
    const struct {
        QByteArray answer;
        QByteArray code;
    } cases[] = {
        {"\x02<PostAnswer RoomNumber=\"1\" AnswerStatus=\"NA\" />\x03", "NA"},
        {"<PostAnswer ResponseText=\"Smith & Co\" AnswerStatus=\"OK\" />", "OK"}, // not well-formed XML
        {"<PostAnswer AnswerStatus=\"UR\" Other=\"AnswerStatus=&quot;OK\" AnswerStatus=\"CO\"/>", "CO"},
        {"<PostAnswer AnswerStatus=\"ZZ\" />", ""},
        {"<PostAnswer RoomNumber=\"1\" />", ""},
        {"<PostAnswer AnswerStatus = \"OK\" />", ""},
        {"<PostAnswer AnswerStatus='OK' />", ""},
        {"<postanswer answerstatus=\"OK\"/>", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TOperaXmlPosDriver::ReadAnswerStatus(c.answer), c.code) << c.answer.constData();
}

TEST(OperaAnswers, KeepAlivesAreRemovedAndTheRestKept)
{
    // A keep-alive is removed with the framing bytes around it, while those of a neighbouring
    // message stay. One that is cut short is left in the buffer with a false result, so the rest
    // can still be appended to it. In the case with two \x02 in front, taking out the first
    // element leaves the second framed as usual, so the search has to go on after a removal.
    const struct {
        const char* name;
        QByteArray before;
        bool removed;
        QByteArray after;
    } cases[] = {
        {"alone", "\x02<LinkAlive Date=\"240101\" Time=\"101010\" />\x03", true, ""},
        {"before an answer", "\x02<LinkAlive />\x03\x02<PostAnswer AnswerStatus=\"OK\" />\x03", true,
         "\x02<PostAnswer AnswerStatus=\"OK\" />\x03"},
        {"after an answer", "\x02<PostList></PostList>\x03\x02<LinkAlive/>\x03", true,
         "\x02<PostList></PostList>\x03"},
        {"two of them", "\x02<LinkAlive/>\x03\x02<linkalive />\x03", true, ""},
        {"with an end tag", "\x02<LinkAlive></LinkAlive>\x03<PostList>", true, "<PostList>"},
        {"cut short", "\x02<LinkAlive Date=\"24", false, "\x02<LinkAlive Date=\"24"},
        {"framing of both in front", "\x02\x02<LinkAlive/><LinkAlive/>\x03<PostAnswer/>", true,
         "<PostAnswer/>"},
        {"many", QByteArray("\x02<LinkAlive/>\x03").repeated(1000) + "<PostList>", true, "<PostList>"},
        {"none", "\x02<PostList>", false, "\x02<PostList>"},
    };
    for (const auto& c : cases) {
        // RemoveKeepAlives edits its argument in place, so it gets a copy of the constant case.
        QByteArray buffer = c.before;
        EXPECT_EQ(TOperaXmlPosDriver::RemoveKeepAlives(buffer), c.removed) << c.name;
        EXPECT_EQ(buffer, c.after) << c.name;
    }
}

TEST(OperaAnswers, AttributesAreReadAsTextWithTheirNamesInAnyCase)
{
    // An empty attribute and a missing one are different answers: RoomNumber="" gives an empty
    // text, no RoomNumber gives nullopt. The name must match as a whole and outside of values, so
    // OldSequenceNumber is not SequenceNumber. Unlike ReadAnswerStatus, this accepts single quotes
    // and blanks around "=".
    const struct {
        QByteArray element, name;
        std::optional<QByteArray> value;
    } cases[] = {
        {"<PostAnswer SequenceNumber=\"12\" />", "SequenceNumber", "12"},
        {"<postanswer sequencenumber = '12'/>", "SequenceNumber", "12"},
        {"<PostAnswer RoomNumber=\"\" />", "RoomNumber", ""},
        {"<PostAnswer ResponseText=\"Smith & Co\" RoomNumber=\"101\" />", "RoomNumber", "101"},
        {"<PostAnswer OldSequenceNumber=\"3\" />", "SequenceNumber", std::nullopt},
        {"<PostAnswer ResponseText=\"SequenceNumber\" />", "SequenceNumber", std::nullopt},
        {"<PostAnswer AnswerStatus=\"OK\" />", "RoomNumber", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TOperaXmlPosDriver::AttributeText(c.element, c.name), c.value) << c.element.constData();
}

TEST(OperaAnswers, PostListNamesInAnyCaseAndUnknownAttributesIgnored)
{
    const QByteArray answer = "\x02<POSTLIST Foo=\"1\"><postlistitem roomnumber=\"101\" RESERVATIONID=\"R1\" "
                              "FirstName=\"Ann\" lastname=\"Lee\" ProfileID=\"P1\" hotelid=\"H\" Other=\"x\" "
                              "reference1=\"A\" /><PostListItem RoomNumber=\"101\" LastName=\"Kim &amp; Co\" "
                              "Reference2=\"B\" DEFREF1=\"C\"></PostListItem></postlist>\x03";
    TPostingReferences refs;
    // A leftover value shows that ReadPostList replaces what the caller's record held before.
    refs.Reference1 = "stale";
    const TMicrosXMLArr items = TOperaXmlPosDriver::ReadPostList(answer, refs);
    // The items are indexed below, so a short list has to end the test here.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].RoomNumber, "101");
    EXPECT_EQ(items[0].ReservationId, "R1");
    EXPECT_EQ(items[0].FirstName, "Ann");
    EXPECT_EQ(items[0].LastName, "Lee");
    EXPECT_EQ(items[0].ProfileId, "P1");
    EXPECT_EQ(items[0].HotelId, "H");
    // The answer carries no item number. It is the item's place in the list, counted from 1.
    EXPECT_EQ(items[0].ItemNo, "1");
    EXPECT_EQ(items[1].ItemNo, "2");
    // Entities are decoded on reading, the reverse of the escaping done for requests.
    EXPECT_EQ(items[1].LastName, "Kim & Co");
    // The references are gathered over the whole list into one record: A comes from the first
    // item, B and C from the second.
    EXPECT_EQ(refs.Reference1, "A");
    EXPECT_EQ(refs.Reference2, "B");
    EXPECT_EQ(refs.Defref1, "C");

    // A new list starts without the references of the last one.
    ASSERT_EQ(TOperaXmlPosDriver::ReadPostList("<PostList><PostListItem RoomNumber=\"7\" /></PostList>", refs)
                  .size(),
              1);
    // refs still held A, B and C from the first answer, and this list names none of them. Without
    // the reset they would be taken for references of the new list.
    EXPECT_EQ(refs.Reference1, "");
    EXPECT_EQ(refs.Reference2, "");
    EXPECT_EQ(refs.Defref1, "");
}

TEST(OperaAnswers, PostListValuesAreCutToTheirWidthsAndConvertedToUtf8)
{
    const QByteArray longId(30, '7');
    // The byte \xfc is a Latin-1 "ü" and not valid UTF-8, so the answer has to be converted before
    // its values are used.
    const QByteArray answer =
        "<PostList><PostListItem RoomNumber=\"" + longId + "\" LastName=\"M\xfcller\" /></PostList>";
    TPostingReferences refs;
    const TMicrosXMLArr items = TOperaXmlPosDriver::ReadPostList(answer, refs);
    ASSERT_EQ(items.size(), 1);
    // Of the 30 digits the first 20 are kept.
    EXPECT_EQ(items[0].RoomNumber, QByteArray(20, '7'));
    // The single byte FC has become the two bytes C3 BC, so a converted value can be longer than
    // the one received.
    EXPECT_EQ(items[0].LastName, "M\xc3\xbcller");
}

} // namespace
