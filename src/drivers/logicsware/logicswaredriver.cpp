/*
 * Turns a verify or a posting into an HTTP GET and its answer into one result for the engine.
 * Verify and Post build a URL and pass it to Send; the answer is then judged by JudgeIfComplete
 * while it arrives, or by JudgeAtEnd when the body has ended. Both lead to DecideVerify or
 * DecidePayment, which finish the pending request. The answer text lives in the engine, and the
 * marker searches work on that shared buffer.
 */
#include "drivers/logicsware/logicswaredriver.h"

#include "drivers/genericxml/genericxmlanswer.h"
#include "drivers/genericxml/genericxmlurl.h"
#include "drivers/logicsware/logicswareanswer.h"
#include "engine/driverkit.h"
#include "engine/guestcache.h"
#include "engine/pmsengine.h"

#include <QUrl>

void TLogicswareDriver::Verify(TTempDBEntry& entry)
{
    VerifyLogicsware(entry.Room);
}

void TLogicswareDriver::Post(TTempDBEntry& entry, const QByteArray&, TAmount amount)
{
    PostLogicswareCharge(entry.Room, amount);
}

void TLogicswareDriver::VerifyLogicsware(const QByteArray& room)
{
    Send(TRequest::Verify, "Request Roomstatus : ",
         "http://" + engine().host() + "/CallserverAPI/Roomstatus.aspx?Room=" + GenericXmlQueryValue(room));
}

void TLogicswareDriver::PostLogicswareCharge(const QByteArray& room, TAmount amount)
{
    Send(TRequest::Payment, "Request Postinternetcharge : ", ChargeUrl(engine().host(), room, amount));
}

QByteArray TLogicswareDriver::ChargeUrl(const QByteArray& host, const QByteArray& room, TAmount amount)
{
    return "http://" + host + "/CallserverAPI/Postinternetcharge.aspx?Room=" + GenericXmlQueryValue(room) +
           "&amount=" + GenericXmlQueryValue(AmountText(amount));
}

void TLogicswareDriver::Send(TRequest kind, const QByteArray& logPrefix, const QByteArray& url)
{
    engine().DetailLog(logPrefix + url);
    // The query values are encoded already, so the URL is parsed as encoded bytes. Tolerant mode
    // lets Qt repair small mistakes, such as a stray percent sign, rather than reject the URL.
    SendGet(kind, QUrl::fromEncoded(url, QUrl::TolerantMode));
}

QByteArray TLogicswareDriver::FailureLogPrefix(TRequest kind) const
{
    return kind == TRequest::Verify ? "Exception 1 : " : "Exception 2 : ";
}

// Returns true once the pending request has been finished, and false while more of the body is
// needed.
bool TLogicswareDriver::JudgeIfComplete(TRequest kind)
{
    TPmsEngine& e = engine();
    // The test spares joining the whole answer into a log line when detail logging is off; this
    // runs again while the answer grows.
    if (e.DetailLogEnabled())
        e.DetailLog((kind == TRequest::Verify ? "PMS VERIFY: " : "PMS PAYMENT: ") + e.Answer());
    if (kind == TRequest::Verify) {
        // The room status is looked for before the end of an HTML page, so an answer holding both
        // is read as a status. Text behind the closing tag is cut off before parsing.
        if (m_closingRoomStatus.In(e) >= 0) {
            e.ReplaceAnswer(CutAfterClosingRoomStatus(e.Answer()));
            EvaluateVerify();
            return true;
        }
        // A finished HTML page without a room status is an error page: the verify fails at once as
        // a server error and does not wait for the time-out.
        if (m_htmlEnd.In(e) < 0)
            return false;
        e.FinishPendingVerify(false, ResultText::ServerError, {}, e.Answer());
        return true;
    }
    // An opening tag alone says nothing yet: "<Response>Do" may still become "Done".
    const qsizetype opening = m_openingResponse.In(e);
    if (opening >= 0 && m_closingResponse.In(e, opening) >= 0) {
        DecidePayment(IsChargeDone(e.Answer()));
        return true;
    }
    // The HTML end decides only when no Response element has begun. Once one has, its closing tag
    // or the end of the body decides.
    if (opening < 0 && m_htmlEnd.In(e) >= 0) {
        DecidePayment(false);
        return true;
    }
    return false;
}

// The body ended without a closing tag: judge what arrived; nothing at all is left to the time-out.
void TLogicswareDriver::JudgeAtEnd(TRequest kind, bool)
{
    TPmsEngine& e = engine();
    if (e.Answer().isEmpty())
        return;
    // A verify is parsed even without its closing tag. A payment needs at least the opening tag: a
    // body that ends at "<Response>Done" has one but lacks the full element, so it is decided as
    // not booked.
    if (kind == TRequest::Verify)
        EvaluateVerify();
    else if (HasOpeningResponseTag(e.Answer()))
        DecidePayment(IsChargeDone(e.Answer()));
}

void TLogicswareDriver::EvaluateVerify()
{
    TPmsEngine& e = engine();
    // The conversion must come before parsing, which expects UTF-8. Replacing the engine's answer
    // also means the finished verify carries the converted text.
    e.ReplaceAnswer(GenericXmlAnswerToUtf8(e.Answer()));
    DecideVerify(ParseLogicswareRoomStatus(e.Answer()));
}

// Checked out ends the verify as not found, with no guest in the result. Checked in goes on to
// compare the name and, if the entry has one, the reservation number.
void TLogicswareDriver::DecideVerify(const TLogicswareRoomStatus& status)
{
    TPmsEngine& e = engine();
    TGuestSearchResult result;
    if (IsCheckedOut(status)) {
        e.FinishPendingVerify(false, ResultText::NotFound, result, e.Answer());
        return;
    }
    if (!IsCheckedIn(status))
        return;                             // a status the API does not define: the time-out ends the verify
    TTempDBEntry* entry = e.PendingEntry(); // the answer names no room: the pending entry asked for it
    if (!entry)
        return;
    TGuestData guest;
    guest.FirstName = cutField(status.guestName, TGuestData::kName);
    // The guest is added before the comparison, so the result names the room's occupant even when
    // the verify ends as not found.
    result.Guests.append(guest);
    // The PMS has a single name field: it is compared whole, or by its first letters with the letter check.
    const bool namesMatch = e.GuestNameMatches(*entry, {}, status.guestName);
    // An entry without a reservation number passes. Otherwise the texts must be equal apart from
    // blanks at the ends: " 4711" matches "4711", but "04711" does not.
    const bool referenceMatches = !entry->HasResNo || entry->ResNo.trimmed() == status.guestId.trimmed();
    const bool verified = namesMatch && referenceMatches;
    e.FinishPendingVerify(verified, verified ? ResultText::Found : ResultText::NotFound, result, e.Answer());
}

void TLogicswareDriver::DecidePayment(bool done)
{
    engine().FinishPendingPayment(done, done ? ResultText::Success : ResultText::ServerError);
}
