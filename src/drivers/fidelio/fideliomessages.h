#pragma once
#include "base/amount.h"
#include "drivers/fidelio/fidelioservice.h"
#include "drivers/fidelio/fidelioxml.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <memory>

// The three Fidelio web-service messages the gateway sends (SOAP 1.1, document/literal), and the
// readers of their answers. Texts come in and go out in the gateway's code page; the envelopes are UTF-8.

// Enumerations whose XML names differ from the names the program gives their values.
enum class TLinkOperator { AND_, OR_, NOT_ };
enum class TBinaryOperation { LessThen, LessOrEqual, GreaterThen, GreaterOrEqual, Equal, NotEqual, Like };
enum class TReservationConditionField {
    string_GuestFirstname,
    string_GuestName,
    string_RoomType,
    string_RoomNum,
    date_GuestArrival,
    date_GuestDeparture,
    string_GuestNum,
    string_ProfileID,
    enum_ReservationState,
    enum_ReservationStatus,
    string_CrsSystem,
    string_CrsResNumber,
    string_CompanyID,
    string_TravelAgentID,
    string_SourceID,
    string_BookerID,
    string_AccompanyingGuest,
    string_AccompanyingGuestLastName,
    string_AccompanyingGuestFirstName,
    string_PartyID,
    string_Share,
    date_LastUpdateTime,
    date_CreationTime,
    string_Guest3rdPartyID,
    string_Guest3rdPartyType
};
enum class TProfileConditionField {
    string_ProfileID2,
    string_GuestFirstname2,
    string_GuestName2,
    string_Name2,
    enum_ProfileType,
    enum_ProfileCategory,
    string_LoginName,
    string_LoginPassword,
    string_ProfileGlobalID,
    date_CentralSyncTime,
    string_City,
    string_ZIP,
    string_CorporateID,
    string_EMail,
    string_ProfileExternalID,
    string_Membership,
    string_MembershipType,
    stringGuest3rdPartyID,
    string_Guest3rdPartyType2,
    date_LastUpdateTime2,
    date_CreationTime2
};
// ReservationStateEnum: the in-house state is CheckedIn, sent as its ordinal.
enum class TReservationState { Reservation, CheckedIn, CheckedOut, Canceled, NoShow };

QString XmlName(TLinkOperator value);
QString XmlName(TBinaryOperation value);
QString XmlName(TReservationConditionField value);
QString XmlName(TProfileConditionField value);

// A field-selection list: every selectable field in the service's order with whether it is asked for.
struct TSelectedField {
    const char* name;
    bool selected;
};
const QList<TSelectedField>& ReservationSelectedFields(); // 60 fields
const QList<TSelectedField>& ProfileSelectedFields();     // 47 fields

struct TFidelioAuth {
    QByteArray user;
    QByteArray password;
};

struct TFidelioPosting {
    QByteArray departmentCode;
    QByteArray guestNum;
    QByteArray profileId;
    QByteArray description; // goes as comment and description
    QByteArray currency;
    TAmount price;
    QDate postingDate;
};

QByteArray BuildSelectReservation(const TFidelioServiceNames& names, const TFidelioAuth& auth,
                                  const QByteArray& room);
QByteArray BuildSelectProfile(const TFidelioServiceNames& names, const TFidelioAuth& auth,
                              const QByteArray& profileId);
QByteArray BuildPostingCrm(const TFidelioServiceNames& names, const TFidelioAuth& auth,
                           const TFidelioPosting& posting);

// Every "<Value>" of a selection request becomes one that names its XML Schema string type: the service
// reads an untyped condition value as no value at all.
QByteArray WithTypedValues(const QByteArray& request);

// The common part of every answer.
struct TFidelioAnswer {
    QString failure;           // not empty: the call failed (SOAP fault, unreadable answer)
    bool fault = false;        // the failure is a SOAP fault the service sent
    bool hasException = false; // the service refused the request
    QByteArray exceptionMessage;
    std::shared_ptr<TXmlNode> document;
    const TXmlNode* result = nullptr; // the operation's result element
};
TFidelioAnswer ReadFidelioAnswer(const QByteArray& body, const TFidelioOperationNames& operation);

// One guest of the reservation staying in a room.
struct TFidelioGuestRecord {
    static constexpr int kName = 50, kField = 20;
    QByteArray firstName;
    QByteArray lastName;
    QByteArray guestNum;
    QByteArray room;
    QByteArray profileId;
    QDate arrival;   // invalid when absent
    QDate departure; // invalid when absent
    QDate birthday;  // invalid when absent
};
using TFidelioArr = QList<TFidelioGuestRecord>;

// The guests of the first reservation row: its main guest, then its accompanying guests from the second
// entry on (the first entry repeats the main guest).
TFidelioArr ReadReservationGuests(const TFidelioAnswer& answer, const TFidelioServiceNames& names);

struct TFidelioProfileRow {
    QByteArray firstName;
    QByteArray lastName;
    QDate birthday;
};
QList<TFidelioProfileRow> ReadProfileRows(const TFidelioAnswer& answer, const TFidelioServiceNames& names);
