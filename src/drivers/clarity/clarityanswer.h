#pragma once
#include "engine/enginetypes.h"

#include <QByteArray>

// Reading the answers of the Clarity web gateway (PHMXML documents). Element names ignore letter case.

// The answer is whole once "</PHMXML>" (letter case ignored) has arrived; it is cut just after it.
inline const QByteArray kClosingPhmxml = QByteArrayLiteral("</phmxml>");
bool HasClosingPhmxml(const QByteArray& answer);
QByteArray CutAfterClosingPhmxml(const QByteArray& answer);

// Guest numbers beyond this are not believed: the guest list is sized by them.
constexpr int kMaxClarityGuests = 100;

// The verify answer (UTF-8) as a search result. Text goes to the element of the latest start tag.
// GuestNumber n starts guest n (the list is resized to n, entry n cleared); a number below 1 or above
// kMaxClarityGuests is ignored, and so are the guest fields that follow it until the next GuestNumber.
// Dates are "YYYYMMDD". Throws std::runtime_error when a Nights, GuestNumber, CreditRemaining or date
// cannot be read.
TGuestSearchResult ParseClarityVerifyAnswer(const QByteArray& utf8Answer);

// A posting answer books the charge when it holds "SUCCESS" (any letter case) not preceded by a letter:
// "UNSUCCESSFUL" is a refusal.
bool IsClarityPostingBooked(const QByteArray& answer);
