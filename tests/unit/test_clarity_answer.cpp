// Reading Clarity answers: the guest list the PMS sizes, dates and numbers, and the posting rule.
#include "drivers/clarity/clarityanswer.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// The parser gets its input through this wrapper in the cases below; the inner bytes go in as they
// are, so a case can also place bare fields outside a Guest element.
QByteArray Doc(const QByteArray& inner)
{
    return "<PHMXML>" + inner + "</PHMXML>";
}
QByteArray Guest(const QByteArray& number, const QByteArray& surname)
{
    return "<Guest><GuestNumber>" + number + "</GuestNumber><Surname>" + surname + "</Surname></Guest>";
}

// The most recent number sets the length of the list and says which entry the fields after it
// fill. The sequence 1, 3 therefore gives three entries, with the second left at number 0.
TEST(ClarityAnswer, GuestNumbersSizeTheList)
{
    // 2 then 1: the list is cut back to one guest by the second number.
    TGuestSearchResult r = ParseClarityVerifyAnswer(Doc(Guest("2", "Two") + Guest("1", "One")));
    ASSERT_EQ(r.Guests.size(), 1);
    EXPECT_EQ(r.Guests[0].GuestNumber, 1);
    EXPECT_EQ(r.Guests[0].Surname, "One");

    r = ParseClarityVerifyAnswer(Doc(Guest("1", "One") + Guest("3", "Three")));
    ASSERT_EQ(r.Guests.size(), 3);
    EXPECT_EQ(r.Guests[1].GuestNumber, 0); // a gap stays an empty guest
    EXPECT_EQ(r.Guests[2].Surname, "Three");
}

// A rejected number must also discard the Surname behind it. If only the number were skipped,
// "Intruder" would land in guest 1, which was still the current one.
TEST(ClarityAnswer, NumbersOutsideOneToHundredAndTheirFieldsAreIgnored)
{
    for (const QByteArray number : {"0", "-3", "101", "2000000000"}) {
        const TGuestSearchResult r =
            ParseClarityVerifyAnswer(Doc(Guest("1", "One") + Guest(number, "Intruder")));
        ASSERT_EQ(r.Guests.size(), 1) << number.constData();
        EXPECT_EQ(r.Guests[0].Surname, "One") << number.constData();
    }
    EXPECT_EQ(ParseClarityVerifyAnswer(Doc(Guest("100", "Last"))).Guests.size(), 100);
    // With no number read yet there is no guest to take the surname, so the list stays empty
    // instead of gaining one.
    EXPECT_TRUE(ParseClarityVerifyAnswer(Doc("<Surname>BeforeAnyGuest</Surname>")).Guests.isEmpty());
}

TEST(ClarityAnswer, FieldsAreReadAndCut)
{
    const TGuestSearchResult r = ParseClarityVerifyAnswer(
        Doc("<number>1234567890123</number><RoomStatus>Occupied</RoomStatus><Reference>R1</Reference>"
            "<ArrivalDate>20211109</ArrivalDate><DepartureDate>20211112</DepartureDate><Nights> 3 </Nights>"
            "<CreditRemaining>12.75</CreditRemaining>"));
    // Thirteen digits were sent and the first ten are kept.
    EXPECT_EQ(r.Number, "1234567890");
    EXPECT_EQ(r.Reference, "R1");
    EXPECT_EQ(r.ArrivalDate, QDateTime(QDate(2021, 11, 9), QTime(0, 0)));
    EXPECT_EQ(r.DepartureDate.date(), QDate(2021, 11, 12));
    EXPECT_EQ(r.Nights, 3);
    EXPECT_DOUBLE_EQ(r.CreditRemaining, 12.75);
}

TEST(ClarityAnswer, UnreadableValuesThrow)
{
    // Each value here fails as a whole: 3a is not read as 3, a date needs eight digits, and the
    // decimal sign is a point. 99999999999 does not fit a 32-bit integer, so it throws, while
    // 2000000000 above fits and is merely ignored.
    for (const QByteArray inner :
         {"<GuestNumber>x</GuestNumber>", "<Nights>3a</Nights>", "<ArrivalDate>2021119</ArrivalDate>",
          "<CreditRemaining>1,5</CreditRemaining>", "<GuestNumber>99999999999</GuestNumber>"})
        EXPECT_THROW(ParseClarityVerifyAnswer(Doc(inner)), std::runtime_error) << inner.constData();
}

TEST(ClarityAnswer, PostingIsBookedOnlyForSuccessNotPrecededByALetter)
{
    // A match is refused when a letter stands directly before it, and the search then goes on: in
    // "UNSUCCESSFUL, retry: SUCCESS" the first match is refused and the second counts. A digit or
    // a tag's bracket before the word does not refuse it.
    const struct {
        QByteArray answer;
        bool booked;
    } cases[] = {{"<Status>SUCCESS</Status>", true},
                 {"<Status>success</Status>", true},
                 {"<Status>SUCCESSFUL</Status>", true},
                 {"<Status>UNSUCCESSFUL</Status>", false},
                 {"<Status>unsuccessful</Status>", false},
                 {"NOSUCCESS", false},
                 {"UNSUCCESSFUL, retry: SUCCESS", true},
                 {"<Status>FAILED</Status>", false},
                 {"SUCCESS", true},
                 {"1SUCCESS", true}};
    for (const auto& c : cases)
        EXPECT_EQ(IsClarityPostingBooked(c.answer), c.booked) << c.answer.constData();
}

TEST(ClarityAnswer, AnswerEndsAtTheFirstClosingTag)
{
    // Without a closing tag the answer is still incomplete. The tag matches in either case, and
    // whatever follows it is dropped, so a later SUCCESS cannot be taken for this answer's status.
    EXPECT_FALSE(HasClosingPhmxml("<PHMXML><Status>SUCC"));
    EXPECT_EQ(CutAfterClosingPhmxml("<PHMXML>a</phmxml><x>SUCCESS</x>"), "<PHMXML>a</phmxml>");
}

} // namespace
