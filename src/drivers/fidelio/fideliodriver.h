#pragma once
#include "drivers/fidelio/fideliomessages.h"
#include "drivers/fidelio/fideliomodule.h"
#include "drivers/fidelio/fidelioservice.h"
#include "engine/pmsdriver.h"

#include <QDate>
#include <QNetworkAccessManager>
#include <QPointer>
#include <functional>
#include <optional>

class QNetworkReply;

// Fidelio over its SOAP web service. A verify asks for the reservation staying in the room, then for the
// profile of each of its guests, and matches the login (name or birth date) against them; a payment
// posts one charge line. Every call is asynchronous and bounded by the engine's time-out; the chain goes
// on in the answer handlers, so the endpoint and the links keep running while the service is slow.
//
// Own network access manager: the engine's HTTP client fixes its content type and sends no SOAPAction,
// and the verify chain must not share one in-flight request slot with other HTTP drivers.
class TFidelioDriver : public TConfiguredDriver<TFidelioSettings> {
public:
    explicit TFidelioDriver(TPmsEngine& engine);
    ~TFidelioDriver() override;

    void Verify(TTempDBEntry& entry) override;
    void Post(TTempDBEntry& entry, const QByteArray& description, TAmount amount) override;
    void Configured(bool first) override;
    void RequestStarted() override;
    void TimedOut() override;

    // Where the names in use came from (tests, log).
    const std::optional<TFidelioServiceNames>& serviceNames() const { return m_names; }

private:
    using TAnswerHandler = std::function<void(const TFidelioAnswer&)>;

    // Runs next once the service's names are known (read from its description, else the built-in ones).
    void WithServiceNames(std::function<void()> next);
    void DescriptionArrived(QNetworkReply* reply, const QByteArray& body, const std::function<void()>& next);
    void UseNames(const TFidelioServiceNames& names, bool fromDescription, const QByteArray& logLine);
    void Call(const QString& operation, const TFidelioOperationNames& names, const QByteArray& request,
              const QByteArray& loggedRequest, TAnswerHandler handler);
    using TReplyHandler = std::function<void(QNetworkReply*, const QByteArray& body)>;
    // Gathers the reply's body as it arrives; what names it in the log line of an overlong one.
    void Send(QNetworkReply* reply, const QByteArray& what, TReplyHandler onFinished);
    bool Gather(QNetworkReply* reply, QByteArray& body, const QByteArray& what);
    void AbortOverlong(const QByteArray& what);
    void Abort();
    void ReportOutcome(QNetworkReply* reply);
    QString ReplyFailure(QNetworkReply* reply) const;
    void LogTrace(const QByteArray& xml);
    // Runs an answer handler: an exception in it ends the request at once, as the engine's rule for
    // driver calls does.
    void Guarded(const std::function<void()>& step);

    // The verify chain.
    void AskReservation();
    void ReservationAnswered(const TFidelioAnswer& answer);
    void AskNextProfile();
    void ProfileAnswered(const TFidelioAnswer& answer);
    void ReportVerify();
    bool RecordMatches(const TTempDBEntry& entry, const TFidelioGuestRecord& record, const QDate& today);
    void ReportVerifyFailure(const QByteArray& errorText);

    // The payment.
    void AskPosting();
    void PostingAnswered(const TFidelioAnswer& answer);

    void FailPending(const QByteArray& errorText);
    TFidelioAuth Auth(bool forLog) const;

    QNetworkAccessManager m_net;
    QPointer<QNetworkReply> m_reply;
    quint64 m_generation = 0; // answers of an earlier request are dropped
    QString m_operation;      // the operation in progress, for its failure text
    std::optional<TFidelioServiceNames> m_names;
    bool m_namesFromDescription = false;
    QByteArray m_lastSourceLog;

    // The verify in progress.
    QByteArray m_room, m_firstName, m_lastName;
    QDate m_birthDate;
    TFidelioArr m_guests;
    int m_nextProfile = 0;
    QByteArray m_error;

    TFidelioPosting m_posting;
};
