/*
 * Answers hotspot requests by path and takes one verify or payment at a time through the PMS
 * engine. Such a request is parsed, claims the shared Busy flag, is stored in m_pending and goes
 * to the engine; the engine's signal or the wait timer then leads to completeWait, which builds
 * the answer, frees Busy and passes a record to the observers. Settings, status, refusals and
 * errors are answered within the call. The wait must start before the engine is called, because a
 * result arriving inside that call would otherwise find no pending request and be dropped.
 */
#include "gateway/interfaceapi.h"

#include "base/clock.h"
#include "base/text8bit.h"
#include "base/timing.h"
#include "engine/driverkit.h"
#include "engine/pmsengine.h"
#include "gateway/hotspotanswers.h"
#include "gateway/hotspotquery.h"
#include "gateway/settingsroute.h"
#include "log/operatorlog.h"

#include <QPointer>
#include <memory>
#include <stdexcept>

namespace {

const QByteArray kNotConnectedText = "ERROR: Remote Server is not connected... Please try again.";
const QByteArray kBusyText = "ERROR: Working on previous request... Please try again.";
// The discount variant (code 15, the hotspot side alone) answers without a discount.
const QByteArray kNoDiscount = "0.00";

// IsCloud stays at its default here, so refusals and errors on the cloud paths also go out as text
// and not as a TCloudReply.
THotspotResult plainAnswer(const QByteArray& text)
{
    THotspotResult r;
    r.AnswerText = text;
    return r;
}

// The exception's text reaches the hotspot word for word: with no engine attached the answer reads
// "ERROR: the PMS engine is not running".
THotspotResult errorAnswer(const std::exception& e)
{
    return plainAnswer("ERROR: " + QByteArray(e.what()));
}

// Verify keys in the order they are tested.
enum TVerifyKey {
    // The enumerators double as indexes into kVerifyKeys, since MatchParameters reports a key by
    // its position. Insert, remove or move an entry in both places, or values land in the wrong
    // fields.
    vIdentity,
    vIp,
    vMac,
    vRoom,
    vResNo,
    vFirstName,
    vLastName,
    vBirthDay,
    vBirthMonth,
    vBirthYear,
    vChkNumber,
    vUamPort,
    vUamIp,
    vChallenge,
    vUserUrl,
    vPricePlan,
    vIsChilli
};
// A key matches anywhere inside a parameter's name, so one line can match several keys. "uami_p"
// does not contain "ip", which keeps the uami_p parameter from overwriting the guest's ip.
const QList<QByteArray> kVerifyKeys = {"identity",  "ip",       "mac",       "room",        "resno",
                                       "firstname", "lastname", "birth_day", "birth_month", "birth_year",
                                       "chknumber", "uamport",  "uami_p",    "challenge",   "userurl",
                                       "priceplan", "ischilli"};

// Same pairing as for verify: the position here must equal the position in kPaymentKeys.
enum TPaymentKey { pIdentity, pIp, pMac, pDesc, pAmount, pUamPort, pUamIp, pChallenge, pUserUrl, pIsChilli };
const QList<QByteArray> kPaymentKeys = {"identity", "ip",     "mac",       "desc",    "amount",
                                        "uamport",  "uami_p", "challenge", "userurl", "ischilli"};

// Turns a failure text into the one-digit status of the answer. Verify and payment differ in the
// text that means "3"; a text that matches none of the cases, such as a refusal worded by the PMS,
// becomes "7". Success is "1" and is set by the callers.
QByteArray statusFor(const QByteArray& text, const QByteArray& notFoundText)
{
    if (text == ResultText::ServerDisconnected)
        return "2";
    if (text == notFoundText)
        return "3";
    if (text == ResultText::ServerError)
        return "4";
    if (text == ResultText::ServerBusy)
        return "5";
    if (text == ResultText::Timeout)
        return "6";
    return "7";
}

} // namespace

QByteArray VerifyStatusFor(const QByteArray& resultText)
{
    return statusFor(resultText, ResultText::NotFound);
}

QByteArray PaymentStatusFor(const QByteArray& resultText)
{
    return statusFor(resultText, ResultText::GuestNotVerified);
}

// Gives an invalid QDate when a part is missing, is no integer or forms no date, so a request
// without a birth date passes through without an error. The year is taken literally: "5", "3",
// "80" is 5 March of the year 80, and "31", "2", "1980" is invalid.
QDate BirthDateFrom(const QByteArray& day, const QByteArray& month, const QByteArray& year)
{
    if (!IsInteger(day) || !IsInteger(month) || !IsInteger(year))
        return {};
    const int y = year.toInt();
    if (y < 1 || y > 9999)
        return {};
    return QDate(y, month.toInt(), day.toInt()); // invalid when the three form no date
}

TInterfaceApi::TInterfaceApi(GatewayState& state, TOperatorLog* log, QObject* parent)
    : QObject(parent), m_state(state), m_log(log)
{
    m_waitTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the hotspot is promised the full wait.
    m_waitTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_waitTimer, &QTimer::timeout, this, [this] { completeWait(true); });
}

TInterfaceApi::~TInterfaceApi() = default;

// Can be called again to switch engines, or with null to detach. The old connections are cut
// first, so a replaced engine can no longer complete a request and attaching the same one twice
// does not deliver its signals twice.
void TInterfaceApi::attachEngine(TPmsEngine* engine)
{
    for (const auto& c : m_engineConnections)
        disconnect(c);
    m_engineConnections.clear();
    m_engine = engine;
    m_statusRoute.setEngine(engine);
    if (!engine)
        return;
    // Direct connections run the handlers inside the engine's emit, possibly while VerifyGuest or
    // PostCharge is still on the stack. The handlers therefore store the outcome and leave the
    // answer to a queued call.
    m_engineConnections = {
        connect(engine, &TPmsEngine::onConnState, this, &TInterfaceApi::EngineConnStateChanged,
                Qt::DirectConnection),
        connect(engine, &TPmsEngine::verifyFinished, this, &TInterfaceApi::EngineVerifyDone,
                Qt::DirectConnection),
        connect(engine, &TPmsEngine::paymentFinished, this, &TInterfaceApi::EnginePaymentDone,
                Qt::DirectConnection),
        connect(engine, &TPmsEngine::latePaymentAnswer, this, &TInterfaceApi::EngineLatePaymentAnswer,
                Qt::DirectConnection),
    };
}

// Also covers a null m_log, so code behind this test may use m_log without checking it again.
bool TInterfaceApi::logEnabled() const
{
    return m_log && m_log->LogEnabled();
}

void TInterfaceApi::detailLog(const QByteArray& line) const
{
    if (logEnabled())
        m_log->AddLogLine(line);
}

void TInterfaceApi::ProcessHotspotRequest(const QByteArray& path, const QByteArray& query, TDone done)
{
    processRequest(path, query, std::move(done), false);
}

// Takes the same way as a hotspot's "/verify", including Busy and the engine. The test flag marks
// its record and keeps it out of the metrics.
void TInterfaceApi::ProcessTestVerify(const QByteArray& query, TDone done)
{
    processRequest(QByteArrayLiteral("/verify"), query, std::move(done), true);
}

void TInterfaceApi::processRequest(const QByteArray& path, const QByteArray& query, TDone done, bool test)
{
    // Holds the answer when the route has one now. It stays empty when a wait has begun; the route
    // has then moved done into m_pending, and completeWait passes it on for sending.
    std::optional<THotspotResult> immediate;
    // The query is decoded only for a route that reads it; an unknown path costs nothing.
    if (path == "/sett") {
        // Served even while another request waits; it must not touch Busy.
        try {
            immediate = plainAnswer(m_settingsRoute ? m_settingsRoute->handleSettings(PrepareQuery(query))
                                                    : QByteArray());
        } catch (const std::exception& e) {
            immediate = errorAnswer(e);
        }
    } else if (TStatusRoute::Serves(path)) {
        // Tested before the link check, so status paths are still answered while the PMS is
        // disconnected.
        immediate = m_statusRoute.Answer(path, m_state.Busy);
    } else if (type().refusedWhileLinkDown && !m_state.PmsConnected) {
        immediate = refuseWhileLinkDown(path, query, test);
    } else if (path == "/verify" || path == "/cloudverify") {
        // done goes in by reference: the route takes it when the wait starts and puts it back if
        // the engine call then throws, so the error can still be sent below.
        immediate = verifyRoute(path == "/cloudverify", PrepareQuery(query), done, test);
    } else if (path == "/addpayment" || path == "/cloudpayment") {
        immediate = paymentRoute(path == "/cloudpayment", PrepareQuery(query), done);
    } else {
        immediate = THotspotResult();
    }
    if (immediate && done)
        done(*immediate);
}

// The query is parsed although nothing will be asked of the PMS, because the record of the refusal
// needs the MAC and the room or amount. Other paths get the same text without a record.
THotspotResult TInterfaceApi::refuseWhileLinkDown(const QByteArray& path, const QByteArray& query, bool test)
{
    const THotspotResult answer = plainAnswer(kNotConnectedText);
    if (path == "/verify" || path == "/cloudverify") {
        const TVerifyParams p = parseVerify(path == "/cloudverify", PrepareQuery(query));
        return refuse(TRequestRecord::Verify, p, p.room, {}, answer, test);
    }
    if (path == "/addpayment" || path == "/cloudpayment") {
        const TPaymentParams p = parsePayment(PrepareQuery(query));
        return refuse(TRequestRecord::Payment, p, {}, p.amount, answer, test);
    }
    return answer;
}

const TInterfaceType& TInterfaceApi::type() const
{
    // Without an engine an empty table stands in, so callers get a row in either case and need no
    // null check. It is static because the returned reference must outlive this call.
    static const TInterfaceTable none({});
    return (m_engine ? m_engine->interfaceTypes() : none).row(m_state.InterfaceCode);
}

QByteArray TInterfaceApi::namesForInterface(const QByteArray& name) const
{
    if (!type().upperCasesNames)
        return name;
    // Read a name as UTF-8 only when it is UTF-8, so code-page letters survive the upper-casing.
    return toCodePage(decodeGuessing(name).toUpper());
}

// Throws instead of returning null; the catch blocks in verifyRoute and paymentRoute turn that
// into an error answer and release Busy.
TPmsEngine& TInterfaceApi::engine() const
{
    if (!m_engine)
        throw std::runtime_error("the PMS engine is not running");
    return *m_engine;
}

TInterfaceApi::TVerifyParams TInterfaceApi::parseVerify(bool cloud, const QList<QByteArray>& lines) const
{
    TVerifyParams p;
    // The default is set before matching, so a priceplan parameter in the query replaces it. Plain
    // "/verify" leaves the price plan out of its answer.
    if (cloud)
        p.pricePlan = "0";
    MatchParameters(lines, kVerifyKeys, [&p, cloud](int key, const QByteArray& line) {
        // A parameter sent without "=" yields its own name as value, as ParamValue defines. Data
        // to compare or look up is upper-cased; the values from uamport on are kept as sent, since
        // changing the case of a challenge or URL would alter it.
        const QByteArray value = ParamValue(line);
        const QByteArray upper = asciiUpper(value);
        switch (key) {
        case vIdentity: p.identity = upper; break;
        case vIp: p.ip = upper; break;
        case vMac: p.mac = upper; break;
        case vRoom: p.room = upper; break;
        case vResNo:
            p.resNo = upper;
            // Records that the parameter was sent, even with an empty value. The engine gets this
            // flag next to the value and so can tell "resno=" from no resno at all; the two name
            // flags work alike.
            p.hasResNo = true;
            break;
        case vFirstName:
            // PrepareQuery has already made a bare "+" a space, so a "+" found here was sent as
            // "%2B". For the cloud "ANNA%2BMARIA" thus becomes "ANNA MARIA", while "/verify" keeps
            // "ANNA+MARIA". The replacement works on a copy because replace changes its object.
            p.firstName = cloud ? QByteArray(upper).replace('+', ' ') : upper;
            p.hasFirstName = true;
            break;
        case vLastName:
            p.lastName = cloud ? QByteArray(upper).replace('+', ' ') : upper;
            p.hasLastName = true;
            break;
        case vBirthDay: p.birthDay = upper; break;
        case vBirthMonth: p.birthMonth = upper; break;
        case vBirthYear: p.birthYear = upper; break;
        case vChkNumber: p.chkNumber = upper; break;
        case vUamPort: p.uamPort = value; break;
        case vUamIp: p.uamIp = value; break;
        case vChallenge: p.challenge = value; break;
        case vUserUrl: p.userUrl = value; break;
        case vPricePlan: p.pricePlan = value; break;
        case vIsChilli: p.isChilli = value; break;
        }
    });
    return p;
}

TInterfaceApi::TPaymentParams TInterfaceApi::parsePayment(const QList<QByteArray>& lines) const
{
    TPaymentParams p;
    MatchParameters(lines, kPaymentKeys, [&p](int key, const QByteArray& line) {
        const QByteArray value = ParamValue(line);
        switch (key) {
        case pIdentity: p.identity = asciiUpper(value); break;
        case pIp: p.ip = asciiUpper(value); break;
        case pMac: p.mac = asciiUpper(value); break;
        case pDesc: p.description = value; break;
        // Kept as text and not checked here, so a refused payment can still be recorded with the
        // amount as it was sent. paymentRoute does the conversion.
        case pAmount: p.amount = asciiUpper(value); break;
        case pUamPort: p.uamPort = value; break;
        case pUamIp: p.uamIp = value; break;
        case pChallenge: p.challenge = value; break;
        case pUserUrl: p.userUrl = value; break;
        case pIsChilli: p.isChilli = value; break;
        }
    });
    return p;
}

std::optional<THotspotResult> TInterfaceApi::verifyRoute(bool cloud, const QList<QByteArray>& lines,
                                                         TDone& done, bool test)
{
    detailLog("LOG : HS send verify request");
    const TVerifyParams params = parseVerify(cloud, lines);
    // Parsed before this test so the refusal can be recorded. It must not touch m_pending, Phase
    // or the timer, which belong to the request still running.
    if (m_state.Busy)
        return refuse(TRequestRecord::Verify, params, params.room, {}, plainAnswer(kBusyText), test);
    m_state.Busy = true;
    try {
        TPending pending;
        pending.isCloud = cloud;
        pending.isTest = test;
        pending.verify = params;
        TVerifyParams& p = pending.verify;
        const QDate birthDate = BirthDateFrom(p.birthDay, p.birthMonth, p.birthYear);
        if (logEnabled()) {
            detailLog("LOG : HS params requests");
            if (cloud)
                detailLog("LOG : identity - " + p.identity);
            detailLog("LOG : interface - " + QByteArray::number(m_state.InterfaceCode));
            detailLog("LOG : ip - " + p.ip);
            detailLog("LOG : mac - " + p.mac);
            detailLog("LOG : room - " + p.room);
            detailLog("LOG : firstname - " + p.firstName);
            detailLog("LOG : lastname - " + p.lastName);
        }
        // Fetched before done is moved and the wait starts, so a missing engine throws while there
        // is nothing to undo but Busy.
        TPmsEngine& pms = engine();
        // Must precede the engine call. A result delivered inside VerifyGuest sets Done; writing
        // Waiting after that would hide the result and let the request run into its time-out.
        m_state.Phase = GatewayState::Waiting;
        pending.firstName = namesForInterface(p.firstName);
        pending.lastName = namesForInterface(p.lastName);
        // Copies, because p refers into pending, which is moved from below, and m_pending may
        // already be completed and cleared while the engine still reads its arguments.
        const TVerifyParams args = p;
        const QByteArray firstName = pending.firstName, lastName = pending.lastName;
        pending.done = std::move(done);
        startWait(std::move(pending));
        pms.VerifyGuest(args.mac, args.hasFirstName, args.hasLastName, args.hasResNo, args.room, args.resNo,
                        firstName, lastName, args.chkNumber, birthDate);
        return std::nullopt;
    } catch (const std::exception& e) {
        // Nonempty when the engine threw after the wait had started. The callback has to be
        // rescued before resetAfterFailure clears m_pending, or the hotspot would get no answer.
        if (m_pending.done)
            done = std::move(m_pending.done);
        resetAfterFailure();
        return refuse(TRequestRecord::Verify, params, params.room, {}, errorAnswer(e), test);
    }
}

std::optional<THotspotResult> TInterfaceApi::paymentRoute(bool cloud, const QList<QByteArray>& lines,
                                                          TDone& done)
{
    const TPaymentParams params = parsePayment(lines);
    if (m_state.Busy)
        return refuse(TRequestRecord::Payment, params, {}, params.amount, plainAnswer(kBusyText), false);
    m_state.Busy = true;
    try {
        TPending pending;
        pending.isPayment = true;
        pending.isCloud = cloud;
        pending.payment = params;
        const TPaymentParams& p = pending.payment;
        m_state.Phase = GatewayState::Waiting;
        // Checked before the engine is fetched, so a malformed amount is reported as such even
        // with no engine. The engine gets the rounded value while answer and record keep the text:
        // "12.345" is posted as 12.35 and echoed as "12.345".
        const TAmount amount = ParseAmount(p.amount, m_maxAmount);
        TPmsEngine& pms = engine();
        const TPaymentParams args = p;
        pending.done = std::move(done);
        startWait(std::move(pending));
        pms.PostCharge(args.mac, args.description, amount);
        // The number is read after PostCharge and lets EngineLatePaymentAnswer recognise this
        // payment. If the request ended during the call, m_pending no longer belongs to it and
        // must stay untouched.
        if (m_pending.active)
            m_pending.engineRequest = pms.requestNumber();
        return std::nullopt;
    } catch (const std::exception& e) {
        if (m_pending.done)
            done = std::move(m_pending.done);
        resetAfterFailure();
        return refuse(TRequestRecord::Payment, params, {}, params.amount, errorAnswer(e), false);
    }
}

void TInterfaceApi::startWait(TPending pending)
{
    m_pending = std::move(pending);
    m_pending.active = true;
    // The clock serves two purposes: completeWait checks it against the limit, and recordOf takes
    // the latency from it. Start it together with the timer.
    m_waitClock.start();
    m_waitTimer.start(timings().requestWaitMs);
}

// Undoes everything a route set up before it failed. If Busy stayed set, later verifies and
// payments would be refused as busy. A completion already queued may still run; completeWait then
// finds no active request, or a newer one still Waiting, and returns.
void TInterfaceApi::resetAfterFailure()
{
    m_waitTimer.stop();
    m_pending = TPending();
    m_state.Phase = GatewayState::Idle;
    m_state.Busy = false;
}

// Result events may arrive inside VerifyGuest/PostCharge; the request completes on the next pass of the
// event loop, never inside the engine's call.
void TInterfaceApi::scheduleCompletion()
{
    // One queued call is enough, because completeWait reads whatever outcome is stored by the time
    // it runs.
    if (!m_pending.active || m_completionQueued)
        return;
    m_completionQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { completeWait(false); }, Qt::QueuedConnection);
}

void TInterfaceApi::completeWait(bool timerFired)
{
    if (!timerFired)
        m_completionQueued = false;
    if (!m_pending.active)
        return;
    // The time test decides first: an event in the same pass as the limit still counts as a time-out.
    const bool timedOut = timerFired || m_waitClock.elapsed() > timings().requestWaitMs;
    // A queued call can be left over from a request that has already ended. It must not finish the
    // next one, whose Phase is still Waiting.
    if (!timedOut && m_state.Phase == GatewayState::Waiting)
        return;
    m_waitTimer.stop();
    // Moved out and cleared before any answer is built, so an engine event or EndWaitNow arriving
    // from here on sees no active request and cannot complete this one twice.
    TPending p = std::move(m_pending);
    m_pending = TPending();
    // An outcome that arrived too late is discarded, so answer and record agree on the time-out.
    // With a limit of 100 ms a queued completion at 100 ms still counts, one at 101 ms does not.
    if (timedOut) {
        p.verifyOutcome.reset();
        p.paymentOutcome.reset();
    }
    m_state.Phase = GatewayState::Idle;
    THotspotResult result;
    bool failed = false;
    try {
        result = p.isPayment ? finishPayment(p) : finishVerify(p);
    } catch (const std::exception& e) {
        result = errorAnswer(e);
        failed = true;
    }
    // Released before the answer goes out: a payment's answer may wait for the journal, and the
    // callback may lead straight to a new request.
    m_state.Busy = false;
    // Built before anyone is told, because a new request started from a callback would restart
    // m_waitClock and spoil the latency.
    const TRequestRecord record = recordOf(p, result, failed);
    if (!record.test)
        m_metrics.RequestCompleted(record);
    tellObservers(record, [this, done = std::move(p.done), result] {
        if (done)
            done(result);
        emit waitEnded();
    });
    // Follows the payment's own record, so observers see the payment first and then the late
    // answers to it.
    for (const TRequestRecord& late : std::as_const(p.lateAnswers))
        tellObservers(late, {});
}

// Ends the wait as if the limit had been reached: an outcome already stored but not yet answered
// is dropped. Does nothing when no request is pending.
void TInterfaceApi::EndWaitNow()
{
    if (m_pending.active)
        completeWait(true);
}

TRequestRecord TInterfaceApi::recordOf(const TPending& p, const THotspotResult& result, bool failed) const
{
    TRequestRecord r;
    r.kind = p.isPayment ? TRequestRecord::Payment : TRequestRecord::Verify;
    r.finished = TClock::now();
    r.interfaceCode = m_state.InterfaceCode;
    r.interfaceName = type().name;
    r.mac = p.isPayment ? p.payment.mac : p.verify.mac;
    // A payment request carries no room; it comes from the engine's outcome and is empty after a
    // time-out.
    r.room = p.isPayment ? (p.paymentOutcome ? p.paymentOutcome->room : QByteArray()) : p.verify.room;
    r.amount = p.isPayment ? p.payment.amount : QByteArray();
    r.sequence = m_engine ? m_engine->FSequence() : 0;
    // Both divisions cut off: 2,345,678 ns give 2345 us and 2 ms.
    r.latencyUs = m_waitClock.nsecsElapsed() / 1000;
    r.latencyMs = r.latencyUs / 1000;
    r.test = p.isTest;
    r.engineRequest = p.engineRequest;
    // Building the answer threw, so the record holds the error text the hotspot gets and its
    // status stays unset.
    if (failed) {
        r.result = TRequestRecord::Error;
        r.resultText = result.AnswerText;
        return r;
    }
    const bool success = p.succeeded();
    r.status = success       ? "1"
               : p.isPayment ? PaymentStatusFor(p.resultText())
                             : VerifyStatusFor(p.resultText());
    r.resultText = p.resultText();
    r.result = success           ? TRequestRecord::Success
               : r.status == "6" ? TRequestRecord::Timeout
                                 : TRequestRecord::Failure;
    return r;
}

// A payment's answer waits until every observer has its row stored, at most journalAnswerWaitMs: the PMS
// has charged the guest, and its result is the truth whether or not the journal could keep up. Other
// answers go out at once. Other requests are served meanwhile.
void TInterfaceApi::tellObservers(const TRequestRecord& record, std::function<void()> answer)
{
    // With no observers nobody would count down to zero, so the answer is then sent directly at
    // the end.
    const bool waits = record.kind == TRequestRecord::Payment && !m_observers.isEmpty();
    auto once = std::make_shared<std::function<void()>>(std::move(answer));
    QPointer<TInterfaceApi> alive(this);
    // Reached from the last stored callback or from the timer, whichever comes first; the later
    // one finds the function empty and returns. The guard pointer covers observers that report
    // back after this object is gone, in which case no answer is sent.
    const auto release = [once, alive] {
        if (!alive || !*once)
            return;
        // Taken out and emptied before the call, so a release triggered from inside the answer
        // finds nothing left to send.
        const std::function<void()> send = std::move(*once);
        *once = nullptr;
        send();
    };
    TRequestObserver::TStored stored;
    if (waits) {
        // Counts the observers still to report. With two, the first report leaves 1 and the second
        // reaches 0 and releases the answer.
        auto remaining = std::make_shared<qsizetype>(m_observers.size());
        stored = [remaining, release] {
            if (--*remaining == 0)
                release();
        };
        QTimer::singleShot(timings().journalAnswerWaitMs, this, release);
    }
    for (TRequestObserver* observer : std::as_const(m_observers)) {
        try {
            // For verifies and late answers stored is empty, so an observer has to test it before
            // calling.
            observer->RequestCompleted(record, stored);
        } catch (const std::exception& e) {
            if (m_log)
                m_log->AddToLog("=== EXCEPTION: " + QByteArray(e.what()));
            // An observer that failed will not report, so it is counted as done here; otherwise
            // the guest's answer would wait for the whole journalAnswerWaitMs.
            if (stored)
                stored();
        }
    }
    if (!waits)
        release();
}

// The request number goes into answersRequest, which ties this row to the payment row with the
// same engineRequest. The amount is the engine's own, not the text the hotspot sent.
TRequestRecord TInterfaceApi::lateAnswerRecord(const TPaymentOutcome& outcome, quint64 request) const
{
    TRequestRecord r;
    r.kind = TRequestRecord::LateAnswer;
    r.finished = TClock::now();
    r.interfaceCode = m_state.InterfaceCode;
    r.interfaceName = type().name;
    r.mac = outcome.mac;
    r.room = outcome.room;
    r.amount = outcome.amount.Text();
    r.sequence = m_engine ? m_engine->FSequence() : 0;
    r.resultText = outcome.resultText;
    r.result = outcome.success ? TRequestRecord::Success : TRequestRecord::Failure;
    r.answersRequest = request;
    return r;
}

// A request answered without reaching the engine (busy, link down, a bad amount, no engine) still gets
// its row, so a guest's complaint can be traced to the answer given.
THotspotResult TInterfaceApi::refuse(TRequestRecord::TKind kind, const TPortalParams& portal,
                                     const QByteArray& room, const QByteArray& amount, THotspotResult answer,
                                     bool test)
{
    TRequestRecord r;
    r.kind = kind;
    r.finished = TClock::now();
    r.interfaceCode = m_state.InterfaceCode;
    r.interfaceName = type().name;
    r.mac = portal.mac;
    r.room = room;
    r.amount = amount;
    r.sequence = m_engine ? m_engine->FSequence() : 0;
    r.resultText = answer.AnswerText;
    r.result = TRequestRecord::Error;
    r.test = test;
    // Called directly and not through tellObservers, since the caller sends the answer itself and
    // waits for no journal. A failing observer is logged and the others still get the record.
    // Refusals do not enter the metrics.
    for (TRequestObserver* observer : std::as_const(m_observers)) {
        try {
            observer->RequestCompleted(r, {});
        } catch (const std::exception& e) {
            if (m_log)
                m_log->AddToLog("=== EXCEPTION: " + QByteArray(e.what()));
        }
    }
    return answer;
}

// Fills the fields verify and payment replies share; the two finish methods add their own
// afterwards. Interface code and variant are read now, not when the request came in.
TCloudReply TInterfaceApi::cloudReply(TCloudReply::TKind kind, const TPortalParams& portal,
                                      const QByteArray& room, const QByteArray& firstName,
                                      const QByteArray& lastName, const TOutcome& outcome) const
{
    TCloudReply r;
    r.Kind = kind;
    r.Variant = type().answerVariant;
    TCloudReply::set(r.Identity, portal.identity, TCloudReply::kIdentity);
    TCloudReply::set(r.IsChilli, portal.isChilli, TCloudReply::kIsChilli);
    TCloudReply::set(r.InterfaceText, QByteArray::number(m_state.InterfaceCode), TCloudReply::kInterfaceText);
    TCloudReply::set(r.Ip, portal.ip, TCloudReply::kIp);
    TCloudReply::set(r.Mac, portal.mac, TCloudReply::kMac);
    // Room, names and the result text come from the guest or the PMS.
    TCloudReply::setUntrusted(r.Room, room, TCloudReply::kRoom);
    TCloudReply::setUntrusted(r.FirstName, firstName, TCloudReply::kName);
    TCloudReply::setUntrusted(r.LastName, lastName, TCloudReply::kName);
    TCloudReply::set(r.Status, outcome.status, TCloudReply::kStatus);
    TCloudReply::setUntrusted(r.Description, outcome.description, TCloudReply::kDescription);
    TCloudReply::set(r.UamPort, portal.uamPort, TCloudReply::kUamPort);
    TCloudReply::set(r.UamIp, portal.uamIp, TCloudReply::kUamIp);
    TCloudReply::set(r.Challenge, portal.challenge, TCloudReply::kChallenge);
    TCloudReply::set(r.UserUrl, portal.userUrl, TCloudReply::kUserUrl);
    return r;
}

THotspotResult TInterfaceApi::finishVerify(const TPending& pending)
{
    const TVerifyParams& p = pending.verify;
    const bool found = pending.succeeded();
    // A guest not found keeps the names typed; one found gets them as the PMS completed them.
    const QByteArray firstName = found ? pending.verifyOutcome->firstName : pending.firstName;
    const QByteArray lastName = found ? pending.verifyOutcome->lastName : pending.lastName;
    const TOutcome outcome = found ? TOutcome{"1", "Found"}
                                   : TOutcome{VerifyStatusFor(pending.resultText()), pending.resultText()};
    // Taken from any outcome, found or not; they are empty when none arrived.
    const TPostingReferences references =
        pending.verifyOutcome ? pending.verifyOutcome->result.PostingReferences : TPostingReferences();
    THotspotResult result;
    if (pending.isCloud) {
        result.IsCloud = true;
        TCloudReply& r = result.CloudReply;
        r = cloudReply(TCloudReply::Verify, p, p.room, firstName, lastName, outcome);
        // The cloud reply gets the extra fields of its variant alone, whereas the document below
        // is handed all of them together with the variant.
        if (r.Variant == TAnswerVariant::OperaReferences) {
            TCloudReply::setUntrusted(r.Reference1, references.Reference1, TCloudReply::kReference);
            TCloudReply::setUntrusted(r.Reference2, references.Reference2, TCloudReply::kReference);
            TCloudReply::setUntrusted(r.Defref1, references.Defref1, TCloudReply::kReference);
        } else if (r.Variant == TAnswerVariant::DiscountAndResNumber) {
            TCloudReply::set(r.Discount, kNoDiscount, TCloudReply::kDiscount);
            TCloudReply::set(r.ResNumber, QByteArray(), TCloudReply::kResNumber);
        }
        TCloudReply::set(r.PricePlan, p.pricePlan, TCloudReply::kPricePlan);
        return result;
    }
    TVerifyDocument doc;
    doc.InterfaceCode = m_state.InterfaceCode;
    doc.Variant = type().answerVariant;
    doc.Ip = p.ip;
    doc.Mac = p.mac;
    doc.Room = p.room;
    doc.FirstName = firstName;
    doc.LastName = lastName;
    doc.Reference1 = references.Reference1;
    doc.Reference2 = references.Reference2;
    doc.Defref1 = references.Defref1;
    doc.Discount = kNoDiscount;
    doc.Status = outcome.status;
    doc.Description = outcome.description;
    result.AnswerText = BuildVerifyDocument(doc);
    return result;
}

THotspotResult TInterfaceApi::finishPayment(const TPending& pending)
{
    const TPaymentParams& p = pending.payment;
    const TOutcome outcome = pending.succeeded()
                                 ? TOutcome{"1", "Success"}
                                 : TOutcome{PaymentStatusFor(pending.resultText()), pending.resultText()};
    // After a time-out there is no outcome, so room and names in the answer are empty.
    const TPaymentOutcome paid = pending.paymentOutcome.value_or(TPaymentOutcome());
    THotspotResult result;
    if (pending.isCloud) {
        result.IsCloud = true;
        result.CloudReply =
            cloudReply(TCloudReply::Payment, p, paid.room, paid.firstName, paid.lastName, outcome);
        TCloudReply::set(result.CloudReply.Amount, p.amount, TCloudReply::kAmount);
        return result;
    }
    TPaymentDocument doc;
    doc.Ip = p.ip;
    doc.Mac = p.mac;
    doc.Room = paid.room;
    doc.FirstName = paid.firstName;
    doc.LastName = paid.lastName;
    doc.Amount = p.amount;
    doc.Status = outcome.status;
    doc.Description = outcome.description;
    result.AnswerText = BuildPaymentDocument(doc);
    return result;
}

// Any state other than connected counts as link down. A request already waiting is not ended here;
// it goes on until its outcome or the time-out.
void TInterfaceApi::EngineConnStateChanged(TConnEnumState state)
{
    m_state.PmsConnected = state == TConnEnumState::connected;
}

// The outcome is kept with the request it ends; the answer is built on the next pass of the loop.
void TInterfaceApi::EngineVerifyDone(const TVerifyOutcome& outcome)
{
    if (logEnabled()) {
        m_log->AddToLog("PMS VERIFY: " + outcome.pmsText);
        m_log->AddToLog("PMS VERIFY RESPONSE : " + outcome.resultText);
    }
    // With no request waiting, or a payment in its place, the result is logged and then dropped.
    if (!m_pending.active || m_pending.isPayment)
        return;
    m_pending.verifyOutcome = outcome;
    // Without Done the queued completeWait would take the request for one still waiting and
    // return.
    m_state.Phase = GatewayState::Done;
    scheduleCompletion();
}

// The hotspot's answer stays the one it got (or is about to get): the late answer is only recorded, after
// the row of the payment it answers.
void TInterfaceApi::EngineLatePaymentAnswer(const TPaymentOutcome& outcome, quint64 request)
{
    const TRequestRecord record = lateAnswerRecord(outcome, request);
    // The payment's own row is not written yet, so the record is parked with it and completeWait
    // passes it on afterwards. For a payment already completed the observers are told at once.
    if (m_pending.active && m_pending.isPayment && m_pending.engineRequest == request) {
        m_pending.lateAnswers.append(record);
        return;
    }
    tellObservers(record, {});
}

void TInterfaceApi::EnginePaymentDone(const TPaymentOutcome& outcome)
{
    if (logEnabled())
        m_log->AddToLog("PMS PAYMENT RESPONSE: " + outcome.resultText);
    // The mirror of the test in EngineVerifyDone: a payment result must not end a verify.
    if (!m_pending.active || !m_pending.isPayment)
        return;
    m_pending.paymentOutcome = outcome;
    m_state.Phase = GatewayState::Done;
    scheduleCompletion();
}
