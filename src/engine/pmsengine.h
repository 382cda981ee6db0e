#pragma once
#include "engine/enginetypes.h"
#include "engine/guestcache.h"
#include "engine/interfacetype.h"
#include "engine/typemodule.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

class TOperatorLog;
class TTransactionLog;
class TEngineHttpClient;
class TLateHttpAnswer;
class TPmsLink;
class TPmsDriver;
class TLinkStateReporter;

// The request in progress.
enum class TPendingKind : quint8 { None = 0, Verify = 1, Payment = 2 };

// The one component through which the gateway talks to the PMS: the drivers of the interface types it
// was configured for (each holding its own settings), the PMS links, the guest cache, the request state
// and the timers. Requests are answered through the three signals (direct connections), possibly before
// the request call returns.
class TPmsEngine : public QObject {
    Q_OBJECT
public:
    // dataFolder holds data/ (the transaction sequence file lives there); types is the table of
    // interface types with their drivers, kept by the caller for the engine's lifetime. Throws
    // std::runtime_error when the sequence file cannot be created or read.
    TPmsEngine(const QString& dataFolder, TOperatorLog* log, const TInterfaceTable& types,
               QObject* parent = nullptr);
    ~TPmsEngine() override;

    // --- Configuration ---
    // Makes the configuration's type the active one: stores the address and the guests-pay switch the
    // engine uses, hands the type's settings to its driver, starts the link the type uses, and tells the
    // driver it is configured. Other types' drivers keep the settings they were last given.
    void Configure(const TTypeConfiguration& configuration);
    void SetNameCheck(bool enabled, qint32 letters);
    // A verify that names no guest (no first name, last name, reservation number or birth date) is
    // answered "Not Found" without asking the PMS unless the operator allows room-only verification.
    void SetRoomOnlyVerification(bool allowed) { m_roomOnlyAllowed = allowed; }
    // Names compared without diacritics (Müller = MULLER), for a PMS that stores them stripped.
    void SetIgnoreAccents(bool on) { m_ignoreAccents = on; }
    bool IgnoresAccents() const { return m_ignoreAccents; }
    // The active driver's connection state flags (1 closed, 2 open, 4 connecting, 8 executing,
    // 16 fetching), for drivers that hold a database connection; 1 for every other.
    int ConnectionStates();
    bool RoomOnlyVerificationAllowed() const { return m_roomOnlyAllowed; }
    void DisconnectPms();
    // Devices not used for keepDays days are forgotten, and at most maxEntries are remembered (the least
    // recently used go first); never one whose request is pending.
    void SetCacheLimits(int keepDays, int maxEntries);
    const TCacheLimits& cacheLimits() const { return m_cache.limits(); }

    // --- Requests ---
    void VerifyGuest(const QByteArray& mac, bool hasFirstName, bool hasLastName, bool hasResNo,
                     const QByteArray& room, const QByteArray& resNo, const QByteArray& firstName,
                     const QByteArray& lastName, const QByteArray& chkNumber, const QDate& birthDate);
    void PostCharge(const QByteArray& mac, const QByteArray& description, TAmount amount);

    // --- For drivers: the request in progress ---
    TPendingKind pendingKind() const { return m_pending; }
    // The first cache entry whose mark of the pending kind is set (of this room, when one is given);
    // nullptr when none. While a request is pending this is the request's own entry.
    TTempDBEntry* PendingEntry(const QByteArray* room = nullptr);
    // End the verify in progress on its entry (the first entry with VerifyPending): clears its mark,
    // the time-out and the pending state, records whether the device is now verified, then raises
    // verifyFinished. A verify that did not find the guest leaves nothing a posting could use.
    void FinishPendingVerify(bool success, const QByteArray& errMsg, const TGuestSearchResult& result = {},
                             const QByteArray& text = {});
    // The same on a given entry: when the row's busy exception admitted several verifies, the one whose
    // room the answer names.
    void FinishPendingVerifyOf(TTempDBEntry& entry, bool success, const QByteArray& errMsg,
                               const TGuestSearchResult& result = {}, const QByteArray& text = {});
    // End the payment in progress on its entry; amount defaults to the entry's amount. Called while no
    // request is pending, after a payment timed out and before the next request started, it reports the
    // PMS's late answer to that payment instead (latePaymentAnswer); it ends and answers nothing.
    void FinishPendingPayment(bool success, const QByteArray& errMsg,
                              std::optional<TAmount> amount = std::nullopt);
    // A payment timed out and no request started since: an answer to it is still worth reading, and
    // FinishPendingPayment reports it as late.
    bool AwaitsLatePaymentAnswer() const { return m_pending == TPendingKind::None && m_timedOut.has_value(); }
    const std::optional<TTimedOutPayment>& timedOutPayment() const { return m_timedOut; }
    // The number of the request in progress, or of the last one (counted from 1 in this process).
    quint64 requestNumber() const { return m_requestNumber; }

    // The raw PMS answer gathered for the request in progress (capped at kMaxAnswerBytes).
    const QByteArray& Answer() const { return m_answer; }
    void ReplaceAnswer(const QByteArray& answer) { SetAnswer(answer); }
    void ClearAnswer() { SetAnswer({}); }
    // The answer so far, leaving the buffer empty.
    QByteArray TakeAnswer()
    {
        ++m_answerRevision;
        return std::exchange(m_answer, QByteArray());
    }
    // Changes with every change of the answer buffer other than bytes appended at its end, so a search
    // that goes on where it stopped (TAnswerSearch) knows when to start over.
    quint64 AnswerRevision() const { return m_answerRevision; }

    // Does the PMS's guest name match what the guest typed in this entry? The letter check (when on)
    // compares the first letters of the last names; fields says which PMS fields it tries.
    enum class TLetterCheckFields { LastName, LastThenFirstName, NeverLetterCheck };
    bool GuestNameMatches(const TTempDBEntry& entry, const QByteArray& pmsFirstName,
                          const QByteArray& pmsLastName,
                          TLetterCheckFields fields = TLetterCheckFields::LastName);
    // The shared comparison itself; logs it where the active type's row says so.
    bool NameMatch(const QByteArray& fromHotspot, const QByteArray& fromPms);

    // Runs a step of the active driver's own (a reply of its own client, a worker's result posted back)
    // under the rule every engine call to a driver follows: an exception ends the request in progress.
    template <class F> void RunDriverStep(F&& step)
    {
        try {
            step();
        } catch (const std::exception& e) {
            EndRequestAfterException(e);
        }
    }

    // Operator log: entries always, detail lines only while detail logging is on.
    void Log(const QByteArray& text);
    void DetailLog(const QByteArray& line);
    bool DetailLogEnabled() const;
    void StartTcpLink();

    TTransactionLog& transactionLog() { return *FTransactionLog; }
    qint32 FSequence() const;
    TPmsLink& link() { return *FLink; }
    TEngineHttpClient& http() { return *FHttp; }
    TEngineHttpClient& https() { return *FHttps; }
    // What the operator log says of the link, and the state the health route reports.
    const TLinkStateReporter& linkReport() const { return *m_linkReport; }
    // A driver without the engine's link or HTTP clients tells whether the PMS answered: a SOAP request
    // like an HTTP one (its first failure, "HOST:PORT: cause", and recovery are logged) ...
    void ReportPmsRequest(bool answered, const QString& failure);
    // ... or a database or file whose driver logs its failures itself: the state alone.
    void ReportPmsReachable(bool reachable);
    TTempDB& cache() { return m_cache; }
    const TTempDB& cache() const { return m_cache; }
    const TInterfaceTable& interfaceTypes() const { return m_types; }
    const TInterfaceType& activeType() const { return m_types.row(m_interfaceId); }
    // The driver of a code, created on first use from its row; nullptr for a type without a driver.
    TPmsDriver* driverFor(int code);
    TPmsDriver* activeDriver() { return driverFor(m_interfaceId); }
    // Puts a driver in place of the row's (tests record what the engine dispatches).
    void ReplaceDriver(int code, std::unique_ptr<TPmsDriver> driver);

    // Largest answer kept; past it the buffer is emptied and the overflow logged.
    static constexpr int kMaxAnswerBytes = 1 << 20;
    // Appends PMS bytes to the answer buffer (capped) and hands them to the active driver.
    void LinkDataArrived(const QByteArray& bytes);

    // --- Settings, as the Configure operations stored them ---
    // The type the engine was last configured for: its driver serves the requests. The operator's chosen
    // code (GatewayState::InterfaceCode) differs only for a code without a Configure operation (Generic
    // TCP, 15), which leaves the engine on the type it had.
    int interfaceId() const { return m_interfaceId; }
    const QByteArray& host() const { return FHost; }
    const QByteArray& port() const { return FPort; }
    bool guestPays() const { return FGuestPays; }
    bool nameCheck() const { return FNameCheck; }
    qint32 nameLetters() const { return FNameLetters; }
    bool timeoutActive() const { return FTimeoutTimer.isActive(); }

    QString DataFolder() const { return m_dataFolder; }

signals:
    void onConnState(TConnEnumState state);
    // A verify or payment ended (the original program's onClaritySearch and onClarityPayment).
    void verifyFinished(const TVerifyOutcome& outcome);
    void paymentFinished(const TPaymentOutcome& outcome);
    // The PMS answered a payment after the time-out had ended it (request: its requestNumber()).
    void latePaymentAnswer(const TPaymentOutcome& outcome, quint64 request);

private:
    friend class TEngineTestProbe; // tests set up states the public operations reach only slowly

    void OnTimeoutTimer();
    void SweepCache();
    void HandleHttpAnswer(const QByteArray& piece);
    bool AppendAnswer(const QByteArray& bytes);
    void SetAnswer(const QByteArray& answer);
    void AbortOverlongAnswer();
    void HandleHttpFinished(bool ok, const QString& error, bool aborted);
    void StartRequest(TPendingKind kind, int entryIndex);
    void EndRequest();
    void ClearMarks();
    void Mark(int index, TPendingKind kind);
    void Configured();
    void FinishVerifyOn(TTempDBEntry* entry, bool success, const QByteArray& errMsg,
                        const TGuestSearchResult& result, const QByteArray& text);
    void EndRequestAfterException(const std::exception& e);
    void RaiseVerify(TVerifyOutcome outcome);
    void RaisePayment(const TPaymentOutcome& outcome);
    void RememberTimedOutPayment();
    void ReadLateHttpAnswer();
    void StopLateHttpAnswer();
    void HandleLateHttpAnswer(const QByteArray& body, const QString& failure);
    void ReportLatePayment(bool success, const QByteArray& text, std::optional<TAmount> amount);
    // The names the guest typed, completed from the guests the PMS named; kept in the guest's entry.
    void CompleteNames(TVerifyOutcome& outcome) const;
    void RememberGuestName(const QByteArray& mac, const QByteArray& firstName, const QByteArray& lastName);
    int UpdateCacheForVerify(const QByteArray& mac, bool hasFirstName, bool hasLastName, bool hasResNo,
                             const QByteArray& room, const QByteArray& resNo, const QByteArray& firstName,
                             const QByteArray& lastName, const QByteArray& chkNumber, const QDate& birthDate);
    bool NamesNoGuest(const TTempDBEntry& entry) const;
    void RunPostingStep(TTempDBEntry& entry, const QByteArray& description, TAmount amount);
    void ReportGuestNotVerified(const QByteArray& mac);

    QByteArray FHost;
    QByteArray FPort;
    bool FGuestPays = false;
    qint32 m_interfaceId = 0;
    bool FNameCheck = false;
    qint32 FNameLetters = 6;
    TPendingKind m_pending = TPendingKind::None;
    QByteArray m_answer;
    quint64 m_answerRevision = 0;
    TTempDB m_cache;
    QList<int> m_marked;     // entries whose pending marks the requests in progress set
    QByteArray m_requestMac; // the device of the request in progress
    QByteArray m_requestFirstName, m_requestLastName; // as the verify in progress was handed them
    QTimer FTimeoutTimer;
    quint64 m_requestNumber = 0;
    std::optional<TTimedOutPayment> m_timedOut; // until the next request starts
    QTimer m_cacheSweepTimer;
    // Entries a verify or a sweep looks at, at most: bounds what the cache costs a single call.
    static constexpr int kCacheDropsPerVerify = 4;
    static constexpr int kCacheDropsPerSweep = 2000;

    QString m_dataFolder;
    TOperatorLog* m_log = nullptr;
    const TInterfaceTable& m_types;
    std::unique_ptr<TTransactionLog> FTransactionLog;
    std::unique_ptr<TPmsLink> FLink;
    std::unique_ptr<TEngineHttpClient> FHttp;
    std::unique_ptr<TEngineHttpClient> FHttps;
    // The timed-out payment's HTTP answer, read aside on its own connection while it may still come.
    std::unique_ptr<TLateHttpAnswer> m_lateHttp;
    QByteArray m_lateHttpStart; // what of its body came before the time-out
    int m_lateHttpType = 0;     // the type that sent the payment
    std::unique_ptr<TLinkStateReporter> m_linkReport;
    std::map<int, std::unique_ptr<TPmsDriver>> m_drivers;
    QSet<int> m_configuredOnce;
    bool m_roomOnlyAllowed = false;
    bool m_ignoreAccents = false;
};
