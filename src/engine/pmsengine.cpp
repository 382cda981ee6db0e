#include "engine/pmsengine.h"

#include "base/text8bit.h"
#include "base/textroutines.h"
#include "base/timing.h"
#include "engine/driverkit.h"
#include "engine/httpclient.h"
#include "engine/linkstatereporter.h"
#include "engine/pmsdriver.h"
#include "engine/pmslink.h"
#include "engine/transactionlog.h"
#include "log/operatorlog.h"

#include <QDir>
#include <algorithm>

TPmsEngine::TPmsEngine(const QString& dataFolder, TOperatorLog* log, const TInterfaceTable& types,
                       QObject* parent)
    : QObject(parent), m_dataFolder(dataFolder), m_log(log), m_types(types)
{
    qRegisterMetaType<TGuestSearchResult>();
    qRegisterMetaType<TVerifyOutcome>();
    qRegisterMetaType<TPaymentOutcome>();
    qRegisterMetaType<TConnEnumState>();

    FTransactionLog = std::make_unique<TTransactionLog>(
        QDir(dataFolder).filePath(QStringLiteral("data/PMSTransactionLog.txt")));
    FTransactionLog->Load();

    FTimeoutTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the PMS is promised its full time.
    FTimeoutTimer.setTimerType(Qt::PreciseTimer);
    connect(&FTimeoutTimer, &QTimer::timeout, this, &TPmsEngine::OnTimeoutTimer);
    m_cacheSweepTimer.setSingleShot(true);
    connect(&m_cacheSweepTimer, &QTimer::timeout, this, &TPmsEngine::SweepCache);
    m_cacheSweepTimer.start(timings().cacheSweepMs);

    FLink = std::make_unique<TPmsLink>();
    connect(FLink.get(), &TPmsLink::stateChanged, this, [this](TConnEnumState s) { emit onConnState(s); });
    connect(FLink.get(), &TPmsLink::connected, this, [this] {
        if (TPmsDriver* d = activeDriver())
            RunDriverStep([d] { d->LinkConnected(); });
    });
    connect(FLink.get(), &TPmsLink::closed, this, [this] {
        if (TPmsDriver* d = activeDriver())
            RunDriverStep([d] { d->LinkClosed(); });
    });
    connect(FLink.get(), &TPmsLink::dataArrived, this, &TPmsEngine::LinkDataArrived);

    FHttps = std::make_unique<TEngineHttpClient>(true);
    FHttp = std::make_unique<TEngineHttpClient>(false);
    for (TEngineHttpClient* client : {FHttp.get(), FHttps.get()}) {
        connect(client, &TEngineHttpClient::bodyPiece, this, &TPmsEngine::HandleHttpAnswer);
        connect(client, &TEngineHttpClient::finished, this, &TPmsEngine::HandleHttpFinished);
        client->SetAnswerLimit(kMaxAnswerBytes);
        connect(client, &TEngineHttpClient::answerTooLong, this, &TPmsEngine::AbortOverlongAnswer);
    }
    m_linkReport = std::make_unique<TLinkStateReporter>(log);
    m_linkReport->Watch(*FLink);
    m_linkReport->Watch(*FHttp);
    m_linkReport->Watch(*FHttps);
}

TPmsEngine::~TPmsEngine()
{
    // Drivers, and a late answer being read, may call back into the engine: they go first.
    StopLateHttpAnswer();
    m_drivers.clear();
    if (FLink)
        FLink->Disconnect();
}

TPmsDriver* TPmsEngine::driverFor(int code)
{
    if (auto it = m_drivers.find(code); it != m_drivers.end())
        return it->second.get();
    const TInterfaceType& type = m_types.row(code);
    if (!type.createDriver)
        return nullptr;
    return m_drivers.emplace(code, type.createDriver(*this)).first->second.get();
}

void TPmsEngine::ReplaceDriver(int code, std::unique_ptr<TPmsDriver> driver)
{
    m_drivers[code] = std::move(driver);
}

qint32 TPmsEngine::FSequence() const
{
    return FTransactionLog->Sequence();
}

// ---------------------------------------------------------------- configuration

void TPmsEngine::StartTcpLink()
{
    FLink->StartTcp(FHost, FPort);
}

void TPmsEngine::Configure(const TTypeConfiguration& c)
{
    if (c.host)
        FHost = *c.host;
    if (c.port)
        FPort = *c.port;
    FGuestPays = c.guestPays;
    m_interfaceId = c.code;
    if (TPmsDriver* d = activeDriver())
        d->ApplySettings(c.settings);
    switch (c.link) {
    case TLinkStart::Tcp: StartTcpLink(); break;
    case TLinkStart::Serial:
        FLink->SetAddressOnly(FHost, FPort);
        FLink->OpenSerial(c.serialPort, c.baudRateIndex);
        break;
    case TLinkStart::None: break;
    }
    if (!c.startMessage.isEmpty())
        Log(c.startMessage);
    Configured();
}

void TPmsEngine::SetNameCheck(bool enabled, qint32 letters)
{
    FNameCheck = enabled;
    FNameLetters = letters;
}

void TPmsEngine::DisconnectPms()
{
    FLink->Disconnect();
    m_pending = TPendingKind::None;
}

int TPmsEngine::ConnectionStates()
{
    TPmsDriver* d = activeDriver();
    return d ? d->ConnectionStates() : 1;
}

void TPmsEngine::Configured()
{
    const bool first = !m_configuredOnce.contains(m_interfaceId);
    m_configuredOnce.insert(m_interfaceId);
    if (TPmsDriver* d = activeDriver())
        RunDriverStep([d, first] { d->Configured(first); });
}

// ---------------------------------------------------------------- request state

void TPmsEngine::StartRequest(TPendingKind kind, int entryIndex)
{
    m_pending = kind;
    ++m_requestNumber;
    m_timedOut.reset(); // an answer now belongs to this request
    StopLateHttpAnswer();
    FTimeoutTimer.start(timings().engineTimeoutMs);
    SetAnswer({});
    m_requestMac = entryIndex >= 0 ? m_cache.at(entryIndex).MAC : QByteArray();
}

void TPmsEngine::EndRequest()
{
    FTimeoutTimer.stop();
    m_pending = TPendingKind::None;
}

void TPmsEngine::Mark(int index, TPendingKind kind)
{
    TTempDBEntry& e = m_cache.at(index);
    e.VerifyPending = kind == TPendingKind::Verify;
    e.PaymentPending = kind == TPendingKind::Payment;
    if (!m_marked.contains(index))
        m_marked.append(index);
}

// Marks left by requests that have ended must not make a later answer land on an earlier guest.
void TPmsEngine::ClearMarks()
{
    for (int index : std::as_const(m_marked)) {
        if (m_cache.holds(index)) {
            m_cache.at(index).VerifyPending = false;
            m_cache.at(index).PaymentPending = false;
        }
    }
    m_marked.clear();
}

TTempDBEntry* TPmsEngine::PendingEntry(const QByteArray* room)
{
    TTempDBEntry* first = nullptr;
    int firstIndex = -1;
    for (int index : std::as_const(m_marked)) {
        if (!m_cache.holds(index) || (firstIndex >= 0 && m_cache.addedBefore(firstIndex, index)))
            continue;
        TTempDBEntry& e = m_cache.at(index);
        const bool marked = m_pending == TPendingKind::Verify    ? e.VerifyPending
                            : m_pending == TPendingKind::Payment ? e.PaymentPending
                                                                 : false;
        if (!marked || (room && e.Room != *room))
            continue;
        first = &e;
        firstIndex = index;
    }
    return first;
}

// A driver that throws (a number in an answer that is none, a broken record) must not leave the
// engine busy until the time-out: the request ends at once, reported as the time-out would report it.
void TPmsEngine::EndRequestAfterException(const std::exception& e)
{
    Log("=== EXCEPTION: " + QByteArray(e.what()));
    const TPendingKind pending = m_pending;
    if (pending == TPendingKind::Verify)
        FinishPendingVerify(false, ResultText::Timeout, {}, m_answer);
    else if (pending == TPendingKind::Payment)
        FinishPendingPayment(false, ResultText::Timeout, TAmount());
    ClearMarks();
}

// ---------------------------------------------------------------- guest cache

void TPmsEngine::SetCacheLimits(int keepDays, int maxEntries)
{
    m_cache.setLimits({keepDays, maxEntries});
    SweepCache(); // a lower count is worked off in batches, not all at once
}

// Entries past their keep time go even when no new device comes; a backlog goes a batch at a time.
void TPmsEngine::SweepCache()
{
    const bool more = m_cache.dropStale(kCacheDropsPerSweep);
    m_cacheSweepTimer.start(more ? 0 : timings().cacheSweepMs);
}

// ---------------------------------------------------------------- requests

int TPmsEngine::UpdateCacheForVerify(const QByteArray& mac, bool hasFirstName, bool hasLastName,
                                     bool hasResNo, const QByteArray& room, const QByteArray& resNo,
                                     const QByteArray& firstName, const QByteArray& lastName,
                                     const QByteArray& chkNumber, const QDate& birthDate)
{
    int index = m_cache.indexOfCurrent(mac);
    if (index >= 0)
        m_cache.touch(index);
    // A few entries at most, so no verify waits for the cache; the sweep timer takes the rest.
    m_cache.dropStale(kCacheDropsPerVerify, index < 0 ? 1 : 0);
    if (index < 0) {
        TTempDBEntry fresh;
        fresh.MAC = mac;
        index = m_cache.append(fresh);
    }
    TTempDBEntry& e = m_cache.at(index);
    e.Room = cutField(room, TTempDBEntry::kRoom);
    e.ResNo = cutField(resNo, TTempDBEntry::kResNo);
    e.FirstName = cutField(firstName, TTempDBEntry::kName);
    e.LastName = cutField(lastName, TTempDBEntry::kName);
    e.HasFirstName = hasFirstName;
    e.HasLastName = hasLastName;
    e.HasResNo = hasResNo;
    e.BirthDate = birthDate;
    e.ChkNumber = cutField(chkNumber, TTempDBEntry::kChkNumber);
    e.Amount = TAmount();
    e.VerifiedFound = false; // until this verify finds the guest
    return index;
}

// A verify that names nobody would let anyone who knows a room number charge it. Only what the active
// type's driver compares counts: the rest of what the hotspot sent is never checked against the PMS.
bool TPmsEngine::NamesNoGuest(const TTempDBEntry& e) const
{
    const TGuestChecks& checks = activeType().guestChecks;
    const bool named = checks.names && !(e.FirstName.trimmed().isEmpty() && e.LastName.trimmed().isEmpty());
    const bool byReservation = checks.reservationNumber && !e.ResNo.trimmed().isEmpty();
    const bool byBirthDate = checks.birthDate && e.BirthDate.isValid();
    return !named && !byReservation && !byBirthDate;
}

void TPmsEngine::VerifyGuest(const QByteArray& mac, bool hasFirstName, bool hasLastName, bool hasResNo,
                             const QByteArray& room, const QByteArray& resNo, const QByteArray& firstName,
                             const QByteArray& lastName, const QByteArray& chkNumber, const QDate& birthDate)
{
    TPmsDriver* d = activeDriver();
    const bool idle = m_pending == TPendingKind::None;
    if (!idle) {
        const bool admitted = activeType().busyException && m_pending == TPendingKind::Verify && d &&
                              d->AdmitsVerifyWhileBusy();
        if (!admitted) {
            RaiseVerify({mac, false, ResultText::ServerBusy, {}, {}, firstName, lastName});
            return;
        }
    }
    m_requestFirstName = firstName;
    m_requestLastName = lastName;
    const QByteArray keptAnswer = m_answer;
    if (idle)
        ClearMarks();
    const int index = UpdateCacheForVerify(mac, hasFirstName, hasLastName, hasResNo, room, resNo, firstName,
                                           lastName, chkNumber, birthDate);
    StartRequest(TPendingKind::Verify, index);
    if (!idle)
        SetAnswer(keptAnswer); // the answer to the verify already pending may be on its way
    Mark(index, TPendingKind::Verify);
    if (NamesNoGuest(m_cache.at(index)) && !m_roomOnlyAllowed) {
        Log("Verify of room " + m_cache.at(index).Room +
            " names no guest: answered Not Found without asking the PMS (room-only verification is off)");
        FinishPendingVerify(false, ResultText::NotFound);
        return;
    }
    if (!d)
        return; // a type without a driver: the request stays pending until the time-out frees the engine
    try {
        if (idle)
            d->RequestStarted();
        d->Verify(m_cache.at(index));
    } catch (const std::exception&) {
        // The endpoint answers the caller with the error; the engine must not stay busy.
        EndRequest();
        ClearMarks();
        throw;
    }
}

void TPmsEngine::PostCharge(const QByteArray& mac, const QByteArray& description, TAmount amount)
{
    const TInterfaceType& type = activeType();
    if (!type.postingFrame)
        return;
    if (m_pending != TPendingKind::None) {
        const TTempDBEntry* e = m_cache.find(mac);
        RaisePayment({mac, e ? e->Room : QByteArray(), e ? e->FirstName : QByteArray(),
                      e ? e->LastName : QByteArray(), false, TAmount(), ResultText::ServerBusy});
        return;
    }
    ClearMarks();
    // A device the cache has forgotten pays as one never verified.
    const int index = m_cache.indexOfCurrent(mac);
    if (index >= 0)
        m_cache.touch(index);
    StartRequest(TPendingKind::Payment, index);
    if (index < 0) {
        ReportGuestNotVerified(mac);
        return;
    }
    TTempDBEntry& e = m_cache.at(index);
    Mark(index, TPendingKind::Payment);
    e.Amount = amount;
    // Only a device whose last verify found its guest may be charged: after "Not Found" the entry may
    // hold another guest's reservation.
    if (!e.VerifiedFound) {
        ClearMarks();
        ReportGuestNotVerified(mac);
        return;
    }
    if (!FGuestPays) {
        ClearMarks();
        EndRequest();
        RaisePayment({e.MAC, e.Room, e.FirstName, e.LastName, true, TAmount(), ResultText::Success});
        return;
    }
    RunPostingStep(e, description, amount);
}

// The type's precondition and sequence step, then its driver.
void TPmsEngine::RunPostingStep(TTempDBEntry& entry, const QByteArray& description, TAmount amount)
{
    const TInterfaceType& type = activeType();
    switch (type.postingPrecondition) {
    case TPostingPrecondition::RoomOrReservation:
        if (entry.Room.isEmpty() && entry.ResNo.isEmpty()) {
            ClearMarks();
            ReportGuestNotVerified(entry.MAC);
            return;
        }
        break;
    case TPostingPrecondition::RoomOrWait:
        if (entry.Room.isEmpty())
            return; // nothing is called; the engine's time-out frees it
        break;
    case TPostingPrecondition::None: break;
    }
    if (type.sequenceStep == TSequenceStep::AdvanceBeforePosting)
        FTransactionLog->Advance(TSequenceWrap::None);
    TPmsDriver* d = activeDriver();
    if (!d)
        return;
    try {
        d->Post(entry, description, amount);
    } catch (const std::exception&) {
        EndRequest();
        ClearMarks();
        throw;
    }
}

void TPmsEngine::ReportGuestNotVerified(const QByteArray& mac)
{
    EndRequest();
    RaisePayment({mac, {}, {}, {}, false, TAmount(), ResultText::GuestNotVerified});
}

void TPmsEngine::RememberGuestName(const QByteArray& mac, const QByteArray& firstName,
                                   const QByteArray& lastName)
{
    TTempDBEntry* e = m_cache.find(mac);
    if (!e)
        return;
    e->FirstName = cutField(firstName, TTempDBEntry::kName);
    if (!activeType().keepsTypedLastName)
        e->LastName = cutField(lastName, TTempDBEntry::kName);
}

void TPmsEngine::OnTimeoutTimer()
{
    const TInterfaceType& type = activeType();
    RememberTimedOutPayment();
    if (TPmsDriver* d = activeDriver())
        RunDriverStep([d] { d->TimedOut(); });
    if (type.timeoutCloses == TTimeoutClose::Link)
        FLink->CloseSocket();
    if (type.timeoutCloses == TTimeoutClose::HttpClients) {
        if (m_timedOut)
            ReadLateHttpAnswer();
        FHttp->Close();
        FHttps->Close();
    }
    if (m_pending == TPendingKind::None)
        return; // the driver's time-out handling ended it
    if (type.timeoutReport == TTimeoutReport::PendingResult) {
        if (m_pending == TPendingKind::Verify)
            FinishPendingVerify(false, ResultText::Timeout, {}, m_answer);
        else
            FinishPendingPayment(false, ResultText::Timeout, TAmount());
    }
    ClearMarks();
    EndRequest();
}

// ---------------------------------------------------------------- results

void TPmsEngine::FinishPendingVerify(bool success, const QByteArray& errMsg, const TGuestSearchResult& result,
                                     const QByteArray& text)
{
    FinishVerifyOn(PendingEntry(), success, errMsg, result, text);
}

void TPmsEngine::FinishPendingVerifyOf(TTempDBEntry& entry, bool success, const QByteArray& errMsg,
                                       const TGuestSearchResult& result, const QByteArray& text)
{
    FinishVerifyOn(&entry, success, errMsg, result, text);
}

void TPmsEngine::FinishVerifyOn(TTempDBEntry* e, bool success, const QByteArray& errMsg,
                                const TGuestSearchResult& result, const QByteArray& text)
{
    if (m_pending != TPendingKind::Verify)
        return; // the request already ended (time-out, exception); a late answer tells nobody
    const QByteArray mac = e ? e->MAC : m_requestMac;
    if (e) {
        e->VerifyPending = false;
        e->VerifiedFound = success;
    }
    EndRequest();
    RaiseVerify({mac, success, errMsg, result, text, m_requestFirstName, m_requestLastName});
}

void TPmsEngine::RaiseVerify(TVerifyOutcome outcome)
{
    CompleteNames(outcome);
    RememberGuestName(outcome.mac, outcome.firstName, outcome.lastName);
    emit verifyFinished(outcome);
}

void TPmsEngine::CompleteNames(TVerifyOutcome& o) const
{
    const TGuestDataArr& guests = o.result.Guests;
    if (!o.firstName.isEmpty())
        for (const TGuestData& guest : guests)
            if (asciiEqualsIgnoreCase(guest.FirstName, o.firstName))
                o.lastName = asciiUpper(guest.Surname);
    if (!o.lastName.isEmpty())
        for (const TGuestData& guest : guests)
            if (asciiEqualsIgnoreCase(guest.Surname, o.lastName))
                o.firstName = asciiUpper(guest.FirstName);
    if (o.firstName.isEmpty() && o.lastName.isEmpty() && !guests.isEmpty()) {
        o.firstName = asciiUpper(guests.first().FirstName);
        o.lastName = asciiUpper(guests.first().Surname);
    }
}

// The guest may have been charged while the hotspot was told the payment failed: what the PMS still
// says of it is kept.
void TPmsEngine::RememberTimedOutPayment()
{
    if (m_pending != TPendingKind::Payment)
        return;
    const TTempDBEntry* e = PendingEntry();
    if (!e)
        return; // nothing reached the PMS (a posting without a room waits for the time-out)
    m_timedOut = TTimedOutPayment{e->MAC, e->Room, e->Amount, m_requestNumber};
}

// The PMS may still book the timed-out charge and say so on the connection that carried it. That answer
// is read aside, for the engine's time-out once more; the next request goes out on a new connection.
void TPmsEngine::ReadLateHttpAnswer()
{
    StopLateHttpAnswer();
    for (TEngineHttpClient* client : {FHttp.get(), FHttps.get()}) {
        if (!client->InProgress())
            continue;
        m_lateHttp = client->CloseKeepingAnswer(timings().engineTimeoutMs, kMaxAnswerBytes);
        if (!m_lateHttp)
            continue;
        m_lateHttpStart = m_answer;
        m_lateHttpType = m_interfaceId;
        connect(m_lateHttp.get(), &TLateHttpAnswer::answered, this, &TPmsEngine::HandleLateHttpAnswer);
        return;
    }
}

void TPmsEngine::StopLateHttpAnswer()
{
    m_lateHttp.reset();
    m_lateHttpStart.clear();
}

// The whole late answer is judged by the driver as the timely one would have been; the outcome goes the
// late way (FinishPendingPayment reports it).
void TPmsEngine::HandleLateHttpAnswer(const QByteArray& body, const QString& failure)
{
    m_lateHttp.release()->deleteLater(); // it is still emitting
    const QByteArray answer = std::exchange(m_lateHttpStart, QByteArray()) + body;
    if (!AwaitsLatePaymentAnswer() || m_interfaceId != m_lateHttpType)
        return;
    SetAnswer(answer);
    if (TPmsDriver* d = activeDriver())
        RunDriverStep([d, &failure] { d->HttpLateAnswer(failure.isEmpty(), failure); });
}

void TPmsEngine::ReportLatePayment(bool success, const QByteArray& text, std::optional<TAmount> amount)
{
    const TTimedOutPayment late = *std::exchange(m_timedOut, std::nullopt);
    Log("Late PMS answer for room " + late.room + ": " + text);
    const TTempDBEntry* e = m_cache.find(late.mac);
    emit latePaymentAnswer({late.mac, late.room, e ? e->FirstName : QByteArray(),
                            e ? e->LastName : QByteArray(), success, amount.value_or(late.amount), text},
                           late.request);
}

void TPmsEngine::FinishPendingPayment(bool success, const QByteArray& errMsg, std::optional<TAmount> amount)
{
    if (AwaitsLatePaymentAnswer()) {
        ReportLatePayment(success, errMsg, amount);
        return;
    }
    if (m_pending != TPendingKind::Payment)
        return;
    QByteArray mac = m_requestMac, room, first, last;
    TAmount charged = amount.value_or(TAmount());
    if (TTempDBEntry* e = PendingEntry()) {
        e->PaymentPending = false;
        mac = e->MAC;
        room = e->Room;
        first = e->FirstName;
        last = e->LastName;
        charged = amount.value_or(e->Amount);
    }
    EndRequest();
    RaisePayment({mac, room, first, last, success, charged, errMsg});
}

void TPmsEngine::RaisePayment(const TPaymentOutcome& outcome)
{
    emit paymentFinished(outcome);
}

// ---------------------------------------------------------------- helpers for drivers

bool TPmsEngine::GuestNameMatches(const TTempDBEntry& entry, const QByteArray& pmsFirstName,
                                  const QByteArray& pmsLastName, TLetterCheckFields fields)
{
    // Folded before the letter check, so "Straße" counts its letters as the PMS's "STRASSE" does.
    const auto comparable = [this](const QByteArray& name) {
        return m_ignoreAccents ? FoldDiacritics(name) : name;
    };
    const QByteArray hsFirst = comparable(entry.FirstName), hsLast = comparable(entry.LastName);
    const QByteArray first = comparable(pmsFirstName), last = comparable(pmsLastName);
    if (FNameCheck && fields != TLetterCheckFields::NeverLetterCheck) {
        const TNameComparison byLast = LetterCheckComparison(hsLast, last, FNameLetters);
        if (NameMatch(byLast.fromHotspot, byLast.fromPms))
            return true;
        if (fields != TLetterCheckFields::LastThenFirstName)
            return false;
        const TNameComparison byFirst = LetterCheckComparison(hsLast, first, FNameLetters);
        return NameMatch(byFirst.fromHotspot, byFirst.fromPms);
    }
    const TNameComparison c = FullNameComparison(hsFirst, hsLast, first + ' ' + last);
    return NameMatch(c.fromHotspot, c.fromPms);
}

bool TPmsEngine::NameMatch(const QByteArray& fromHotspot, const QByteArray& fromPms)
{
    if (activeType().logsNameComparisons)
        // The sides may be UTF-8 after normalising; the log holds the code page.
        Log("LOG COMPARE: from HS - " + guessedToCodePage(fromHotspot) + ", from PMS - " +
            guessedToCodePage(fromPms));
    return NameMatchWords(fromHotspot, fromPms);
}

void TPmsEngine::ReportPmsRequest(bool answered, const QString& failure)
{
    m_linkReport->HttpFinished(answered, failure, false);
}

void TPmsEngine::ReportPmsReachable(bool reachable)
{
    m_linkReport->Reachable(reachable);
}

void TPmsEngine::Log(const QByteArray& text)
{
    if (m_log)
        m_log->AddToLog(text);
}

bool TPmsEngine::DetailLogEnabled() const
{
    return m_log && m_log->LogEnabled();
}

void TPmsEngine::DetailLog(const QByteArray& line)
{
    if (DetailLogEnabled())
        m_log->AddLogLine(line);
}

bool TPmsEngine::AppendAnswer(const QByteArray& bytes)
{
    if (m_answer.size() + bytes.size() > kMaxAnswerBytes) {
        AbortOverlongAnswer();
        return false;
    }
    m_answer.append(bytes);
    return true;
}

void TPmsEngine::SetAnswer(const QByteArray& answer)
{
    m_answer = answer;
    ++m_answerRevision;
}

// A PMS that streams without ever completing its answer must not keep the gateway reading: what
// carries it is closed (an HTTP reply, or the link, which restarts as after any close), once, and the
// request ends as failed at once, reported as the time-out would report it.
void TPmsEngine::AbortOverlongAnswer()
{
    Log("PMS answer passed " + QByteArray::number(kMaxAnswerBytes) +
        " bytes without being recognised as complete; answer buffer emptied, the request ended as failed");
    SetAnswer({});
    FHttp->Close();
    FHttps->Close();
    if (activeType().transport == TTransport::Link)
        FLink->CloseSocket();
    const TPendingKind pending = m_pending;
    if (pending == TPendingKind::Verify)
        FinishPendingVerify(false, ResultText::Timeout);
    else if (pending == TPendingKind::Payment)
        FinishPendingPayment(false, ResultText::Timeout, TAmount());
    ClearMarks();
}

void TPmsEngine::LinkDataArrived(const QByteArray& bytes)
{
    if (!AppendAnswer(bytes))
        return;
    if (TPmsDriver* d = activeDriver())
        RunDriverStep([d] { d->LinkDataArrived(); });
}

void TPmsEngine::HandleHttpAnswer(const QByteArray& piece)
{
    // The request this reply belonged to has ended (answered, timed out): read nothing more of it.
    if (m_pending == TPendingKind::None) {
        FHttp->Close();
        FHttps->Close();
        return;
    }
    if (!AppendAnswer(piece))
        return;
    if (TPmsDriver* d = activeDriver())
        RunDriverStep([d, &piece] { d->HttpAnswerPiece(piece); });
}

void TPmsEngine::HandleHttpFinished(bool ok, const QString& error, bool aborted)
{
    if (TPmsDriver* d = activeDriver())
        RunDriverStep([d, ok, &error, aborted] { d->HttpFinished(ok, error, aborted); });
}
