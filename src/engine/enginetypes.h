#pragma once
#include "base/amount.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>

// State of the TCP link to the PMS.
enum class TConnEnumState { disconnected = 0, connecting = 1, connected = 2 };

// Interface-type codes (InterfaceID).
namespace InterfaceCodes {
constexpr int None = 0;
constexpr int Protel = 1;
constexpr int Clarity = 2;
constexpr int Logicsware = 3;
constexpr int InnQuest = 4;
constexpr int Micros = 5;
constexpr int GenericXml = 6;
constexpr int GenericTcp = 7;
constexpr int Cmnet = 8;
constexpr int Fidelio = 9;
constexpr int Icg = 10;
constexpr int Winhms = 11;
constexpr int IdsMicros = 12;
constexpr int OperaXmlPos = 13;
constexpr int HotspotOnly15 = 15;
constexpr int ComtrolUhll = 16;
} // namespace InterfaceCodes

struct TGuestData {
    static constexpr int kTitle = 10, kName = 50;
    qint32 GuestNumber = 0;
    QByteArray Title;
    QByteArray FirstName;
    QByteArray Surname;
};
using TGuestDataArr = QList<TGuestData>;

// The references of an Opera posting list, handed back to the hotspot with the verify.
struct TPostingReferences {
    QByteArray Reference1;
    QByteArray Reference2;
    QByteArray Defref1;
};

// What a verify learnt of the room and its guests; each driver fills what its PMS tells.
struct TGuestSearchResult {
    static constexpr int kNumber = 10, kRoomTypeCode = 10, kRoomTypeDescription = 30, kRoomStatus = 20,
                         kReference = 20;
    QByteArray Number;
    QByteArray RoomTypeCode;
    QByteArray RoomTypeDescription;
    QByteArray RoomStatus;
    TGuestDataArr Guests;
    QByteArray Reference;
    QDateTime ArrivalDate;
    qint32 Nights = 0;
    QDateTime DepartureDate;
    double CreditRemaining = 0;
    TPostingReferences PostingReferences;
};
// The original program's name for it (Clarity was its first type).
using TClaritySearchResult = TGuestSearchResult;

// A finished verify, as the engine hands it to the request processor.
struct TVerifyOutcome {
    QByteArray mac;
    bool success = false;
    QByteArray resultText; // "Found", "Not Found", "Timeout", ...
    TGuestSearchResult result;
    QByteArray pmsText; // the PMS's answer, for the log
    // The guest's names: as typed, completed from the guests the PMS named.
    QByteArray firstName, lastName;
};

// A finished payment.
struct TPaymentOutcome {
    QByteArray mac, room, firstName, lastName;
    bool success = false;
    TAmount amount;
    QByteArray resultText; // "Success", or why not
};

// A payment the engine's time-out ended while the PMS had not answered: the PMS may still book it.
struct TTimedOutPayment {
    QByteArray mac, room;
    TAmount amount;
    quint64 request = 0; // the engine's number of that request
};

Q_DECLARE_METATYPE(TGuestSearchResult)
Q_DECLARE_METATYPE(TVerifyOutcome)
Q_DECLARE_METATYPE(TPaymentOutcome)
Q_DECLARE_METATYPE(TConnEnumState)
