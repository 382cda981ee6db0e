#pragma once
#include "engine/enginetypes.h"

#include <QByteArray>

// Reading the Generic XML PMS answers. Element names are compared without regard to letter case.

// The markers an answer is judged by (a driver also looks for them as the answer arrives).
inline const QByteArray kOpeningResponse = QByteArrayLiteral("<Response>");
inline const QByteArray kClosingResponse = QByteArrayLiteral("</Response>");
inline const QByteArray kHtmlPageEnd = QByteArrayLiteral("</html>");

// The answer up to and including the first "</Response>" (letter case ignored); whole when there is none.
bool HasClosingResponse(const QByteArray& answer);
QByteArray CutAfterClosingResponse(const QByteArray& answer);
// An HTML error page ("</html>"). HTML tags ignore letter case, so a server that writes "</HTML>" sends an
// error page too; taking it for an answer would turn a server error into "Not Found" or a time-out.
bool IsHtmlPage(const QByteArray& answer);

// The answer in UTF-8: kept when it already is well-formed UTF-8, else read as the code page.
QByteArray GenericXmlAnswerToUtf8(const QByteArray& answer);

// The verify answer (UTF-8) as a search result: Status, Room and per Guest its FullName (upper-cased) and
// GuestID. Text goes to the element of the latest start tag. Texts are code-page bytes cut to their
// fields. Throws std::runtime_error when a GuestID is not a whole number.
TGuestSearchResult ParseGenericXmlVerifyAnswer(const QByteArray& utf8Answer);

// "Occupied" in any letter case.
bool IsOccupied(const TGuestSearchResult& result);

// The payment answer: decided once it holds "<Response>"; booked when it holds
// "<Response>Success</Response>" (letter case ignored).
bool HasOpeningResponse(const QByteArray& answer);
bool IsPaymentSuccess(const QByteArray& answer);
