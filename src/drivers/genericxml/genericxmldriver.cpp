#include "drivers/genericxml/genericxmldriver.h"

#include "drivers/genericxml/genericxmlanswer.h"
#include "drivers/genericxml/genericxmlurl.h"
#include "engine/driverkit.h"
#include "engine/guestcache.h"
#include "engine/pmsengine.h"

#include <QUrl>

void TGenericXmlDriver::Verify(TTempDBEntry& entry)
{
    VerifyGenericXml(engine().port(), entry.Room);
}

void TGenericXmlDriver::Post(TTempDBEntry& entry, const QByteArray&, TAmount amount)
{
    PostGenericXmlCharge(engine().port(), entry.Room, amount, QByteArray::number(entry.PmsGuestId));
}

void TGenericXmlDriver::VerifyGenericXml(const QByteArray& port, const QByteArray& room)
{
    Send(TRequest::Verify, "Request Roomstatus : ", port,
         GenericXmlVerifyPath(settings().verifyTemplate, room));
}

void TGenericXmlDriver::PostGenericXmlCharge(const QByteArray& port, const QByteArray& room, TAmount amount,
                                             const QByteArray& guestId)
{
    Send(TRequest::Payment, "Request Postinternetcharge : ", port,
         GenericXmlPaymentPath(settings().paymentTemplate, room, guestId, amount));
}

void TGenericXmlDriver::Send(TRequest kind, const QByteArray& logPrefix, const QByteArray& port,
                             const QByteArray& path)
{
    // The operator sees host and path; the port is left out of the log line.
    if (engine().DetailLogEnabled())
        engine().DetailLog(logPrefix + "http://" + engine().host() + path);
    SendGet(kind, QUrl::fromEncoded(GenericXmlUrl(engine().host(), port, path), QUrl::TolerantMode));
}

QByteArray TGenericXmlDriver::FailureLogPrefix(TRequest kind) const
{
    return kind == TRequest::Verify ? "Exception 1 : " : "Exception 2 : ";
}

bool TGenericXmlDriver::JudgeIfComplete(TRequest kind)
{
    TPmsEngine& e = engine();
    if (e.DetailLogEnabled())
        e.DetailLog((kind == TRequest::Verify ? "PMS VERIFY: " : "PMS PAYMENT: ") + e.Answer());
    const bool closed = m_closingResponse.In(e) >= 0;
    if (kind == TRequest::Verify) {
        if (!closed)
            return false;
        e.ReplaceAnswer(CutAfterClosingResponse(e.Answer()));
        EvaluateVerify();
        return true;
    }
    // Only an answer holding "<Response>" decides; its closing tag says the whole answer is there.
    if (m_openingResponse.In(e) < 0 || !closed)
        return false;
    DecidePayment(IsPaymentSuccess(e.Answer()));
    return true;
}

// A body that ended without its closing tag is judged as it is; an empty one (no piece arrived) is left
// to the engine's time-out, as is a payment answer without a Response. An HTML error page is judged
// here, once the transfer has ended, so that its failure line is in the log before the hotspot's answer.
void TGenericXmlDriver::JudgeAtEnd(TRequest kind, bool)
{
    TPmsEngine& e = engine();
    if (e.Answer().isEmpty())
        return;
    if (kind == TRequest::Verify) {
        if (IsHtmlPage(e.Answer()))
            e.FinishPendingVerify(false, ResultText::ServerError, {}, e.Answer());
        else
            EvaluateVerify();
    } else if (IsHtmlPage(e.Answer())) {
        DecidePayment(false);
    } else if (HasOpeningResponse(e.Answer())) {
        DecidePayment(IsPaymentSuccess(e.Answer()));
    }
}

void TGenericXmlDriver::EvaluateVerify()
{
    TPmsEngine& e = engine();
    e.ReplaceAnswer(GenericXmlAnswerToUtf8(e.Answer()));
    // A GuestID that is no number throws: the engine ends the request at once.
    DecideVerify(ParseGenericXmlVerifyAnswer(e.Answer()));
}

void TGenericXmlDriver::DecideVerify(const TGuestSearchResult& result)
{
    TPmsEngine& e = engine();
    TTempDBEntry* entry = e.PendingEntry();
    if (!entry)
        return;
    // An answer about another room than the one asked for can only mean the guest is not found here.
    bool found = false;
    if (!result.Number.isEmpty() && entry->Room == result.Number && IsOccupied(result)) {
        for (const TGuestData& guest : result.Guests) {
            if (e.GuestNameMatches(*entry, guest.FirstName, guest.Surname,
                                   TPmsEngine::TLetterCheckFields::LastThenFirstName)) {
                found = true;
                // The payment books on this guest: a PMS that posts by guest id must get the one whose
                // name matched (0 when the answer gave none), not another guest of the room.
                entry->PmsGuestId = guest.GuestNumber;
                break;
            }
        }
    }
    e.FinishPendingVerify(found, found ? ResultText::Found : ResultText::NotFound, result, e.Answer());
}

void TGenericXmlDriver::DecidePayment(bool success)
{
    engine().FinishPendingPayment(success, success ? ResultText::Success : ResultText::ServerError);
}
