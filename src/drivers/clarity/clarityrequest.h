#pragma once
#include "base/amount.h"

#include <QByteArray>

// The two requests of the Clarity web gateway. Every query value is percent-encoded (its code-page text
// as UTF-8), so a room such as "1&XML=X" cannot add or change parameters.

struct TClarityGatewayQuery {
    QByteArray mgwlpn;
    QByteArray wlapp;
    QByteArray service;
};

// scheme + host + "/scripts/mgwms32.dll?MGWLPN=..&wlapp=..&SERVICE=.." with "&XML=ROOMS&ROOM=" + room.
QByteArray ClarityVerifyUrl(bool ssl, const QByteArray& host, const TClarityGatewayQuery& query,
                            const QByteArray& room);
// The same script with "&XML=POSTMAPPEDCHARGE".
QByteArray ClarityPostingUrl(bool ssl, const QByteArray& host, const TClarityGatewayQuery& query);

struct TClarityPosting {
    QByteArray user;
    QByteArray password;
    QByteArray reference;
    qint32 category = 0;
    TAmount amount;
    qint32 guestNumber = 0;
};

// The PHMXML posting document: the declaration, then the elements without any blank or line break
// between them; values (code page) go out as escaped UTF-8 text, as the declaration says.
QByteArray ClarityPostingDocument(const TClarityPosting& posting);
