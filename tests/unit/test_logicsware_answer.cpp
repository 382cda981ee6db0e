// Reading Logicsware room-status answers, whose guest number element "<Guest ID>" is not XML.
#include "drivers/logicsware/logicswareanswer.h"

#include <gtest/gtest.h>

namespace {

TEST(LogicswareAnswer, GuestIdIsReadUnderEitherName)
{
    // The space in "Guest ID" makes the element malformed, so a strict XML parser would stop there
    // and lose GuestName too. Letter case and the number of spaces must not matter either.
    for (const QByteArray element : {"Guest ID", "GuestID", "guest id", "Guest  ID"}) {
        const TLogicswareRoomStatus s =
            ParseLogicswareRoomStatus("<RoomStatus><Status>CheckedIn</Status><" + element + ">R7</" +
                                      element + "><GuestName>Ann Lee</GuestName></RoomStatus>");
        EXPECT_EQ(s.guestId, "R7") << element.constData();
        EXPECT_EQ(s.guestName, "Ann Lee") << element.constData(); // what follows is still read
        EXPECT_TRUE(IsCheckedIn(s));
    }
}

TEST(LogicswareAnswer, FieldsAreCutAndStatusesIgnoreCase)
{
    const TLogicswareRoomStatus s =
        ParseLogicswareRoomStatus("<roomstatus><STATUS>checkedout</STATUS><GuestName>" +
                                  QByteArray(120, 'N') + "</GuestName></roomstatus>");
    EXPECT_TRUE(IsCheckedOut(s));
    // 120 characters go in and the first 100 are kept.
    EXPECT_EQ(s.guestName.size(), 100);
}

TEST(LogicswareAnswer, ChargeIsDecidedOnceItsResponseIsWhole)
{
    // A charge answer may arrive in pieces. Until the closing tag is there, "Do" could still
    // become "Done", so the answer is not yet whole.
    EXPECT_FALSE(HasWholeResponse("<Response>"));
    EXPECT_FALSE(HasWholeResponse("<Response>Do"));
    EXPECT_TRUE(HasWholeResponse("<response>Done</RESPONSE>"));
    EXPECT_TRUE(IsChargeDone("<response>done</response>"));
    // The whole content has to be "Done", in any case; a text that merely starts with it does not
    // count.
    EXPECT_FALSE(IsChargeDone("<Response>Done later</Response>"));
}

} // namespace
