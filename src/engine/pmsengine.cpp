#include "engine/pmsengine.h"

#include "drivers/driverregistry.h"
#include "engine/pmslink.h"
#include "engine/httpclient.h"
#include "engine/pmsdriver.h"
#include "base/text8bit.h"
#include "base/textroutines.h"
#include "base/timing.h"
#include "engine/transactionlog.h"
#include "log/operatorlog.h"

#include <QDir>
#include <algorithm>
#include <QSet>

namespace {
const QByteArray kServerBusy = QByteArrayLiteral("Server Busy");
const QByteArray kGuestNotVerified = QByteArrayLiteral("Guest not verified");
const QByteArray kSuccess = QByteArrayLiteral("Success");
const QByteArray kTimeout = QByteArrayLiteral("Timeout");

// Codes whose payments go through the common posting frame; any other code ignores PostCharge.
bool HasPostingFrame(int code)
{
    static const QSet<int> codes = {13, 1, 2, 3, 4, 5, 12, 6, 8, 9, 10, 16, 11};
    return codes.contains(code);
}

// Codes whose time-out reports the pending request as "Timeout"; for the others it only frees the engine.
bool TimeoutReportsResult(int code)
{
    return code == 1 || code == 2 || code == 3 || code == 4 || code == 6;
}
} // namespace

TPmsEngine::TPmsEngine(const QString& dataFolder, TOperatorLog* log, QObject* parent)
    : QObject(parent), m_dataFolder(dataFolder), m_log(log)
{
    qRegisterMetaType<TClaritySearchResult>();
    qRegisterMetaType<TConnEnumState>();

    FTransactionLog =
        std::make_unique<TTransactionLog>(QDir(dataFolder).filePath(QStringLiteral("data/PMSTransactionLog.txt")));
    FTransactionLog->Load();

    FTimeoutTimer.setSingleShot(true);
    connect(&FTimeoutTimer, &QTimer::timeout, this, &TPmsEngine::OnTimeoutTimer);
    FOperaLinkTimer.setSingleShot(true);

    FLink = std::make_unique<TPmsLink>();
    connect(FLink.get(), &TPmsLink::stateChanged, this, [this](TConnEnumState s) { emit onConnState(s); });
    connect(FLink.get(), &TPmsLink::connected, this, [this] {
        if (auto* d = activeDriver())
            d->LinkConnected();
    });
    connect(FLink.get(), &TPmsLink::closed, this, [this] {
        if (auto* d = activeDriver())
            d->LinkClosed();
    });
    connect(FLink.get(), &TPmsLink::dataArrived, this, &TPmsEngine::LinkDataArrived);

    FHttps = std::make_unique<TEngineHttpClient>(true);
    FHttp = std::make_unique<TEngineHttpClient>(false);
    for (TEngineHttpClient* client : {FHttp.get(), FHttps.get()}) {
        connect(client, &TEngineHttpClient::bodyPiece, this, &TPmsEngine::HandleHttpAnswer);
        connect(client, &TEngineHttpClient::finished, this, &TPmsEngine::HandleHttpFinished);
    }

    RegisterBuiltInDrivers(*this);
}

TPmsEngine::~TPmsEngine()
{
    if (FLink)
        FLink->Disconnect();
}

void TPmsEngine::RegisterDriver(int code, TPmsDriver* driver)
{
    const bool owned = std::any_of(m_ownedDrivers.begin(), m_ownedDrivers.end(),
                                   [driver](const auto& p) { return p.get() == driver; });
    if (!owned)
        m_ownedDrivers.emplace_back(driver);
    m_drivers.insert(code, driver);
}

qint32 TPmsEngine::FSequence() const { return FTransactionLog->Sequence(); }

// ---------------------------------------------------------------- configuration

void TPmsEngine::StartTcpLink() { FLink->StartTcp(FHost, FPort); }

void TPmsEngine::ConfigureProtel(const QByteArray& address, const QByteArray& port, qint32 productGroup,
                                 qint32 taxClass, qint32 outlet, qint32 user, bool guestPays)
{
    FHost = address;
    FPort = port;
    FProductGroup = productGroup;
    Protel.FTaxClass = taxClass;
    Protel.FOutlet = outlet;
    Protel.FUser = user;
    FGuestPays = guestPays;
    FInterfaceID = InterfaceCodes::Protel;
    StartTcpLink();
}

void TPmsEngine::ConfigureClarity(const QByteArray& address, bool ssl, qint32 category, const QByteArray& wlapp,
                                  const QByteArray& mgwlpn, const QByteArray& service, const QByteArray& user,
                                  const QByteArray& password, bool guestPays)
{
    FHost = address;
    Clarity.FClaritySsl = ssl;
    FProductGroup = category;
    Clarity.FClarityWlapp = wlapp;
    Clarity.FClarityMgwlpn = mgwlpn;
    Clarity.FClarityService = service;
    Clarity.FClarityUser = user;
    Clarity.FClarityPassword = password;
    FGuestPays = guestPays;
    FInterfaceID = InterfaceCodes::Clarity;
}

void TPmsEngine::ConfigureLogicsware(const QByteArray& address, bool guestPays)
{
    FHost = address;
    FGuestPays = guestPays;
    FInterfaceID = InterfaceCodes::Logicsware;
}

void TPmsEngine::ConfigureMicros(int kind, const QByteArray& address, const QByteArray& port,
                                 const QByteArray& workstation, const QByteArray& workstationNum, bool guestPays,
                                 bool useComPort, const QByteArray& comPortName, int baudRateIndex)
{
    FHost = address;
    FPort = port;
    Micros.FWorkstation = workstation;
    Micros.FWorkstationNum = workstationNum;
    Micros.FWorkstationNum2 = workstationNum;
    FGuestPays = guestPays;
    Micros.FUseComPort = useComPort;
    static const int codeByKind[] = {InterfaceCodes::InnQuest, InterfaceCodes::Micros, InterfaceCodes::IdsMicros};
    if (kind >= 0 && kind <= 2)
        FInterfaceID = codeByKind[kind];
    if (useComPort) {
        Micros.ComPortName = comPortName;
        Micros.BaudRateIndex = baudRateIndex;
        FLink->SetAddressOnly(FHost, FPort);
        FLink->OpenSerial(comPortName, baudRateIndex);
    } else {
        StartTcpLink();
    }
}

void TPmsEngine::ConfigureGenericXml(const QByteArray& address, const QByteArray& port,
                                     const QByteArray& verifyTemplate, const QByteArray& paymentTemplate,
                                     bool guestPays)
{
    FHost = address;
    FPort = port;
    GenericXml.FVerifyTemplate = verifyTemplate;
    GenericXml.FPaymentTemplate = paymentTemplate;
    FGuestPays = guestPays;
    FInterfaceID = InterfaceCodes::GenericXml;
}

void TPmsEngine::ConfigureCmnet(const QByteArray& guestFile, const QByteArray& paymentFile, bool guestPays)
{
    Cmnet.FCmnetGuestFile = guestFile;
    Cmnet.FCmnetPaymentFile = paymentFile;
    FGuestPays = guestPays;
    FInterfaceID = InterfaceCodes::Cmnet;
    if (FCmnetTimer)
        return;
    FCmnetTimer = new QTimer(this);
    FCmnetTimer->setInterval(timings().cmnetRereadMs);
    connect(FCmnetTimer, &QTimer::timeout, this, &TPmsEngine::cmnetRereadDue);
    FCmnetTimer->start();
    emit cmnetRereadDue(); // the guest file is read at once on the first configuration
}

void TPmsEngine::ConfigureFidelio(const QByteArray& departmentCode, bool guestPays, const QByteArray& user,
                                  const QByteArray& password, const QByteArray& currency,
                                  const QByteArray& description)
{
    Fidelio.FFidelioDepartment = departmentCode;
    FGuestPays = guestPays;
    Fidelio.FFidelioUser = user;
    Fidelio.FFidelioPassword = password;
    Fidelio.FFidelioCurrency = currency;
    Fidelio.FFidelioDescription = description;
    FInterfaceID = InterfaceCodes::Fidelio;
}

void TPmsEngine::ConfigureIcg(const QByteArray& connectionString, bool guestPays, bool pricesFromHotspot,
                              bool taxIncluded, const QByteArray& articleCode)
{
    Icg.ConnectionString = connectionString;
    FGuestPays = guestPays;
    Icg.FIcgPricesFromHotspot = pricesFromHotspot;
    Icg.FIcgTaxIncluded = taxIncluded;
    Icg.FIcgArticleCode = articleCode;
    FInterfaceID = InterfaceCodes::Icg;
}

void TPmsEngine::ConfigureWinhms(const QByteArray& address, const QByteArray& port, const QByteArray& narration,
                                 const QByteArray& revenueId, bool guestPays)
{
    FHost = address;
    FPort = port;
    Winhms.FWinhmsNarration = narration;
    Winhms.FWinhmsRevenueId = revenueId;
    FGuestPays = guestPays;
    FInterfaceID = InterfaceCodes::Winhms;
    StartTcpLink();
}

void TPmsEngine::ConfigureOperaXmlPos(const QByteArray& address, const QByteArray& port,
                                      const QByteArray& workstationId, const QByteArray& revenueCenter,
                                      const QByteArray& waiterId, const QByteArray& paymentMethod, bool guestPays)
{
    FHost = address;
    FPort = port;
    Opera.FOperaWorkstationId = workstationId;
    Opera.FOperaRevenueCenter = revenueCenter;
    Opera.FOperaWaiterId = waiterId;
    Opera.FOperaPaymentMethod = paymentMethod;
    FGuestPays = guestPays;
    FInterfaceID = InterfaceCodes::OperaXmlPos;
    StartTcpLink();
    Log("Please wait....");
}

void TPmsEngine::ConfigureUhll(const QByteArray& address, const QByteArray& port, const QByteArray& dmmId)
{
    FHost = address;
    FPort = port;
    Uhll.FUhllDmmId = dmmId;
    FGuestPays = true; // UHLL always posts, whatever the window's guests-pay setting
    FInterfaceID = InterfaceCodes::ComtrolUhll;
    StartTcpLink();
    Log("Please wait....");
}

void TPmsEngine::SetNameCheck(bool enabled, qint32 letters)
{
    FNameCheck = enabled;
    FNameLetters = letters;
}

void TPmsEngine::SetMicrosPaymentMethod(const QByteArray& method) { Micros.FMicrosPaymentMethod = method.trimmed(); }

void TPmsEngine::DisconnectPms()
{
    FLink->Disconnect();
    FPending = 0;
}

// ---------------------------------------------------------------- requests

void TPmsEngine::StartRequest(quint8 kind)
{
    FPending = kind;
    FTimeoutTimer.start(timings().engineTimeoutMs);
    FAnswer.clear();
}

void TPmsEngine::EndRequest()
{
    FTimeoutTimer.stop();
    FPending = 0;
}

int TPmsEngine::UpdateCacheForVerify(const QByteArray& mac, bool hasFirstName, bool hasLastName, bool hasResNo,
                                     const QByteArray& room, const QByteArray& resNo, const QByteArray& firstName,
                                     const QByteArray& lastName, const QByteArray& chkNumber, const QDate& birthDate)
{
    int index = FCache.indexOf(mac);
    if (index < 0) {
        TTempDBEntry fresh;
        fresh.MAC = mac;
        index = FCache.append(fresh);
    }
    TTempDBEntry& e = FCache.at(index);
    e.Room = cutField(room, TTempDBEntry::kRoom);
    e.ResNo = cutField(resNo, TTempDBEntry::kResNo);
    e.FirstName = cutField(firstName, TTempDBEntry::kName);
    e.LastName = cutField(lastName, TTempDBEntry::kName);
    e.HasFirstName = hasFirstName;
    e.HasLastName = hasLastName;
    e.HasResNo = hasResNo;
    e.BirthDate = birthDate;
    e.ChkNumber = cutField(chkNumber, TTempDBEntry::kChkNumber);
    e.VerifyPending = true;
    e.PaymentPending = false;
    e.Amount = 0;
    return index;
}

void TPmsEngine::VerifyGuest(const QByteArray& mac, bool hasFirstName, bool hasLastName, bool hasResNo,
                             const QByteArray& room, const QByteArray& resNo, const QByteArray& firstName,
                             const QByteArray& lastName, const QByteArray& chkNumber, const QDate& birthDate)
{
    // UHLL still answers from its DMM while its record list is empty, so it lets a second verify through.
    const bool uhllException = FInterfaceID == InterfaceCodes::ComtrolUhll && FUhllRecordsEmpty;
    if (FPending != 0 && !uhllException) {
        RaiseSearch(mac, TClaritySearchResult{}, QByteArray(), false, kServerBusy);
        return;
    }
    StartRequest(1);
    const int index = UpdateCacheForVerify(mac, hasFirstName, hasLastName, hasResNo, room, resNo, firstName,
                                           lastName, chkNumber, birthDate);
    if (TPmsDriver* d = activeDriver())
        d->Verify(FCache.at(index));
    // No driver (code 0 or 7): the request stays pending until the time-out frees the engine.
}

void TPmsEngine::PostCharge(const QByteArray& mac, const QByteArray& description, double amount)
{
    if (!HasPostingFrame(FInterfaceID))
        return;
    if (FPending != 0) {
        const TTempDBEntry* e = FCache.find(mac);
        RaisePayment(mac, e ? e->Room : QByteArray(), e ? e->FirstName : QByteArray(),
                     e ? e->LastName : QByteArray(), false, 0, kServerBusy);
        return;
    }
    StartRequest(2);
    TTempDBEntry* e = FCache.find(mac);
    if (!e) {
        ReportGuestNotVerified(mac);
        return;
    }
    e->VerifyPending = false;
    e->PaymentPending = true;
    e->Amount = amount;
    if (!FGuestPays) {
        e->PaymentPending = false;
        EndRequest();
        RaisePayment(e->MAC, e->Room, e->FirstName, e->LastName, true, 0, kSuccess);
        return;
    }
    if (!RunPostingStep(FInterfaceID, *e, description, amount))
        ReportGuestNotVerified(mac);
}

// Runs the code's precondition and sequence step, then its driver. False when the precondition says the
// guest cannot be charged.
bool TPmsEngine::RunPostingStep(int code, TTempDBEntry& entry, const QByteArray& description, double amount)
{
    TPmsDriver* d = driverFor(code);
    switch (code) {
    case InterfaceCodes::OperaXmlPos:
    case InterfaceCodes::Protel:
        FTransactionLog->Advance(TSequenceWrap::None);
        break;
    case InterfaceCodes::Cmnet:
        if (entry.Room.isEmpty() && entry.ResNo.isEmpty())
            return false;
        break;
    case InterfaceCodes::Fidelio:
        if (entry.Room.isEmpty())
            return true; // nothing is called; the engine's time-out frees it
        if (d && d->PostsSynchronously()) {
            const QByteArray mac = entry.MAC;
            const QByteArray result = d->PostAndWait(entry, amount);
            if (TTempDBEntry* e = FCache.find(mac))
                FinishPayment(mac, result == kSuccess, e->Amount, result);
            return true;
        }
        break;
    default:
        break;
    }
    if (d)
        d->Post(entry, description, amount);
    return true;
}

void TPmsEngine::ReportGuestNotVerified(const QByteArray& mac)
{
    EndRequest();
    RaisePayment(mac, QByteArray(), QByteArray(), QByteArray(), false, 0, kGuestNotVerified);
}

void TPmsEngine::RememberGuestName(const QByteArray& mac, const QByteArray& firstName, const QByteArray& lastName)
{
    TTempDBEntry* e = FCache.find(mac);
    if (!e)
        return;
    e->FirstName = cutField(firstName, TTempDBEntry::kName);
    // Opera posts with the last name the guest typed, so it keeps that one.
    if (FInterfaceID != InterfaceCodes::OperaXmlPos)
        e->LastName = cutField(lastName, TTempDBEntry::kName);
}

void TPmsEngine::OnTimeoutTimer()
{
    const int code = FInterfaceID;
    if (TPmsDriver* d = activeDriver())
        d->TimedOut();
    if (code == InterfaceCodes::Protel || code == InterfaceCodes::InnQuest)
        FLink->CloseSocket();
    if (code == InterfaceCodes::Clarity || code == InterfaceCodes::Logicsware || code == InterfaceCodes::GenericXml) {
        FHttp->Close();
        FHttps->Close();
    }
    const quint8 pending = FPending;
    EndRequest();
    if (!TimeoutReportsResult(code))
        return;
    if (pending == 1) {
        const int i = FCache.firstVerifyPending();
        if (i >= 0) {
            FCache.at(i).VerifyPending = false;
            RaiseSearch(FCache.at(i).MAC, TClaritySearchResult{}, FAnswer, false, kTimeout);
        }
    } else if (pending == 2) {
        const int i = FCache.firstPaymentPending();
        if (i >= 0) {
            TTempDBEntry& e = FCache.at(i);
            e.PaymentPending = false;
            RaisePayment(e.MAC, e.Room, e.FirstName, e.LastName, false, 0, kTimeout);
        }
    }
}

// ---------------------------------------------------------------- results

void TPmsEngine::FinishVerify(const QByteArray& mac, const TClaritySearchResult& result, const QByteArray& text,
                              bool success, const QByteArray& errMsg)
{
    if (TTempDBEntry* e = FCache.find(mac))
        e->VerifyPending = false;
    EndRequest();
    RaiseSearch(mac, result, text, success, errMsg);
}

void TPmsEngine::FinishPayment(const QByteArray& mac, bool success, double amount, const QByteArray& errMsg)
{
    QByteArray room, first, last;
    if (TTempDBEntry* e = FCache.find(mac)) {
        e->PaymentPending = false;
        room = e->Room;
        first = e->FirstName;
        last = e->LastName;
    }
    EndRequest();
    RaisePayment(mac, room, first, last, success, amount, errMsg);
}

void TPmsEngine::RaiseSearch(const QByteArray& mac, const TClaritySearchResult& result, const QByteArray& text,
                             bool success, const QByteArray& errMsg)
{
    emit onClaritySearch(mac, result, text, success, errMsg);
}

void TPmsEngine::RaisePayment(const QByteArray& mac, const QByteArray& room, const QByteArray& firstName,
                              const QByteArray& lastName, bool success, double amount, const QByteArray& errMsg)
{
    emit onClarityPayment(mac, room, firstName, lastName, success, amount, errMsg);
}

void TPmsEngine::ReportOperaReferences(const QByteArray& reference1, const QByteArray& reference2,
                                       const QByteArray& defref1)
{
    emit onOperaReferences(reference1, reference2, defref1);
}

// ---------------------------------------------------------------- helpers for drivers

bool TPmsEngine::NameMatch(const QByteArray& fromHotspot, const QByteArray& fromPms)
{
    const int code = m_appInterfaceCode ? m_appInterfaceCode() : FInterfaceID;
    if (code == InterfaceCodes::Protel || code == InterfaceCodes::GenericXml)
        // The sides may be UTF-8 after normalising; the log holds the code page.
        Log("LOG COMPARE: from HS - " + toCodePage(decodeGuessing(fromHotspot)) + ", from PMS - " +
            toCodePage(decodeGuessing(fromPms)));
    return NameMatchWords(fromHotspot, fromPms);
}

void TPmsEngine::Log(const QByteArray& text)
{
    if (m_log)
        m_log->AddToLog(text);
}

bool TPmsEngine::DetailLogEnabled() const { return m_log && m_log->LogEnabled(); }

void TPmsEngine::DetailLog(const QByteArray& line)
{
    if (DetailLogEnabled())
        m_log->AddLogLine(line);
}

bool TPmsEngine::AppendAnswer(const QByteArray& bytes)
{
    if (FAnswer.size() + bytes.size() > kMaxAnswerBytes) {
        Log("PMS answer passed " + QByteArray::number(kMaxAnswerBytes) +
            " bytes without being recognised as complete; answer buffer emptied");
        FAnswer.clear();
        return false;
    }
    FAnswer.append(bytes);
    return true;
}

void TPmsEngine::LinkDataArrived(const QByteArray& bytes)
{
    if (!AppendAnswer(bytes))
        return;
    if (TPmsDriver* d = activeDriver())
        d->LinkDataArrived();
}

void TPmsEngine::HandleHttpAnswer(const QByteArray& piece)
{
    if (!AppendAnswer(piece))
        return;
    if (TPmsDriver* d = activeDriver())
        d->HttpAnswerPiece(piece);
}

void TPmsEngine::HandleHttpFinished(bool ok, const QString& error, bool aborted)
{
    if (TPmsDriver* d = activeDriver())
        d->HttpFinished(ok, error, aborted);
}
