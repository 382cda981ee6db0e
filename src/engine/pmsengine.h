#pragma once
#include "engine/enginesettings.h"
#include "engine/enginetypes.h"
#include "engine/guestcache.h"
#include "engine/interfacetype.h"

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
class TPmsLink;
class TPmsDriver;
class TLinkStateReporter;

// The request in progress.
enum class TPendingKind : quint8 { None = 0, Verify = 1, Payment = 2 };

// The one component through which the gateway talks to the PMS: the settings of every interface type
// it was configured for, the PMS links, the guest cache, the request state and the timers. Requests are
// answered through the three signals (direct connections), possibly before the request call returns.
class TPmsEngine : public QObject {
    Q_OBJECT
public:
    // dataFolder holds data/ (the transaction sequence file lives there); types is the table of
    // interface types with their drivers, kept by the caller for the engine's lifetime. Throws
    // std::runtime_error when the sequence file cannot be created or read.
    TPmsEngine(const QString& dataFolder, TOperatorLog* log, const TInterfaceTable& types,
               QObject* parent = nullptr);
    ~TPmsEngine() override;

    // --- Configuration (each stores its arguments and sets FInterfaceID) ---
    void ConfigureProtel(const QByteArray& address, const QByteArray& port, qint32 productGroup,
                         qint32 taxClass, qint32 outlet, qint32 user, bool guestPays);
    void ConfigureClarity(const QByteArray& address, bool ssl, qint32 category, const QByteArray& wlapp,
                          const QByteArray& mgwlpn, const QByteArray& service, const QByteArray& user,
                          const QByteArray& password, bool guestPays);
    void ConfigureLogicsware(const QByteArray& address, bool guestPays);
    // kind: 0 InnQuest, 1 Micros, 2 IDS-Micros
    void ConfigureMicros(int kind, const QByteArray& address, const QByteArray& port,
                         const QByteArray& workstation, const QByteArray& workstationNum, bool guestPays,
                         bool useComPort, const QByteArray& comPortName, int baudRateIndex);
    void ConfigureGenericXml(const QByteArray& address, const QByteArray& port,
                             const QByteArray& verifyTemplate, const QByteArray& paymentTemplate,
                             bool guestPays);
    void ConfigureCmnet(const QByteArray& guestFile, const QByteArray& paymentFile, bool guestPays);
    void ConfigureFidelio(const QByteArray& departmentCode, bool guestPays, const QByteArray& user,
                          const QByteArray& password, const QByteArray& currency,
                          const QByteArray& description);
    void ConfigureIcg(const QByteArray& connectionString, bool guestPays, bool pricesFromHotspot,
                      bool taxIncluded, const QByteArray& articleCode);
    void ConfigureWinhms(const QByteArray& address, const QByteArray& port, const QByteArray& narration,
                         const QByteArray& revenueId, bool guestPays);
    void ConfigureOperaXmlPos(const QByteArray& address, const QByteArray& port,
                              const QByteArray& workstationId, const QByteArray& revenueCenter,
                              const QByteArray& waiterId, const QByteArray& paymentMethod, bool guestPays);
    void ConfigureUhll(const QByteArray& address, const QByteArray& port, const QByteArray& dmmId);
    void SetNameCheck(bool enabled, qint32 letters);
    void SetMicrosPaymentMethod(const QByteArray& method);
    // A verify that names no guest (no first name, last name, reservation number or birth date) is
    // answered "Not Found" without asking the PMS unless the operator allows room-only verification.
    void SetRoomOnlyVerification(bool allowed) { m_roomOnlyAllowed = allowed; }
    // Names compared without diacritics (Müller = MULLER), for a PMS that stores them stripped.
    void SetIgnoreAccents(bool on) { m_ignoreAccents = on; }
    bool IgnoresAccents() const { return m_ignoreAccents; }
    // Where the Fidelio web service lives ("http://" + address + service path).
    void SetFidelioService(const QByteArray& location) { Fidelio.ServiceLocation = location; }
    // PEM file of certificates the Clarity gateway may present besides the system's; empty for none.
    void SetClarityCaFile(const QByteArray& path) { Clarity.CaFile = path; }
    // The active driver's connection state flags (1 closed, 2 open, 4 connecting, 8 executing,
    // 16 fetching), for drivers that hold a database connection; 1 for every other.
    int ConnectionStates();
    bool RoomOnlyVerificationAllowed() const { return m_roomOnlyAllowed; }
    void DisconnectPms();

    // --- Requests ---
    void VerifyGuest(const QByteArray& mac, bool hasFirstName, bool hasLastName, bool hasResNo,
                     const QByteArray& room, const QByteArray& resNo, const QByteArray& firstName,
                     const QByteArray& lastName, const QByteArray& chkNumber, const QDate& birthDate);
    void PostCharge(const QByteArray& mac, const QByteArray& description, TAmount amount);
    void RememberGuestName(const QByteArray& mac, const QByteArray& firstName, const QByteArray& lastName);

    // --- For drivers: the request in progress ---
    TPendingKind pendingKind() const { return m_pending; }
    // The first cache entry whose mark of the pending kind is set (of this room, when one is given);
    // nullptr when none. While a request is pending this is the request's own entry.
    TTempDBEntry* PendingEntry(const QByteArray* room = nullptr);
    // End the verify in progress on its entry (the first entry with VerifyPending): clears its mark,
    // the time-out and the pending state, records whether the device is now verified, then raises
    // onClaritySearch. A verify that did not find the guest leaves nothing a posting could use.
    void FinishPendingVerify(bool success, const QByteArray& errMsg, const TClaritySearchResult& result = {},
                             const QByteArray& text = {});
    // The same on a given entry: when the row's busy exception admitted several verifies, the one whose
    // room the answer names.
    void FinishPendingVerifyOf(TTempDBEntry& entry, bool success, const QByteArray& errMsg,
                               const TClaritySearchResult& result = {}, const QByteArray& text = {});
    // End the payment in progress on its entry; amount defaults to the entry's amount.
    void FinishPendingPayment(bool success, const QByteArray& errMsg,
                              std::optional<TAmount> amount = std::nullopt);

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
    // Raised by the Opera driver when a posting list arrives (the gateway keeps them for its answer).
    void ReportOperaReferences(const QByteArray& reference1, const QByteArray& reference2,
                               const QByteArray& defref1);
    void StartTcpLink();
    // The application's active interface code (used by the comparison log); defaults to FInterfaceID.
    void setAppInterfaceCodeSource(std::function<int()> source) { m_appInterfaceCode = std::move(source); }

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
    int interfaceId() const { return m_interfaceId; }
    const QByteArray& host() const { return FHost; }
    const QByteArray& port() const { return FPort; }
    bool guestPays() const { return FGuestPays; }
    qint32 productGroup() const { return FProductGroup; }
    bool nameCheck() const { return FNameCheck; }
    qint32 nameLetters() const { return FNameLetters; }
    bool timeoutActive() const { return FTimeoutTimer.isActive(); }
    const TProtelSettings& protel() const { return Protel; }
    const TClaritySettings& clarity() const { return Clarity; }
    const TMicrosSettings& micros() const { return Micros; }
    const TGenericXmlSettings& genericXml() const { return GenericXml; }
    const TCmnetSettings& cmnet() const { return Cmnet; }
    const TFidelioSettings& fidelio() const { return Fidelio; }
    const TIcgSettings& icg() const { return Icg; }
    const TWinhmsSettings& winhms() const { return Winhms; }
    const TOperaSettings& opera() const { return Opera; }
    const TUhllSettings& uhll() const { return Uhll; }

    QString DataFolder() const { return m_dataFolder; }

signals:
    void onConnState(TConnEnumState state);
    void onClaritySearch(const QByteArray& mac, const TClaritySearchResult& result, const QByteArray& text,
                         bool success, const QByteArray& errMsg);
    void onClarityPayment(const QByteArray& mac, const QByteArray& room, const QByteArray& firstName,
                          const QByteArray& lastName, bool success, TAmount amount, const QByteArray& errMsg);
    void onOperaReferences(const QByteArray& reference1, const QByteArray& reference2,
                           const QByteArray& defref1);

private:
    friend class TEngineTestProbe; // tests set up states the public operations reach only slowly

    void OnTimeoutTimer();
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
                        const TClaritySearchResult& result, const QByteArray& text);
    void EndRequestAfterException(const std::exception& e);
    void RaiseSearch(const QByteArray& mac, const TClaritySearchResult& result, const QByteArray& text,
                     bool success, const QByteArray& errMsg);
    void RaisePayment(const QByteArray& mac, const QByteArray& room, const QByteArray& firstName,
                      const QByteArray& lastName, bool success, TAmount amount, const QByteArray& errMsg);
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
    qint32 FProductGroup = 0; // Protel product group; Clarity posting category
    bool FNameCheck = false;
    qint32 FNameLetters = 6;
    TPendingKind m_pending = TPendingKind::None;
    QByteArray m_answer;
    quint64 m_answerRevision = 0;
    TTempDB m_cache;
    QList<int> m_marked;     // entries whose pending marks the requests in progress set
    QByteArray m_requestMac; // the device of the request in progress
    TProtelSettings Protel;
    TClaritySettings Clarity;
    TMicrosSettings Micros;
    TGenericXmlSettings GenericXml;
    TCmnetSettings Cmnet;
    TFidelioSettings Fidelio;
    TIcgSettings Icg;
    TWinhmsSettings Winhms;
    TOperaSettings Opera;
    TUhllSettings Uhll;
    QTimer FTimeoutTimer;

    QString m_dataFolder;
    TOperatorLog* m_log = nullptr;
    const TInterfaceTable& m_types;
    std::unique_ptr<TTransactionLog> FTransactionLog;
    std::unique_ptr<TPmsLink> FLink;
    std::unique_ptr<TEngineHttpClient> FHttp;
    std::unique_ptr<TEngineHttpClient> FHttps;
    std::unique_ptr<TLinkStateReporter> m_linkReport;
    std::map<int, std::unique_ptr<TPmsDriver>> m_drivers;
    QSet<int> m_configuredOnce;
    std::function<int()> m_appInterfaceCode;
    bool m_roomOnlyAllowed = false;
    bool m_ignoreAccents = false;
};
