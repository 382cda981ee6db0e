#pragma once
#include "drivers/genericxml/genericxmlanswer.h"
#include "drivers/kit/httppmsdriver.h"
#include "drivers/logicsware/logicswareanswer.h"

#include <QByteArray>

struct TTempDBEntry;
struct TLogicswareRoomStatus;

// Logicsware (code 3): two HTTP GETs to the call-server web API, the room status (checked in or out, the
// guest's name and number) and the internet charge ("Done" when booked). An answer is judged once, when
// its closing tag (or an HTML error page) has arrived or the body has ended.
class TLogicswareDriver : public THttpPmsDriver {
public:
    using THttpPmsDriver::THttpPmsDriver;

    void Verify(TTempDBEntry& entry) override;
    void Post(TTempDBEntry& entry, const QByteArray& description, TAmount amount) override;

    void VerifyLogicsware(const QByteArray& room);
    void PostLogicswareCharge(const QByteArray& room, TAmount amount);
    // The charge request: room and amount (two decimals) as URL query values.
    static QByteArray ChargeUrl(const QByteArray& host, const QByteArray& room, TAmount amount);

protected:
    bool JudgeIfComplete(TRequest kind) override;
    void JudgeAtEnd(TRequest kind, bool ok) override;
    QByteArray FailureLogPrefix(TRequest kind) const override;

private:
    void Send(TRequest kind, const QByteArray& logPrefix, const QByteArray& url);
    void EvaluateVerify();
    void DecideVerify(const TLogicswareRoomStatus& status);
    void DecidePayment(bool done);

    // The markers, each searched only in what arrived since the last look.
    TAnswerSearch m_closingRoomStatus{kClosingRoomStatus, Qt::CaseInsensitive};
    TAnswerSearch m_openingResponse{kOpeningResponse, Qt::CaseInsensitive};
    TAnswerSearch m_closingResponse{kClosingResponse, Qt::CaseInsensitive};
    TAnswerSearch m_htmlEnd{kHtmlPageEnd, Qt::CaseInsensitive};
};
