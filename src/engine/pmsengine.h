#pragma once
#include "engine/enginesettings.h"
#include "engine/enginetypes.h"
#include "engine/guestcache.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class TOperatorLog;
class TTransactionLog;
class TEngineHttpClient;
class TPmsLink;
class TPmsDriver;

// The one component through which the gateway talks to the PMS: the settings of every interface type
// it was configured for, the PMS links, the guest cache, the request state and the timers. Requests are
// answered through the three signals (direct connections), possibly before the request call returns.
class TPmsEngine : public QObject {
    Q_OBJECT
public:
    // dataFolder holds data/ (the transaction sequence file lives there). Throws std::runtime_error when
    // the sequence file cannot be created or read.
    TPmsEngine(const QString& dataFolder, TOperatorLog* log, QObject* parent = nullptr);
    ~TPmsEngine() override;

    // --- Configuration (each stores its arguments and sets FInterfaceID) ---
    void ConfigureProtel(const QByteArray& address, const QByteArray& port, qint32 productGroup, qint32 taxClass,
                         qint32 outlet, qint32 user, bool guestPays);
    void ConfigureClarity(const QByteArray& address, bool ssl, qint32 category, const QByteArray& wlapp,
                          const QByteArray& mgwlpn, const QByteArray& service, const QByteArray& user,
                          const QByteArray& password, bool guestPays);
    void ConfigureLogicsware(const QByteArray& address, bool guestPays);
    // kind: 0 InnQuest, 1 Micros, 2 IDS-Micros
    void ConfigureMicros(int kind, const QByteArray& address, const QByteArray& port, const QByteArray& workstation,
                         const QByteArray& workstationNum, bool guestPays, bool useComPort,
                         const QByteArray& comPortName, int baudRateIndex);
    void ConfigureGenericXml(const QByteArray& address, const QByteArray& port, const QByteArray& verifyTemplate,
                             const QByteArray& paymentTemplate, bool guestPays);
    void ConfigureCmnet(const QByteArray& guestFile, const QByteArray& paymentFile, bool guestPays);
    void ConfigureFidelio(const QByteArray& departmentCode, bool guestPays, const QByteArray& user,
                          const QByteArray& password, const QByteArray& currency, const QByteArray& description);
    void ConfigureIcg(const QByteArray& connectionString, bool guestPays, bool pricesFromHotspot, bool taxIncluded,
                      const QByteArray& articleCode);
    void ConfigureWinhms(const QByteArray& address, const QByteArray& port, const QByteArray& narration,
                         const QByteArray& revenueId, bool guestPays);
    void ConfigureOperaXmlPos(const QByteArray& address, const QByteArray& port, const QByteArray& workstationId,
                              const QByteArray& revenueCenter, const QByteArray& waiterId,
                              const QByteArray& paymentMethod, bool guestPays);
    void ConfigureUhll(const QByteArray& address, const QByteArray& port, const QByteArray& dmmId);
    void SetNameCheck(bool enabled, qint32 letters);
    void SetMicrosPaymentMethod(const QByteArray& method);
    // A verify that names no guest (no first name, last name, reservation number or birth date) is
    // answered "Not Found" without asking the PMS unless the operator allows room-only verification.
    void SetRoomOnlyVerification(bool allowed) { m_roomOnlyAllowed = allowed; }
    bool RoomOnlyVerificationAllowed() const { return m_roomOnlyAllowed; }
    void DisconnectPms();

    // --- Requests ---
    void VerifyGuest(const QByteArray& mac, bool hasFirstName, bool hasLastName, bool hasResNo,
                     const QByteArray& room, const QByteArray& resNo, const QByteArray& firstName,
                     const QByteArray& lastName, const QByteArray& chkNumber, const QDate& birthDate);
    void PostCharge(const QByteArray& mac, const QByteArray& description, double amount);
    void RememberGuestName(const QByteArray& mac, const QByteArray& firstName, const QByteArray& lastName);

    // --- For drivers ---
    // Ends the verify in progress: clears the entry's VerifyPending, the time-out and FPending, then
    // raises onClaritySearch.
    void FinishVerify(const QByteArray& mac, const TClaritySearchResult& result, const QByteArray& text,
                      bool success, const QByteArray& errMsg);
    // Ends the payment in progress for the entry with this MAC (room and names taken from it).
    void FinishPayment(const QByteArray& mac, bool success, double amount, const QByteArray& errMsg);
    // Guest-name comparison shared by the drivers; logs the comparison for Protel and Generic XML.
    bool NameMatch(const QByteArray& fromHotspot, const QByteArray& fromPms);
    // Operator log: entries always, detail lines only while detail logging is on.
    void Log(const QByteArray& text);
    void DetailLog(const QByteArray& line);
    bool DetailLogEnabled() const;
    // Empties FAnswer (drivers do after consuming an answer).
    void ClearAnswer() { FAnswer.clear(); }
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
    TTempDB& cache() { return FCache; }
    TPmsDriver* driverFor(int code) const { return m_drivers.value(code, nullptr); }
    TPmsDriver* activeDriver() const { return driverFor(FInterfaceID); }
    void RegisterDriver(int code, TPmsDriver* driver); // the engine owns the driver (one may serve two codes)

    // Largest FAnswer kept; past it the buffer is emptied and the overflow logged.
    static constexpr int kMaxAnswerBytes = 1 << 20;
    // Appends PMS bytes to FAnswer (capped) and hands them to the active driver.
    void LinkDataArrived(const QByteArray& bytes);

    // --- State (names as the engine's fields) ---
    QByteArray FHost;
    QByteArray FPort;
    bool FGuestPays = false;
    qint32 FInterfaceID = 0;
    qint32 FProductGroup = 0; // Protel product group; Clarity posting category
    bool FNameCheck = false;
    qint32 FNameLetters = 6;
    quint8 FPending = 0; // 0 none, 1 verify, 2 payment
    QByteArray FAnswer;
    TTempDB FCache;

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
    bool FUhllRecordsEmpty = true; // the UHLL driver keeps its records; the busy test asks only this

    QTimer FTimeoutTimer;
    QTimer FOperaLinkTimer;
    QTimer* FCmnetTimer = nullptr; // created by the first CMNET configuration

    QString DataFolder() const { return m_dataFolder; }

signals:
    void onConnState(TConnEnumState state);
    void onClaritySearch(const QByteArray& mac, const TClaritySearchResult& result, const QByteArray& text,
                         bool success, const QByteArray& errMsg);
    void onClarityPayment(const QByteArray& mac, const QByteArray& room, const QByteArray& firstName,
                          const QByteArray& lastName, bool success, double amount, const QByteArray& errMsg);
    void onOperaReferences(const QByteArray& reference1, const QByteArray& reference2, const QByteArray& defref1);
    // CMNET re-read is due (its driver reads the guest file).
    void cmnetRereadDue();

private:
    void OnTimeoutTimer();
    void HandleHttpAnswer(const QByteArray& piece);
    bool AppendAnswer(const QByteArray& bytes);
    void HandleHttpFinished(bool ok, const QString& error, bool aborted);
    void StartRequest(quint8 kind);
    void EndRequest();
    void RaiseSearch(const QByteArray& mac, const TClaritySearchResult& result, const QByteArray& text, bool success,
                     const QByteArray& errMsg);
    void RaisePayment(const QByteArray& mac, const QByteArray& room, const QByteArray& firstName,
                      const QByteArray& lastName, bool success, double amount, const QByteArray& errMsg);
    int UpdateCacheForVerify(const QByteArray& mac, bool hasFirstName, bool hasLastName, bool hasResNo,
                             const QByteArray& room, const QByteArray& resNo, const QByteArray& firstName,
                             const QByteArray& lastName, const QByteArray& chkNumber, const QDate& birthDate);
    bool RunPostingStep(int code, TTempDBEntry& entry, const QByteArray& description, double amount);
    void ReportGuestNotVerified(const QByteArray& mac);

    QString m_dataFolder;
    TOperatorLog* m_log = nullptr;
    std::unique_ptr<TTransactionLog> FTransactionLog;
    std::unique_ptr<TPmsLink> FLink;
    std::unique_ptr<TEngineHttpClient> FHttp;
    std::unique_ptr<TEngineHttpClient> FHttps;
    QHash<int, TPmsDriver*> m_drivers;
    std::vector<std::unique_ptr<TPmsDriver>> m_ownedDrivers;
    std::function<int()> m_appInterfaceCode;
    bool m_roomOnlyAllowed = false;
};
