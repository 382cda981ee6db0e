/*
 * Builds the request URLs by filling the "*" places of the operator's templates and putting host
 * and port in front. Values are encoded before they go in, so the path functions must get raw
 * code-page text, not text already encoded.
 */
#include "drivers/genericxml/genericxmlurl.h"

#include "base/text8bit.h"

namespace {
// Replaces every occurrence of needle (letter case of a to z ignored) by replacement.
QByteArray replaceIgnoringCase(const QByteArray& text, const QByteArray& needle,
                               const QByteArray& replacement)
{
    // Positions found in the upper-case copy are used to cut the original text, so both must have
    // the same length.
    const QByteArray upperText = asciiUpper(text);
    const QByteArray upperNeedle = asciiUpper(needle);
    QByteArray out;
    qsizetype from = 0;
    for (qsizetype at = upperText.indexOf(upperNeedle); at >= 0; at = upperText.indexOf(upperNeedle, from)) {
        out += text.mid(from, at - from) + replacement;
        // The search goes on behind the match, so inserted text is not searched again; an empty
        // needle would never advance.
        from = at + needle.size();
    }
    return out + text.mid(from);
}
} // namespace

QByteArray GenericXmlQueryValue(const QByteArray& codePageText)
{
    return codePageToUtf8(codePageText).toPercentEncoding();
}

QByteArray GenericXmlAmountText(TAmount amount)
{
    return amount.Text();
}

QByteArray GenericXmlVerifyPath(const QByteArray& verifyTemplate, const QByteArray& room)
{
    QByteArray path = verifyTemplate;
    return path.replace('*', GenericXmlQueryValue(room));
}

QByteArray GenericXmlPaymentPath(const QByteArray& paymentTemplate, const QByteArray& room,
                                 const QByteArray& guestId, TAmount amount)
{
    // An encoded value holds no "*" or "=", so a room cannot create a match for the next two
    // steps. The name is written in lower case: "ROOM=*" with room 101 becomes "room=101".
    QByteArray path = replaceIgnoringCase(paymentTemplate, "room=*", "room=" + GenericXmlQueryValue(room));
    path = replaceIgnoringCase(path, "guestid=*", "guestid=" + GenericXmlQueryValue(guestId));
    return replaceIgnoringCase(path, "amount=*",
                               "amount=" + GenericXmlQueryValue(GenericXmlAmountText(amount)));
}

QByteArray GenericXmlUrl(const QByteArray& host, const QByteArray& port, const QByteArray& path)
{
    if (port == "80")
        return "http://" + host + path;
    return "http://" + host + ":" + port + path;
}
