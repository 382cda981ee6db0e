#pragma once
#include "drivers/genericxml/genericxmlanswer.h"
#include "drivers/genericxml/genericxmlmodule.h"
#include "drivers/kit/httppmsdriver.h"
#include "engine/enginetypes.h"

#include <QByteArray>

struct TTempDBEntry;

// Generic XML (code 6): two HTTP GETs to the PMS, a verify answering with the room's status and guests
// and a payment answering Success or a refusal. Requests go out on the engine's plain HTTP client; an
// answer is judged once its closing Response tag has arrived or, failing that (an HTML error page, a
// body without the tag), when the body has ended, so an answer split across TCP segments is judged whole.
class TGenericXmlDriver : public TConfiguredDriver<TGenericXmlSettings, THttpPmsDriver> {
public:
    using TConfiguredDriver::TConfiguredDriver;

    void Verify(TTempDBEntry& entry) override;
    void Post(TTempDBEntry& entry, const QByteArray& description, TAmount amount) override;

    void VerifyGenericXml(const QByteArray& port, const QByteArray& room);
    void PostGenericXmlCharge(const QByteArray& port, const QByteArray& room, TAmount amount,
                              const QByteArray& guestId);

protected:
    bool JudgeIfComplete(TRequest kind) override;
    void JudgeAtEnd(TRequest kind, bool ok) override;
    QByteArray FailureLogPrefix(TRequest kind) const override;

private:
    void Send(TRequest kind, const QByteArray& logPrefix, const QByteArray& port, const QByteArray& path);
    void EvaluateVerify();
    void DecideVerify(const TGuestSearchResult& result);
    void DecidePayment(bool success);

    // The markers, each searched only in what arrived since the last look.
    TAnswerSearch m_openingResponse{kOpeningResponse, Qt::CaseInsensitive};
    TAnswerSearch m_closingResponse{kClosingResponse, Qt::CaseInsensitive};
};
