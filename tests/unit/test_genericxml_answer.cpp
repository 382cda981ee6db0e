// Reading the Generic XML PMS answers: the cut after the closing Response tag, the encodings an answer
// may arrive in, and what the verify answer's elements fill in.
#include "drivers/genericxml/genericxmlanswer.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// The cut ends at the first closing tag, whichever case it is written in, and an answer that has
// none passes through whole.
TEST(GenericXmlAnswer, CutKeepsTheFirstClosingResponseTagWhateverItsCase)
{
    // The upper-case tag comes first and ends the cut, so both "trailing" and the second closing
    // tag are dropped.
    EXPECT_EQ(CutAfterClosingResponse("<Response><Room>1</Room></RESPONSE>trailing</Response>"),
              "<Response><Room>1</Room></RESPONSE>");
    EXPECT_EQ(CutAfterClosingResponse("<Response><Room>1"), "<Response><Room>1");
    EXPECT_TRUE(HasClosingResponse("x</response>"));
    // An opening tag alone does not count as the end of an answer.
    EXPECT_FALSE(HasClosingResponse("<Response>"));
    EXPECT_TRUE(IsHtmlPage("<HTML><body>500</body></HTML>"));
}

TEST(GenericXmlAnswer, Utf8AnswersStayAndCodePageAnswersAreConverted)
{
    // C3 BC is already valid UTF-8 for ü; converting it again would encode the letter twice.
    EXPECT_EQ(GenericXmlAnswerToUtf8("M\xC3\xBCller"), "M\xC3\xBCller");
    // FC followed by a plain letter is not valid UTF-8, so the byte is taken as the code page's ü
    // and becomes C3 BC.
    EXPECT_EQ(GenericXmlAnswerToUtf8("M\xFCller"), "M\xC3\xBCller");
    EXPECT_EQ(GenericXmlAnswerToUtf8("plain"), "plain");
}

TEST(GenericXmlAnswer, VerifyAnswerFillsStatusRoomAndGuestsInAnyOrderAndCase)
{
    // One guest stands before the room and one after it, the status comes last, and the second id
    // has blanks around it that must not spoil the number.
    const TGuestSearchResult r = ParseGenericXmlVerifyAnswer(
        "<response><guest><guestid>7</guestid><fullname>John Smith</fullname></guest>"
        "<ROOM>100</ROOM><Guest><FullName>M\xC3\xBCller Anna</FullName><GuestID> 8 </GuestID></Guest>"
        "<STATUS>occupied</STATUS><Other>x</Other></response>");
    EXPECT_EQ(r.RoomStatus, "occupied");
    EXPECT_TRUE(IsOccupied(r));
    EXPECT_EQ(r.Number, "100");
    ASSERT_EQ(r.Guests.size(), 2);
    EXPECT_EQ(r.Guests[0].FirstName, "JOHN SMITH");
    EXPECT_EQ(r.Guests[0].GuestNumber, 7);
    EXPECT_EQ(r.Guests[1].FirstName, "M\xDCLLER ANNA"); // upper-cased, back in the code page
    EXPECT_EQ(r.Guests[1].GuestNumber, 8);
    // The full name goes undivided into FirstName; nothing is split off into Surname.
    EXPECT_TRUE(r.Guests[1].Surname.isEmpty());
}

TEST(GenericXmlAnswer, FieldsAreCutToTheirCapacities)
{
    const QByteArray longName(60, 'a');
    const TGuestSearchResult r = ParseGenericXmlVerifyAnswer(
        "<Response><Status>OccupiedOccupiedOccupied</Status><Room>12345678901234</Room><Guest><FullName>" +
        longName + "</FullName></Guest></Response>");
    // 24 characters are cut to 20, and what is left no longer equals "Occupied", so the room does
    // not count as occupied.
    EXPECT_EQ(r.RoomStatus, "OccupiedOccupiedOccu");
    EXPECT_FALSE(IsOccupied(r));
    EXPECT_EQ(r.Number, "1234567890");
    // 60 letters are cut to 50 and upper-cased.
    EXPECT_EQ(r.Guests[0].FirstName, QByteArray(50, 'A'));
}

TEST(GenericXmlAnswer, GuestFieldsBeforeAnyGuestAreIgnoredAndTextAfterAnEndTagBelongsToTheLastStartTag)
{
    const TGuestSearchResult r =
        ParseGenericXmlVerifyAnswer("<Response><FullName>Nobody</FullName><GuestID>5</GuestID><Room>1</Room>"
                                    "<Guest><FullName>A</FullName>B</Guest></Response>");
    ASSERT_EQ(r.Guests.size(), 1);
    // After the end tag of FullName the latest start tag is still FullName, so "B" lands there and
    // replaces "A" instead of being appended.
    EXPECT_EQ(r.Guests[0].FirstName, "B");
    // The 5 came before any guest existed and is not carried over to the guest that follows, whose
    // number stays 0.
    EXPECT_EQ(r.Guests[0].GuestNumber, 0);
}

TEST(GenericXmlAnswer, LineBreaksAndIndentingBetweenElementsChangeNothing)
{
    // Blank text after an end tag would otherwise land in the element of the latest start tag.
    const TGuestSearchResult r = ParseGenericXmlVerifyAnswer("<?xml version=\"1.0\"?>\r\n<Response>\r\n"
                                                             "  <Status>Occupied</Status>\r\n"
                                                             "  <Room>100</Room>\r\n"
                                                             "  <Guest>\r\n"
                                                             "    <FullName>John Smith</FullName>\r\n"
                                                             "    <GuestID>1</GuestID>\r\n"
                                                             "  </Guest>\r\n"
                                                             "</Response>\r\n");
    EXPECT_EQ(r.RoomStatus, "Occupied");
    EXPECT_EQ(r.Number, "100");
    ASSERT_EQ(r.Guests.size(), 1);
    EXPECT_EQ(r.Guests[0].FirstName, "JOHN SMITH");
    EXPECT_EQ(r.Guests[0].GuestNumber, 1);
}

TEST(GenericXmlAnswer, AnswerCutShortGivesWhatArrived)
{
    const TGuestSearchResult r = ParseGenericXmlVerifyAnswer("<Response><Status>Occupied</Status><Room>10");
    EXPECT_TRUE(IsOccupied(r));
    // "10" has no tag after it and may be the start of a longer number such as 101, so the room
    // stays empty rather than half read; the status was complete and is kept.
    EXPECT_TRUE(r.Number.isEmpty());
}

// "7a" is not read as 7: the parser throws, so a caller has to be ready for std::runtime_error.
TEST(GenericXmlAnswer, GuestIdThatIsNotAWholeNumberThrows)
{
    EXPECT_THROW(ParseGenericXmlVerifyAnswer("<Response><Guest><GuestID>7a</GuestID></Guest></Response>"),
                 std::runtime_error);
}

TEST(GenericXmlAnswer, PaymentAnswers)
{
    // The two flags are separate: an answer can be decided and still be no success. The match is
    // exact apart from case, so a blank before Success makes it a failure, and an opening tag with
    // an attribute is not recognised at all. A Success in a second Response wins over an earlier
    // Failed.
    struct Case {
        QByteArray answer;
        bool decided, success;
    } cases[] = {
        {"<Response>Success</Response>", true, true},
        {"<response>SUCCESS</response>", true, true},
        {"<Response>Failed</Response>", true, false},
        {"<Response> Success</Response>", true, false},
        {"<Response id=\"1\">Success</Response>", false, false},
        {"<Response>Failed</Response><Response>Success</Response>", true, true},
        {"<html>error</html>", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HasOpeningResponse(c.answer), c.decided) << c.answer.constData();
        EXPECT_EQ(IsPaymentSuccess(c.answer), c.success) << c.answer.constData();
    }
}

} // namespace
