/*
 * Builds the bytes of the hotspot's answers as pure functions of their arguments. The verify and
 * payment builders each put together an ordered list of names and values, take the declared child
 * names from that same list and hand both to BuildResultsDocument, which escapes the values.
 * Values become UTF-8 before they enter the list, plain fields through utf8() and guest names
 * through NameForDocument. The cloud reply takes another path: it joins name=value pairs as raw
 * bytes without conversion or escaping, so its fields must already fit that format.
 */
#include "gateway/hotspotanswers.h"

#include "base/text8bit.h"

#include <QXmlStreamWriter>

namespace {

constexpr char kCrLf[] = "\r\n";

// Printable ASCII with nothing XML escapes: the same bytes whatever the code page, and as the stream
// writer below would write them. Almost every value of an answer is such a text; it costs no conversion.
bool isPlainAscii(const QByteArray& text)
{
    // Bytes from 0x80 up fail on either kind of char: they are negative, so below 0x20, where char
    // is signed, and above 0x7e where it is not. An empty text passes.
    for (const char c : text)
        if (c < 0x20 || c > 0x7e || c == '<' || c == '>' || c == '&' || c == '"' || c == '\'')
            return false;
    return true;
}

// Line breaks in a value (a PMS message may carry them) become character references, so the element
// tree stays on one line and a reader gets the value back unchanged.
void appendEscaped(QByteArray& out, const QByteArray& utf8)
{
    if (isPlainAscii(utf8)) {
        out += utf8;
        return;
    }
    QByteArray escaped;
    QXmlStreamWriter writer(&escaped);
    writer.writeCharacters(QString::fromUtf8(utf8));
    // The replacing has to follow the writer: put in earlier, the ampersand of a reference would
    // itself be escaped and the reader would see the reference as text.
    out += escaped.replace('\r', "&#13;").replace('\n', "&#10;");
}

QByteArray utf8(const QByteArray& codePageText)
{
    return isAscii(codePageText) ? codePageText : codePageToUtf8(codePageText);
}

void appendLine(QByteArray& out, QByteArrayView line)
{
    out += line;
    out += kCrLf;
}

} // namespace

QByteArray BuildResultsDocument(const QByteArray& resultDeclaration,
                                const QList<QByteArray>& declaredChildren, const QList<TXmlChild>& children)
{
    QByteArray out;
    // An estimate that saves regrowth, not a limit. Eight children, all declared, give 512 + 256 +
    // 512 = 1280 bytes plus the Result declaration.
    out.reserve(512 + resultDeclaration.size() + 32 * declaredChildren.size() + 64 * children.size());
    appendLine(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    appendLine(out, "<!DOCTYPE Results [");
    appendLine(out, "<!ELEMENT Results ((Result+))>");
    appendLine(out, resultDeclaration);
    for (const QByteArray& name : declaredChildren) {
        out += "\t<!ELEMENT ";
        out += name;
        appendLine(out, " (#PCDATA)>");
    }
    appendLine(out, "]>");
    out += "<Results><Result>";
    // Only the value is escaped. The name goes in twice as it is, so callers must pass a valid XML
    // element name.
    for (const TXmlChild& child : children) {
        out += '<';
        out += child.first;
        out += '>';
        appendEscaped(out, child.second);
        out += "</";
        out += child.first;
        out += '>';
    }
    appendLine(out, "</Result></Results>");
    return out;
}

QByteArray NameForDocument(const QByteArray& name, bool upperCase)
{
    if (isAscii(name)) // well-formed UTF-8, and upper-cased alike by every rule
        return upperCase ? name.toUpper() : name;
    // Upper-casing waits for the decoded text, since a letter may take several bytes and may even
    // grow: a German sharp s becomes SS.
    const QString text = decodeGuessing(name);
    return (upperCase ? text.toUpper() : text).toUtf8();
}

QByteArray BuildVerifyDocument(const TVerifyDocument& doc)
{
    // The order here is the order of the elements and has to match the declaration string chosen
    // below. A variant's extra fields belong between LastName and Status, which is why Status and
    // Description are appended last.
    QList<TXmlChild> children = {
        {QByteArrayLiteral("Interface"), QByteArray::number(doc.InterfaceCode)},
        {QByteArrayLiteral("IP"), utf8(doc.Ip)},
        {QByteArrayLiteral("MAC"), utf8(doc.Mac)},
        {QByteArrayLiteral("Room"), utf8(doc.Room)},
        {QByteArrayLiteral("FirstName"), NameForDocument(doc.FirstName, true)},
        {QByteArrayLiteral("LastName"), NameForDocument(doc.LastName, true)},
    };
    QByteArray declaration;
    if (doc.Variant == TAnswerVariant::OperaReferences) {
        declaration =
            "<!ELEMENT Result ((Interface, IP, MAC, Room,FirstName , LastName ,Reference1, Reference2, "
            "defref1, Status ,Description ))>";
        children += {{QByteArrayLiteral("Reference1"), utf8(doc.Reference1)},
                     {QByteArrayLiteral("Reference2"), utf8(doc.Reference2)},
                     {QByteArrayLiteral("defref1"), utf8(doc.Defref1)}};
    } else if (doc.Variant == TAnswerVariant::DiscountAndResNumber) {
        declaration =
            "<!ELEMENT Result ((Interface, IP, MAC, Room,FirstName , LastName ,Discount, ResNumber, "
            "Status ,Description ))>";
        children += {{QByteArrayLiteral("Discount"), utf8(doc.Discount)},
                     {QByteArrayLiteral("ResNumber"), utf8(doc.ResNumber)}};
    } else {
        declaration =
            "<!ELEMENT Result ((Interface, IP, MAC, Room,FirstName , LastName ,Status ,Description ))>";
    }
    children += {{QByteArrayLiteral("Status"), utf8(doc.Status)},
                 {QByteArrayLiteral("Description"), utf8(doc.Description)}};
    QList<QByteArray> declared;
    for (const TXmlChild& child : children)
        declared += child.first;
    return BuildResultsDocument(declaration, declared, children);
}

QByteArray BuildPaymentDocument(const TPaymentDocument& doc)
{
    // Guest names keep their case here, unlike in the verify document.
    const QList<TXmlChild> children = {
        {QByteArrayLiteral("IP"), utf8(doc.Ip)},
        {QByteArrayLiteral("MAC"), utf8(doc.Mac)},
        {QByteArrayLiteral("Room"), utf8(doc.Room)},
        {QByteArrayLiteral("FirstName"), NameForDocument(doc.FirstName, false)},
        {QByteArrayLiteral("LastName"), NameForDocument(doc.LastName, false)},
        {QByteArrayLiteral("Amount"), utf8(doc.Amount)},
        {QByteArrayLiteral("Status"), utf8(doc.Status)},
        {QByteArrayLiteral("Description"), utf8(doc.Description)},
    };
    QList<QByteArray> declared;
    for (const TXmlChild& child : children)
        declared += child.first;
    // The Result declaration names only five of the eight children; hotspots expect it that way.
    return BuildResultsDocument("<!ELEMENT Result ((IP, MAC, Amount, Status, Description ))>", declared,
                                children);
}

QByteArray BuildCloudReply(const TCloudReply& r)
{
    QByteArray out = "identity=" + r.Identity;
    out += "&ischilli=" + r.IsChilli;
    out += "&interface=" + r.InterfaceText;
    out += "&ip=" + r.Ip + "&mac=" + r.Mac;
    out += "&room=" + r.Room + "&firstname=" + r.FirstName + "&lastname=" + r.LastName;
    // The variant's fields belong to Verify replies alone. A Payment reply skips them whatever its
    // Variant says and gets the amount as its last pair instead.
    if (r.Kind == TCloudReply::Verify) {
        if (r.Variant == TAnswerVariant::OperaReferences)
            out += "&reference1=" + r.Reference1 + "&reference2=" + r.Reference2 + "&defref1=" + r.Defref1;
        else if (r.Variant == TAnswerVariant::DiscountAndResNumber)
            out += "&discount=" + r.Discount + "&resnumber=" + r.ResNumber;
    }
    out += "&status=" + r.Status + "&description=" + r.Description;
    out +=
        "&uamport=" + r.UamPort + "&uamip=" + r.UamIp + "&challenge=" + r.Challenge + "&userurl=" + r.UserUrl;
    out += "&priceplan=" + r.PricePlan;
    if (r.Kind == TCloudReply::Payment)
        out += "&amount=" + r.Amount;
    return out;
}

void TCloudReply::setUntrusted(QByteArray& field, const QByteArray& value, int bound)
{
    // Cutting comes first and each replacement is one byte for one, so the result stays within
    // bound. A replaced ampersand can no longer start another pair in the reply: with bound 5,
    // "a&b=cd" becomes "a b=c".
    QByteArray safe = value.left(bound);
    for (char& c : safe)
        if (c == '&' || IsControlByte(c))
            c = ' ';
    field = safe;
}
