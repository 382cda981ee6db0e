#pragma once
#include <QByteArray>

// Reading the answers of the Logicsware call-server web API. Element names ignore letter case.

struct TLogicswareRoomStatus {
    static constexpr int kStatus = 50, kGuestName = 100, kGuestId = 50;
    QByteArray status;    // "CheckedIn", "CheckedOut" or anything else (code page)
    QByteArray guestName; // code page
    QByteArray guestId;   // code page
};

// The room-status answer is whole once "</RoomStatus>" has arrived; it is cut just after it.
inline const QByteArray kClosingRoomStatus = QByteArrayLiteral("</RoomStatus>");
bool HasClosingRoomStatus(const QByteArray& answer);
QByteArray CutAfterClosingRoomStatus(const QByteArray& answer);

// The room-status answer (UTF-8). The API writes the guest number as <Guest ID>..</Guest ID>, which
// is no XML element; it is read as GuestID.
TLogicswareRoomStatus ParseLogicswareRoomStatus(const QByteArray& utf8Answer);

bool IsCheckedIn(const TLogicswareRoomStatus& status);
bool IsCheckedOut(const TLogicswareRoomStatus& status);

// The charge answer is decided once it holds a whole Response element (or the body has ended); booked
// when it holds "<Response>Done</Response>" (letter case ignored).
bool HasOpeningResponseTag(const QByteArray& answer);
bool HasWholeResponse(const QByteArray& answer);
bool IsChargeDone(const QByteArray& answer);
