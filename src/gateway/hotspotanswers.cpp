#include "gateway/hotspotanswers.h"

#include "base/text8bit.h"

#include <QXmlStreamWriter>

namespace {

constexpr char kCrLf[] = "\r\n";

// Line breaks in a value (a PMS message may carry them) become character references, so the element
// tree stays on one line and a reader gets the value back unchanged.
QByteArray escapedText(const QByteArray& utf8)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.writeCharacters(QString::fromUtf8(utf8));
    return out.replace('\r', "&#13;").replace('\n', "&#10;");
}

QByteArray utf8(const QByteArray& codePageText)
{
    return codePageToUtf8(codePageText);
}

} // namespace

QByteArray BuildResultsDocument(const QByteArray& resultDeclaration,
                                const QList<QByteArray>& declaredChildren, const QList<TXmlChild>& children)
{
    QByteArray out;
    out += QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + kCrLf;
    out += QByteArray("<!DOCTYPE Results [") + kCrLf;
    out += QByteArray("<!ELEMENT Results ((Result+))>") + kCrLf;
    out += resultDeclaration + kCrLf;
    for (const QByteArray& name : declaredChildren)
        out += "\t<!ELEMENT " + name + " (#PCDATA)>" + kCrLf;
    out += QByteArray("]>") + kCrLf;
    out += "<Results><Result>";
    for (const TXmlChild& child : children)
        out += "<" + child.first + ">" + escapedText(child.second) + "</" + child.first + ">";
    out += QByteArray("</Result></Results>") + kCrLf;
    return out;
}

QByteArray NameForDocument(const QByteArray& name, bool upperCase)
{
    const QString text = decodeGuessing(name);
    return (upperCase ? text.toUpper() : text).toUtf8();
}

QByteArray BuildVerifyDocument(const TVerifyDocument& doc)
{
    QList<TXmlChild> children = {
        {"Interface", QByteArray::number(doc.InterfaceCode)},
        {"IP", utf8(doc.Ip)},
        {"MAC", utf8(doc.Mac)},
        {"Room", utf8(doc.Room)},
        {"FirstName", NameForDocument(doc.FirstName, true)},
        {"LastName", NameForDocument(doc.LastName, true)},
    };
    QByteArray declaration;
    if (doc.Variant == TAnswerVariant::OperaReferences) {
        declaration =
            "<!ELEMENT Result ((Interface, IP, MAC, Room,FirstName , LastName ,Reference1, Reference2, "
            "defref1, Status ,Description ))>";
        children += {{"Reference1", utf8(doc.Reference1)},
                     {"Reference2", utf8(doc.Reference2)},
                     {"defref1", utf8(doc.Defref1)}};
    } else if (doc.Variant == TAnswerVariant::DiscountAndResNumber) {
        declaration =
            "<!ELEMENT Result ((Interface, IP, MAC, Room,FirstName , LastName ,Discount, ResNumber, "
            "Status ,Description ))>";
        children += {{"Discount", utf8(doc.Discount)}, {"ResNumber", utf8(doc.ResNumber)}};
    } else {
        declaration =
            "<!ELEMENT Result ((Interface, IP, MAC, Room,FirstName , LastName ,Status ,Description ))>";
    }
    children += {{"Status", utf8(doc.Status)}, {"Description", utf8(doc.Description)}};
    QList<QByteArray> declared;
    for (const TXmlChild& child : children)
        declared += child.first;
    return BuildResultsDocument(declaration, declared, children);
}

QByteArray BuildPaymentDocument(const TPaymentDocument& doc)
{
    const QList<TXmlChild> children = {
        {"IP", utf8(doc.Ip)},
        {"MAC", utf8(doc.Mac)},
        {"Room", utf8(doc.Room)},
        {"FirstName", NameForDocument(doc.FirstName, false)},
        {"LastName", NameForDocument(doc.LastName, false)},
        {"Amount", utf8(doc.Amount)},
        {"Status", utf8(doc.Status)},
        {"Description", utf8(doc.Description)},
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
    QByteArray safe = value.left(bound);
    for (char& c : safe)
        if (c == '&' || IsControlByte(c))
            c = ' ';
    field = safe;
}
