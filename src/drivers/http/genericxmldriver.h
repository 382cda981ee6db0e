#pragma once
#include "engine/enginetypes.h"
#include "engine/pmsdriver.h"

#include <QByteArray>
#include <QString>

// Generic XML (code 6): two HTTP GETs to the PMS, a verify answering with the room's status and guests
// and a payment answering Success or a refusal. Requests go out on the engine's plain HTTP client; an
// answer is judged once its closing Response tag (or an HTML error page's closing tag) has arrived, or
// when the body is complete, so an answer split across TCP segments is judged whole.
class TGenericXmlDriver : public TPmsDriver {
public:
    using TPmsDriver::TPmsDriver;

    void Verify(TTempDBEntry& entry) override;
    void Post(TTempDBEntry& entry, const QByteArray& description, double amount) override;
    void HttpAnswerPiece(const QByteArray& piece) override;
    void HttpFinished(bool ok, const QString& error, bool aborted) override;

    void VerifyGenericXml(const QByteArray& port, const QByteArray& room);
    void PostGenericXmlCharge(const QByteArray& port, const QByteArray& room, double amount,
                              const QByteArray& guestId);

private:
    enum class TRequest { None, Verify, Payment };

    void Send(TRequest kind, const QByteArray& logPrefix, const QByteArray& port, const QByteArray& path);
    bool Waiting(TRequest kind);
    void VerifyPieceArrived();
    void PaymentPieceArrived();
    void EvaluateVerify();
    void DecideVerify(const TClaritySearchResult& result);
    bool GuestMatches(const TTempDBEntry& entry, const TGuestData& guest);
    void DecidePayment(bool success);

    TRequest m_request = TRequest::None; // the request on the client, until its outcome arrives
    bool m_judged = false;               // its answer has been evaluated
};
