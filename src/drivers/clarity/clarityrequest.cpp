/*
 * Builds the two addresses and the posting document for the Clarity gateway as plain bytes;
 * sending them is left to the driver. Both addresses start with the same script part and differ in
 * the XML parameter that follows.
 */
#include "drivers/clarity/clarityrequest.h"

#include "base/text8bit.h"
#include "drivers/genericxml/genericxmlurl.h"
#include "engine/driverkit.h"

namespace {
// Only the three query values are encoded; the host goes in as it stands. Callers append further
// parameters, each with its own "&".
QByteArray ScriptUrl(bool ssl, const QByteArray& host, const TClarityGatewayQuery& query)
{
    return (ssl ? "https://" : "http://") + host +
           "/scripts/mgwms32.dll?MGWLPN=" + GenericXmlQueryValue(query.mgwlpn) +
           "&wlapp=" + GenericXmlQueryValue(query.wlapp) + "&SERVICE=" + GenericXmlQueryValue(query.service);
}

// Does not escape, because it also wraps elements that are already built, whose tags would turn
// into text. Free text has to come through TextElement.
QByteArray Element(const char* name, const QByteArray& utf8Text)
{
    return "<" + QByteArray(name) + ">" + utf8Text + "</" + QByteArray(name) + ">";
}

// Converts to UTF-8 and escapes, so an "&" or "<" in a password stays part of the value.
QByteArray TextElement(const char* name, const QByteArray& codePageText)
{
    return Element(name, XmlEscaped(codePageToUtf8(codePageText)));
}
} // namespace

QByteArray ClarityVerifyUrl(bool ssl, const QByteArray& host, const TClarityGatewayQuery& query,
                            const QByteArray& room)
{
    return ScriptUrl(ssl, host, query) + "&XML=ROOMS&ROOM=" + GenericXmlQueryValue(room);
}

QByteArray ClarityPostingUrl(bool ssl, const QByteArray& host, const TClarityGatewayQuery& query)
{
    return ScriptUrl(ssl, host, query) + "&XML=POSTMAPPEDCHARGE";
}

QByteArray ClarityPostingDocument(const TClarityPosting& p)
{
    const QByteArray authentication =
        Element("PHMAuthentication", TextElement("Username", p.user) + TextElement("Password", p.password));
    const QByteArray charge =
        Element("PostMappedCharge",
                TextElement("Reference", p.reference) + Element("Category", QByteArray::number(p.category)) +
                    Element("Amount", AmountText(p.amount)) + Element("Comment", {}) + Element("Covers", {}) +
                    Element("Guestnumber", QByteArray::number(p.guestNumber)));
    return R"(<?xml version="1.0" encoding="UTF-8"?>)" + Element("PHMXML", authentication + charge);
}
