#include "drivers/clarity/claritydriver.h"

#include "base/text8bit.h"
#include "drivers/clarity/clarityanswer.h"
#include "drivers/genericxml/genericxmlanswer.h"
#include "engine/driverkit.h"
#include "engine/guestcache.h"
#include "engine/httpclient.h"
#include "engine/pmsengine.h"

#include <QRegularExpression>
#include <QUrl>

namespace {
QUrl Url(const QByteArray& encoded)
{
    return QUrl::fromEncoded(encoded, QUrl::TolerantMode);
}
} // namespace

TClarityGatewayQuery TClarityDriver::Query() const
{
    const TClaritySettings& s = settings();
    return {s.mgwlpn, s.wlapp, s.service};
}

void TClarityDriver::Verify(TTempDBEntry& entry)
{
    VerifyClarity(settings().ssl, entry.Room, Query());
}

void TClarityDriver::Post(TTempDBEntry& entry, const QByteArray&, TAmount amount)
{
    const TClaritySettings& s = settings();
    TClarityPosting posting;
    posting.user = s.user;
    posting.password = s.password;
    posting.reference = entry.ResNo;
    posting.category = settings().category;
    posting.amount = amount;
    posting.guestNumber = entry.PmsGuestId;
    PostClarityCharge(s.ssl, Query(), posting);
}

void TClarityDriver::VerifyClarity(bool ssl, const QByteArray& room, const TClarityGatewayQuery& query)
{
    PrepareTls(ssl);
    SendGet(TRequest::Verify, Url(ClarityVerifyUrl(ssl, engine().host(), query, room)), ssl);
}

void TClarityDriver::PostClarityCharge(bool ssl, const TClarityGatewayQuery& query,
                                       const TClarityPosting& posting)
{
    PrepareTls(ssl);
    SendPost(TRequest::Payment, Url(ClarityPostingUrl(ssl, engine().host(), query)),
             ClarityPostingDocument(posting), ssl);
}

void TClarityDriver::PrepareTls(bool ssl)
{
    m_tls = ssl;
    if (!ssl)
        return;
    QByteArray problem;
    engine().https().SetSslConfiguration(m_trust.Configuration(settings().caFile, &problem));
    if (!problem.isEmpty())
        engine().Log(problem);
}

bool TClarityDriver::JudgeIfComplete(TRequest kind)
{
    TPmsEngine& e = engine();
    if (e.DetailLogEnabled())
        e.DetailLog(Redacted((kind == TRequest::Verify ? "PMS VERIFY: " : "PMS PAYMENT: ") + e.Answer()));
    if (m_closingPhmxml.In(e) >= 0) {
        e.ReplaceAnswer(CutAfterClosingPhmxml(e.Answer()));
        if (kind == TRequest::Verify)
            EvaluateVerify();
        else
            DecidePayment(IsClarityPostingBooked(e.Answer()));
        return true;
    }
    if (m_htmlEnd.In(e) < 0)
        return false;
    // An error page is the whole answer: what may follow it must not raise a second event.
    if (kind == TRequest::Verify)
        e.FinishPendingVerify(false, ResultText::ServerError, {}, e.Answer());
    else
        DecidePayment(false);
    return true;
}

bool TClarityDriver::TlsHandshakeFailed(bool ok) const
{
    return m_tls && !ok && TransferError().startsWith(QLatin1String(TEngineHttpClient::kTlsHandshakeFailed));
}

// The body ended before its closing tag: judge what arrived. A refused TLS handshake is a failed request
// now, not a time-out later; any other failure with nothing received is left to the engine's time-out.
void TClarityDriver::JudgeAtEnd(TRequest kind, bool ok)
{
    TPmsEngine& e = engine();
    if (TlsHandshakeFailed(ok)) {
        e.Log("Clarity: TLS handshake with " + e.host() +
              " failed, request not sent: " + Redacted(toCodePage(TransferError())));
        if (kind == TRequest::Verify)
            e.FinishPendingVerify(false, ResultText::ServerError, {}, e.Answer());
        else
            DecidePayment(false);
        return;
    }
    if (e.Answer().isEmpty())
        return;
    if (kind == TRequest::Verify)
        EvaluateVerify();
    else
        DecidePayment(IsClarityPostingBooked(e.Answer()));
}

void TClarityDriver::EvaluateVerify()
{
    TPmsEngine& e = engine();
    e.ReplaceAnswer(GenericXmlAnswerToUtf8(e.Answer()));
    // A number or date that cannot be read throws: the engine ends the request at once.
    DecideVerify(ParseClarityVerifyAnswer(e.Answer()));
}

void TClarityDriver::DecideVerify(const TGuestSearchResult& result)
{
    TPmsEngine& e = engine();
    if (result.Number.isEmpty()) {
        e.FinishPendingVerify(false, ResultText::NotFound, result, e.Answer());
        return;
    }
    TTempDBEntry* entry = e.PendingEntry(&result.Number);
    if (!entry)
        return; // an answer about a room nobody asked for: the time-out ends the verify
    bool namesMatch = false;
    for (const TGuestData& guest : result.Guests) {
        if (e.GuestNameMatches(*entry, guest.FirstName, guest.Surname,
                               TPmsEngine::TLetterCheckFields::NeverLetterCheck)) {
            namesMatch = true;
            break;
        }
    }
    const bool referenceMatches = !entry->HasResNo || entry->ResNo == result.Reference;
    const bool verified = namesMatch && referenceMatches && !result.Reference.isEmpty();
    // The reservation the posting will charge; only a found guest's, never another guest's.
    if (verified)
        entry->ResNo = cutField(result.Reference, TTempDBEntry::kResNo);
    e.FinishPendingVerify(verified, verified ? ResultText::Found : ResultText::NotFound, result, e.Answer());
}

void TClarityDriver::DecidePayment(bool booked)
{
    engine().FinishPendingPayment(booked, booked ? ResultText::Success : ResultText::ServerError);
}

QByteArray TClarityDriver::Redacted(const QByteArray& text) const
{
    static const QRegularExpression passwordElement(QStringLiteral("(<Password>)[^<]*(</Password>)"),
                                                    QRegularExpression::CaseInsensitiveOption);
    QByteArray out = text;
    if (out.contains('<') && IndexOfIgnoringCase(out, "<Password>") >= 0)
        out = QString::fromLatin1(out).replace(passwordElement, QStringLiteral("\\1********\\2")).toLatin1();
    // A password short enough to be part of ordinary words is left to the element rule above.
    const QByteArray& password = settings().password;
    if (password.size() >= 4)
        out.replace(password, "********");
    return out;
}
