#pragma once
#include "base/amount.h"

#include <QByteArray>

// URLs of the Generic XML PMS requests. Every value put into a template is percent-encoded as a query
// value first (its code-page text as UTF-8), so a room such as "1&x=2" cannot add or change parameters.

// A query value: UTF-8, then every byte outside A-Z a-z 0-9 - . _ ~ as %XX.
QByteArray GenericXmlQueryValue(const QByteArray& codePageText);

// An amount as the PMS reads it: two decimals, "." as separator, no thousands separator.
QByteArray GenericXmlAmountText(TAmount amount);

// The verify template with every "*" replaced by the room.
QByteArray GenericXmlVerifyPath(const QByteArray& verifyTemplate, const QByteArray& room);

// The payment template with "room=*", then "guestid=*", then "amount=*" (letter case ignored) replaced by
// the name and its value.
QByteArray GenericXmlPaymentPath(const QByteArray& paymentTemplate, const QByteArray& room,
                                 const QByteArray& guestId, TAmount amount);

// "http://" + host + ":" + port + path, without ":" + port when the port is exactly "80".
QByteArray GenericXmlUrl(const QByteArray& host, const QByteArray& port, const QByteArray& path);
