#include "drivers/http/genericxmldriver.h"

#include "drivers/http/genericxmlanswer.h"
#include "drivers/http/genericxmlurl.h"
#include "engine/guestcache.h"
#include "engine/httpclient.h"
#include "engine/pmsengine.h"
#include "base/text8bit.h"
#include "base/textroutines.h"

#include <QUrl>
#include <stdexcept>

namespace {
const QByteArray kFound = QByteArrayLiteral("Found");
const QByteArray kNotFound = QByteArrayLiteral("Not Found");
const QByteArray kServerError = QByteArrayLiteral("Server Error");
const QByteArray kSuccess = QByteArrayLiteral("Success");
} // namespace

void TGenericXmlDriver::Verify(TTempDBEntry& entry) { VerifyGenericXml(engine().FPort, entry.Room); }

void TGenericXmlDriver::Post(TTempDBEntry& entry, const QByteArray&, double amount)
{
    PostGenericXmlCharge(engine().FPort, entry.Room, amount, QByteArray::number(entry.PmsGuestId));
}

void TGenericXmlDriver::VerifyGenericXml(const QByteArray& port, const QByteArray& room)
{
    Send(TRequest::Verify, "Request Roomstatus : ", port,
         GenericXmlVerifyPath(engine().GenericXml.FVerifyTemplate, room));
}

void TGenericXmlDriver::PostGenericXmlCharge(const QByteArray& port, const QByteArray& room, double amount,
                                             const QByteArray& guestId)
{
    Send(TRequest::Payment, "Request Postinternetcharge : ", port,
         GenericXmlPaymentPath(engine().GenericXml.FPaymentTemplate, room, guestId, amount));
}

void TGenericXmlDriver::Send(TRequest kind, const QByteArray& logPrefix, const QByteArray& port,
                             const QByteArray& path)
{
    // The operator sees host and path; the port is left out of the log line.
    engine().DetailLog(logPrefix + "http://" + engine().FHost + path);
    // Starting a request closes the one before; that one's outcome must not be taken for this one's.
    m_request = TRequest::None;
    engine().http().Get(QUrl::fromEncoded(GenericXmlUrl(engine().FHost, port, path), QUrl::TolerantMode));
    m_request = kind;
    m_judged = false;
}

bool TGenericXmlDriver::Waiting(TRequest kind)
{
    const quint8 pending = kind == TRequest::Verify ? 1 : 2;
    return m_request == kind && !m_judged && engine().FPending == pending;
}

void TGenericXmlDriver::HttpAnswerPiece(const QByteArray&)
{
    if (m_request == TRequest::Verify)
        VerifyPieceArrived();
    else if (m_request == TRequest::Payment)
        PaymentPieceArrived();
}

void TGenericXmlDriver::HttpFinished(bool ok, const QString& error, bool aborted)
{
    const TRequest kind = m_request;
    if (kind == TRequest::None)
        return;
    // A complete body that never showed its closing tag is judged as it is; an empty one (no piece
    // arrived) is left to the engine's time-out, as is a payment answer without a Response. The body
    // is judged before the failure is logged, as the answer handler runs before the request returns.
    const bool complete = !aborted && !engine().FAnswer.isEmpty();
    if (complete && Waiting(TRequest::Verify))
        EvaluateVerify();
    else if (complete && Waiting(TRequest::Payment) && HasOpeningResponse(engine().FAnswer))
        DecidePayment(IsPaymentSuccess(engine().FAnswer));
    if (!ok)
        engine().DetailLog((kind == TRequest::Verify ? "Exception 1 : " : "Exception 2 : ") + toCodePage(error));
    m_request = TRequest::None;
}

void TGenericXmlDriver::VerifyPieceArrived()
{
    if (!Waiting(TRequest::Verify))
        return;
    TPmsEngine& e = engine();
    e.DetailLog("PMS VERIFY: " + e.FAnswer);
    if (HasClosingResponse(e.FAnswer)) {
        e.FAnswer = CutAfterClosingResponse(e.FAnswer);
        EvaluateVerify();
    } else if (IsHtmlPage(e.FAnswer)) {
        m_judged = true;
        const int i = e.cache().firstVerifyPending();
        // An error page is no proof that the guest is staying here, so the cache goes as for any refusal.
        const QByteArray mac = i >= 0 ? e.cache().at(i).MAC : QByteArray();
        e.cache().clear();
        if (i >= 0)
            e.FinishVerify(mac, TClaritySearchResult{}, e.FAnswer, false, kServerError);
    }
}

void TGenericXmlDriver::PaymentPieceArrived()
{
    if (!Waiting(TRequest::Payment))
        return;
    TPmsEngine& e = engine();
    e.DetailLog("PMS PAYMENT: " + e.FAnswer);
    // Only an answer holding "<Response>" decides; its closing tag says the whole answer is there.
    if (HasOpeningResponse(e.FAnswer) && HasClosingResponse(e.FAnswer))
        DecidePayment(IsPaymentSuccess(e.FAnswer));
    else if (IsHtmlPage(e.FAnswer))
        DecidePayment(false);
}

void TGenericXmlDriver::EvaluateVerify()
{
    m_judged = true;
    TPmsEngine& e = engine();
    e.FAnswer = GenericXmlAnswerToUtf8(e.FAnswer);
    TClaritySearchResult result;
    try {
        result = ParseGenericXmlVerifyAnswer(e.FAnswer);
    } catch (const std::exception& ex) {
        // Nothing is decided; the engine's time-out ends the verify.
        e.Log(QByteArray("=== EXCEPTION: ") + ex.what());
        return;
    }
    DecideVerify(result);
}

void TGenericXmlDriver::DecideVerify(const TClaritySearchResult& result)
{
    TPmsEngine& e = engine();
    TTempDB& cache = e.cache();
    const QByteArray text = e.FAnswer;
    if (!IsOccupied(result)) {
        const int i = cache.firstVerifyPending(&result.Number);
        if (i >= 0) { // the room is empty: the cache stays
            e.FinishVerify(cache.at(i).MAC, result, text, false, kNotFound);
            return;
        }
    }
    const int i = cache.firstVerifyPending(result.Number.isEmpty() ? nullptr : &result.Number);
    bool found = false;
    if (i >= 0 && !result.Number.isEmpty()) {
        for (const TGuestData& guest : result.Guests) {
            if (GuestMatches(cache.at(i), guest)) {
                found = true;
                break;
            }
        }
    }
    if (found) {
        e.FinishVerify(cache.at(i).MAC, result, text, true, kFound);
        return;
    }
    // Every outcome but Found empties the cache; emptied before the event so a handler that starts the
    // next request finds the cache as it will stay.
    const QByteArray mac = i >= 0 ? cache.at(i).MAC : QByteArray();
    cache.clear();
    if (i >= 0)
        e.FinishVerify(mac, result, text, false, kNotFound);
}

bool TGenericXmlDriver::GuestMatches(const TTempDBEntry& entry, const TGuestData& guest)
{
    TPmsEngine& e = engine();
    if (e.FNameCheck) {
        for (const QByteArray& pmsName : {guest.Surname, guest.FirstName}) {
            const TNameComparison c = LetterCheckComparison(entry.LastName, pmsName, e.FNameLetters);
            if (e.NameMatch(c.fromHotspot, c.fromPms))
                return true;
        }
        return false;
    }
    const TNameComparison c = FullNameComparison(entry.FirstName, entry.LastName, guest.FirstName + ' ' + guest.Surname);
    return e.NameMatch(c.fromHotspot, c.fromPms);
}

void TGenericXmlDriver::DecidePayment(bool success)
{
    m_judged = true;
    TPmsEngine& e = engine();
    const int i = e.cache().firstPaymentPending();
    if (i < 0)
        return; // nobody to tell; the engine's time-out frees it
    const TTempDBEntry& entry = e.cache().at(i);
    e.FinishPayment(entry.MAC, success, entry.Amount, success ? kSuccess : kServerError);
}
