#pragma once
#include "gateway/cloudreply.h"

#include <QByteArray>
#include <QList>
#include <QPair>

// The exact bytes the gateway answers the hotspot with.

// One child of the Result element: its name and its value already in UTF-8.
using TXmlChild = QPair<QByteArray, QByteArray>;

// The common result document: XML declaration, inline DOCTYPE with the given declaration of Result
// and one "#PCDATA" line per declared child, then the element tree on one line. Lines end with CR LF.
QByteArray BuildResultsDocument(const QByteArray& resultDeclaration,
                                const QList<QByteArray>& declaredChildren, const QList<TXmlChild>& children);

// A guest name as the XML answers carry it: read as UTF-8 when it is well-formed UTF-8, else as the
// code page; optionally upper-cased with full Unicode rules; returned as UTF-8.
QByteArray NameForDocument(const QByteArray& name, bool upperCase);

struct TVerifyDocument {
    int InterfaceCode = 0;
    TAnswerVariant Variant = TAnswerVariant::Plain;
    QByteArray Ip, Mac, Room, FirstName, LastName; // code-page texts (names: see NameForDocument)
    QByteArray Reference1, Reference2, Defref1;    // used with the Opera references variant
    QByteArray Discount, ResNumber;                // used with the discount variant
    QByteArray Status, Description;
};
QByteArray BuildVerifyDocument(const TVerifyDocument& doc);

struct TPaymentDocument {
    QByteArray Ip, Mac, Room, FirstName, LastName, Amount, Status, Description;
};
QByteArray BuildPaymentDocument(const TPaymentDocument& doc);

// The one-line name=value answer of the cloud routes, values inserted as they are.
QByteArray BuildCloudReply(const TCloudReply& reply);
