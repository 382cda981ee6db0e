#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// What the client must know of one operation: the SOAPAction, the request's wrapper element and its
// one parameter element, and the answer's wrapper and result elements.
struct TFidelioOperationNames {
    QString soapAction;
    QString requestWrapper;
    QString requestParameter;
    QString responseWrapper;
    QString responseResult;
};

// The names a Fidelio web service gives its messages. Services differ in them, so they are read from the
// service description; Default() holds the ones used when it cannot be read.
struct TFidelioServiceNames {
    QString targetNamespace;
    QByteArray address; // where the operations are posted
    TFidelioOperationNames selectReservation;
    TFidelioOperationNames selectProfile;
    TFidelioOperationNames postingCrm;
    QString reservationRowItem;    // item of the reservation answer's Rows
    QString accompanyingGuestItem; // item of a reservation row's AccompanyingGuest
    QString profileRowItem;        // item of the profile answer's Rows

    // The built-in names: namespace "http://tempuri.org/", wrappers named like the operations with a
    // parameter "request", answers "<Operation>Response" / "<Operation>Result", items named like their types.
    static TFidelioServiceNames Default(const QByteArray& address);
};

// Reads the names from a service description (WSDL 1.1 with its schema). nullopt, with the reason, when
// the document is not a description of a service offering the three operations the gateway calls.
std::optional<TFidelioServiceNames> ReadFidelioServiceDescription(const QByteArray& wsdl, QString* reason);

// The service location as the settings give it, made into the address of its description (with
// "?wsdl") and into the address of the service itself (without it).
QByteArray FidelioDescriptionUrl(const QByteArray& location);
QByteArray FidelioServiceUrl(const QByteArray& location);
