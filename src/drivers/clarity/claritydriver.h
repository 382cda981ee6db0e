#pragma once
#include "drivers/clarity/clarityanswer.h"
#include "drivers/clarity/claritymodule.h"
#include "drivers/clarity/clarityrequest.h"
#include "drivers/clarity/claritytls.h"
#include "drivers/genericxml/genericxmlanswer.h"
#include "drivers/kit/httppmsdriver.h"
#include "engine/enginetypes.h"

#include <QByteArray>

struct TTempDBEntry;

// Clarity (code 2): its web gateway over HTTP, or HTTPS when the SSL switch is on. A verify GETs the
// room's occupancy (ROOMS); a payment POSTs a PHMXML mapped charge to the reservation the verify found.
// An answer is judged once, when its closing PHMXML tag (or an HTML error page) has arrived or the body
// has ended. Over HTTPS the gateway's certificate is checked; a failed handshake ends the request at
// once as "Server Error", with the TLS problem in the operator log.
class TClarityDriver : public TConfiguredDriver<TClaritySettings, THttpPmsDriver> {
public:
    using TConfiguredDriver::TConfiguredDriver;

    void Verify(TTempDBEntry& entry) override;
    void Post(TTempDBEntry& entry, const QByteArray& description, TAmount amount) override;

    void VerifyClarity(bool ssl, const QByteArray& room, const TClarityGatewayQuery& query);
    void PostClarityCharge(bool ssl, const TClarityGatewayQuery& query, const TClarityPosting& posting);

protected:
    bool JudgeIfComplete(TRequest kind) override;
    void JudgeAtEnd(TRequest kind, bool ok) override;

private:
    TClarityGatewayQuery Query() const;
    void PrepareTls(bool ssl);
    bool TlsHandshakeFailed(bool ok) const;
    void EvaluateVerify();
    void DecideVerify(const TGuestSearchResult& result);
    void DecidePayment(bool booked);
    // A text for the operator log with the posting password taken out.
    QByteArray Redacted(const QByteArray& text) const;

    TClarityTrust m_trust;
    bool m_tls = false; // the request in progress went out over HTTPS
    // The markers, each searched only in what arrived since the last look.
    TAnswerSearch m_closingPhmxml{kClosingPhmxml, Qt::CaseInsensitive};
    TAnswerSearch m_htmlEnd{kHtmlPageEnd, Qt::CaseInsensitive};
};
