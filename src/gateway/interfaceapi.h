#pragma once
#include "base/amount.h"
#include "engine/enginetypes.h"
#include "engine/interfacetype.h"
#include "gateway/cloudreply.h"
#include "gateway/gatewaymetrics.h"
#include "gateway/gatewaystate.h"
#include "gateway/requestrecord.h"
#include "gateway/statusroute.h"

#include <QByteArray>
#include <QDate>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

class TOperatorLog;
class TPmsEngine;
class TSettingsRoute;

// The outcome of one hotspot request: a plain body, or (IsCloud) the record the cloud reply is built from.
struct THotspotResult {
    bool IsCloud = false;
    int HttpStatus = 200; // "/health" answers 503 while the PMS cannot be used
    QByteArray ContentType = QByteArrayLiteral("text/html");
    QByteArray AnswerText;
    TCloudReply CloudReply;
};

// The hotspot request processor: decodes the query, routes by path, hands verify and payment requests to
// the engine and completes them when the engine's result event arrives or the wait limit passes. The wait
// is asynchronous: the HTTP request stays open and `done` is called later, on the event loop.
class TInterfaceApi : public QObject {
    Q_OBJECT
public:
    using TDone = std::function<void(const THotspotResult&)>;

    TInterfaceApi(GatewayState& state, TOperatorLog* log, QObject* parent = nullptr);
    ~TInterfaceApi() override;

    // Connects the engine's events to the handlers below; nullptr detaches (requests then fail).
    void attachEngine(TPmsEngine* engine);
    void setSettingsRoute(TSettingsRoute* route) { m_settingsRoute = route; }
    // The highest amount a payment may charge; nullopt (the default) for none.
    void setMaxAmount(std::optional<TAmount> maxAmount) { m_maxAmount = maxAmount; }
    TSettingsRoute* settingsRoute() const { return m_settingsRoute; }

    // Calls done exactly once: at once for immediate answers, later for a verify or payment.
    // Who may use "/sett" is decided before (THotspotGetHandler asks the route).
    void ProcessHotspotRequest(const QByteArray& path, const QByteArray& query, TDone done);
    // A verify the operator asks for (the admin page): handled as the hotspot's "/verify" is, with its
    // record marked as a test (the journal shows it as one; the hotspot counters leave it out).
    void ProcessTestVerify(const QByteArray& query, TDone done);
    bool isWaiting() const { return m_pending.active; }
    // Answers the request still waiting as the wait limit would (the gateway is stopping).
    void EndWaitNow();
    // Told of every verify and payment as its answer is ready (the journal, ...); a payment's answer waits
    // for them to store it.
    void addRequestObserver(TRequestObserver* observer) { m_observers.append(observer); }
    void removeRequestObserver(TRequestObserver* observer) { m_observers.removeAll(observer); }
    TStatusRoute& statusRoute() { return m_statusRoute; }
    const TGatewayMetrics& metrics() const { return m_metrics; }

    // Engine event handlers.
    void EngineConnStateChanged(TConnEnumState state);
    void EngineVerifyDone(const TVerifyOutcome& outcome);
    void EnginePaymentDone(const TPaymentOutcome& outcome);
    void EngineLatePaymentAnswer(const TPaymentOutcome& outcome, quint64 request);

signals:
    // A verify or payment that waited has been answered (its observers were told first).
    void waitEnded();

private:
    // What both routes read and the cloud reply hands back.
    struct TPortalParams {
        QByteArray identity, ip, mac, uamPort, uamIp, challenge, userUrl, isChilli;
    };
    struct TVerifyParams : TPortalParams {
        QByteArray room, resNo, firstName, lastName, birthDay = "0", birthMonth = "0", birthYear = "0",
                                                     chkNumber, pricePlan;
        bool hasFirstName = false, hasLastName = false, hasResNo = false;
    };
    struct TPaymentParams : TPortalParams {
        QByteArray description, amount;
    };
    struct TOutcome {
        QByteArray status, description;
    };
    struct TPending {
        bool active = false;
        bool isPayment = false;
        bool isCloud = false;
        bool isTest = false;
        TVerifyParams verify;
        TPaymentParams payment;
        // The guest's names as handed to the engine; the outcome's replace them once it is in.
        QByteArray firstName, lastName;
        std::optional<TVerifyOutcome> verifyOutcome;
        std::optional<TPaymentOutcome> paymentOutcome;
        quint64 engineRequest = 0; // the engine's number of this request
        // Late answers to this request that came before its own answer went out; recorded after it.
        QList<TRequestRecord> lateAnswers;
        TDone done;

        bool hasOutcome() const { return verifyOutcome || paymentOutcome; }
        bool succeeded() const
        {
            return verifyOutcome ? verifyOutcome->success : paymentOutcome && paymentOutcome->success;
        }
        // The engine's result text; "Timeout" when none came.
        QByteArray resultText() const
        {
            return verifyOutcome    ? verifyOutcome->resultText
                   : paymentOutcome ? paymentOutcome->resultText
                                    : QByteArray("Timeout");
        }
    };

    // Both return the answer when it is ready at once; nullopt when the request waits (done was taken).
    void processRequest(const QByteArray& path, const QByteArray& query, TDone done, bool test);
    std::optional<THotspotResult> verifyRoute(bool cloud, const QList<QByteArray>& lines, TDone& done,
                                              bool test);
    std::optional<THotspotResult> paymentRoute(bool cloud, const QList<QByteArray>& lines, TDone& done);
    TPmsEngine& engine() const; // throws when there is none
    void startWait(TPending pending);
    void scheduleCompletion();
    void completeWait(bool timerFired);
    THotspotResult finishVerify(const TPending& p);
    THotspotResult finishPayment(const TPending& p);
    // The row of the interface code the hotspot side is set to.
    const TInterfaceType& type() const;
    QByteArray namesForInterface(const QByteArray& name) const;
    TCloudReply cloudReply(TCloudReply::TKind kind, const TPortalParams& portal, const QByteArray& room,
                           const QByteArray& firstName, const QByteArray& lastName,
                           const TOutcome& outcome) const;
    void detailLog(const QByteArray& line) const;
    bool logEnabled() const;
    void resetAfterFailure();
    TRequestRecord recordOf(const TPending& p, const THotspotResult& result, bool failed) const;
    void tellObservers(const TRequestRecord& record, std::function<void()> answer);
    TRequestRecord lateAnswerRecord(const TPaymentOutcome& outcome, quint64 request) const;
    // Tells the observers of a request answered without the engine; returns the answer.
    THotspotResult refuse(TRequestRecord::TKind kind, const TPortalParams& portal, const QByteArray& room,
                          const QByteArray& amount, THotspotResult answer, bool test);
    THotspotResult refuseWhileLinkDown(const QByteArray& path, const QByteArray& query, bool test);
    TVerifyParams parseVerify(bool cloud, const QList<QByteArray>& lines) const;
    TPaymentParams parsePayment(const QList<QByteArray>& lines) const;

    GatewayState& m_state;
    TOperatorLog* m_log;
    TPmsEngine* m_engine = nullptr;
    TSettingsRoute* m_settingsRoute = nullptr;
    std::optional<TAmount> m_maxAmount;
    TPending m_pending;
    QTimer m_waitTimer;
    QElapsedTimer m_waitClock;
    bool m_completionQueued = false;
    QList<QMetaObject::Connection> m_engineConnections;
    TGatewayMetrics m_metrics;
    TStatusRoute m_statusRoute{m_state, m_metrics};
    QList<TRequestObserver*> m_observers;
};

// Maps a result text to its status code ("2" to "7"); success is handled by the caller.
QByteArray VerifyStatusFor(const QByteArray& resultText);
QByteArray PaymentStatusFor(const QByteArray& resultText);
// birth_year-birth_month-birth_day as a date; invalid when they do not form one.
QDate BirthDateFrom(const QByteArray& day, const QByteArray& month, const QByteArray& year);
