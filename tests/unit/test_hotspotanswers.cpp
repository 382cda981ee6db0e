/*
 * Pins, mostly byte for byte, the answers given to a hotspot: the verify and payment XML documents
 * and the cloud reply in query-string form. Two sample builders fill a verify document or a cloud
 * reply with fixed values and look up the variant, which decides the extra fields, in the built-in
 * interface type table. Tests then change the few fields they are about and compare either the
 * whole output or one element. Input escapes such as \xFC are single code page bytes; the XML must
 * come out as UTF-8, while the cloud reply keeps the code page bytes.
 */
#include "drivers/typeregistry.h"
#include "gateway/hotspotanswers.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// The last line gets its CRLF too, so a list of 14 lines holds exactly 14 pairs. An empty list
// gives an empty array.
QByteArray joinCrLf(const QList<QByteArray>& lines)
{
    QByteArray out;
    for (const QByteArray& line : lines)
        out += line + "\r\n";
    return out;
}

// The fields for every variant are filled whatever the code is. A whole-document comparison for
// code 6 therefore also shows that the references and the discount are left out there.
TVerifyDocument sampleVerify(int code)
{
    TVerifyDocument d;
    d.InterfaceCode = code;
    // The variant comes from the same table the program uses, so a test picks a layout by code
    // alone and does not repeat the mapping.
    d.Variant = BuiltInInterfaceTypes().row(code).answerVariant;
    d.Ip = "10.0.0.5";
    d.Mac = "AA-BB";
    d.Room = "101";
    d.FirstName = "ANNA";
    d.LastName = "SMITH";
    d.Reference1 = "R1";
    // An empty value still has to give an element: the code 13 case expects
    // <Reference2></Reference2>, neither dropped nor self-closed.
    d.Reference2 = "";
    d.Defref1 = "D1";
    d.Discount = "0.00";
    d.ResNumber = "";
    d.Status = "1";
    d.Description = "Found";
    return d;
}

TEST(HotspotAnswers, VerifyDocumentForOrdinaryInterfacesHasFourteenLines)
{
    // The uneven blanks around the commas in the fourth line are part of the expected bytes, so
    // tidying them breaks the test. The last three literals have no commas between them and join
    // into one entry; a comma there would add a line break inside the tree.
    const QByteArray expected = joinCrLf({
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<!DOCTYPE Results [",
        "<!ELEMENT Results ((Result+))>",
        "<!ELEMENT Result ((Interface, IP, MAC, Room,FirstName , LastName ,Status ,Description ))>",
        "\t<!ELEMENT Interface (#PCDATA)>",
        "\t<!ELEMENT IP (#PCDATA)>",
        "\t<!ELEMENT MAC (#PCDATA)>",
        "\t<!ELEMENT Room (#PCDATA)>",
        "\t<!ELEMENT FirstName (#PCDATA)>",
        "\t<!ELEMENT LastName (#PCDATA)>",
        "\t<!ELEMENT Status (#PCDATA)>",
        "\t<!ELEMENT Description (#PCDATA)>",
        "]>",
        "<Results><Result><Interface>6</Interface><IP>10.0.0.5</IP><MAC>AA-BB</MAC><Room>101</Room>"
        "<FirstName>ANNA</FirstName><LastName>SMITH</LastName><Status>1</Status>"
        "<Description>Found</Description></Result></Results>",
    });
    const QByteArray doc = BuildVerifyDocument(sampleVerify(6));
    EXPECT_EQ(doc, expected);
    // Fourteen is four opening lines, eight element declarations, the closing "]>" and the tree.
    EXPECT_EQ(doc.count("\r\n"), 14);
}

TEST(HotspotAnswers, VerifyDocumentVariantsForOperaAndCode15)
{
    // Code 13 adds three declarations and code 15 adds two, so these documents have 17 and 16
    // lines. Each case holds only what differs from the ordinary layout.
    struct Case {
        int code;
        QByteArray line4;
        QList<QByteArray> extraNames;
        QByteArray extraTree;
    } cases[] = {
        {13,
         "<!ELEMENT Result ((Interface, IP, MAC, Room,FirstName , LastName ,Reference1, Reference2, defref1, "
         "Status ,Description ))>",
         {"Reference1", "Reference2", "defref1"},
         "<Reference1>R1</Reference1><Reference2></Reference2><defref1>D1</defref1>"},
        {15,
         "<!ELEMENT Result ((Interface, IP, MAC, Room,FirstName , LastName ,Discount, ResNumber, Status "
         ",Description ))>",
         {"Discount", "ResNumber"},
         "<Discount>0.00</Discount><ResNumber></ResNumber>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        QList<QByteArray> lines = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<!DOCTYPE Results [",
                                   "<!ELEMENT Results ((Result+))>", c.line4};
        // The list elements are plain C strings. Naming QByteArray as the loop type converts them,
        // so that the + below joins text; two C strings cannot be added.
        for (const QByteArray name : {"Interface", "IP", "MAC", "Room", "FirstName", "LastName"})
            lines += "\t<!ELEMENT " + name + " (#PCDATA)>";
        // The extra elements stand between LastName and Status, in the declarations as well as in
        // the tree.
        for (const QByteArray& name : c.extraNames)
            lines += "\t<!ELEMENT " + name + " (#PCDATA)>";
        lines += {"\t<!ELEMENT Status (#PCDATA)>", "\t<!ELEMENT Description (#PCDATA)>", "]>"};
        lines += "<Results><Result><Interface>" + QByteArray::number(c.code) +
                 "</Interface><IP>10.0.0.5</IP><MAC>AA-BB</MAC><Room>101</Room><FirstName>ANNA</FirstName>"
                 "<LastName>SMITH</LastName>" +
                 c.extraTree + "<Status>1</Status><Description>Found</Description></Result></Results>";
        EXPECT_EQ(BuildVerifyDocument(sampleVerify(c.code)), joinCrLf(lines));
    }
}

TEST(HotspotAnswers, PaymentDocument)
{
    // The values are positional: address, MAC, room, first name, last name, amount, status,
    // description. Swapping two of them would still compile and only show up in the comparison.
    // "Anna" has to come out in its own case, unlike in the verify document.
    TPaymentDocument d{"10.0.0.5", "AA-BB", "101", "Anna", "Smith", "12.50", "1", "Success"};
    const QByteArray expected = joinCrLf({
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<!DOCTYPE Results [",
        "<!ELEMENT Results ((Result+))>",
        "<!ELEMENT Result ((IP, MAC, Amount, Status, Description ))>",
        "\t<!ELEMENT IP (#PCDATA)>",
        "\t<!ELEMENT MAC (#PCDATA)>",
        "\t<!ELEMENT Room (#PCDATA)>",
        "\t<!ELEMENT FirstName (#PCDATA)>",
        "\t<!ELEMENT LastName (#PCDATA)>",
        "\t<!ELEMENT Amount (#PCDATA)>",
        "\t<!ELEMENT Status (#PCDATA)>",
        "\t<!ELEMENT Description (#PCDATA)>",
        "]>",
        "<Results><Result><IP>10.0.0.5</IP><MAC>AA-BB</MAC><Room>101</Room><FirstName>Anna</FirstName>"
        "<LastName>Smith</LastName><Amount>12.50</Amount><Status>1</Status><Description>Success</Description>"
        "</Result></Results>",
    });
    EXPECT_EQ(BuildPaymentDocument(d), expected);
}

// Names typed by the guest arrive in the code page; names from a PMS may be UTF-8. Neither may come
// back empty or double-encoded; the verify document upper-cases with full Unicode rules.
TEST(HotspotAnswers, NamesAreReadByTheirEncodingThenUpperCased)
{
    struct Case {
        const char* name;
        // In the sharp s case the literal is split after \xDF because a hex escape takes in every
        // hex digit that follows, and the "e" would become part of it. That case also grows, from
        // 6 characters to the 7 of STRASSE, so upper-casing cannot work in place.
        QByteArray in;
        bool upper;
        QByteArray out; // UTF-8
    } cases[] = {
        {"ascii", "smith", true, "SMITH"},
        {"ascii unchanged without upper-casing", "smith", false, "smith"},
        {"code page", "m\xFCller", true, "M\xC3\x9CLLER"},
        {"code page, payment", "M\xFCller", false, "M\xC3\xBCller"},
        {"UTF-8 from the PMS", "m\xC3\xBCller", true, "M\xC3\x9CLLER"},
        {"UTF-8 from the PMS, payment", "M\xC3\xBCller", false, "M\xC3\xBCller"},
        {"sharp s expands",
         "stra\xDF"
         "e",
         true, "STRASSE"},
        {"empty", "", true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameForDocument(c.in, c.upper), c.out) << c.name;

    // Passing raw names to the builder shows that it decodes and upper-cases them itself: 0xE9
    // becomes the two bytes C3 89 of the capital letter.
    TVerifyDocument d = sampleVerify(6);
    d.FirstName = "Jos\xE9"; // code page
    // Escaping has to come after upper-casing. The other way round, "&amp;" would turn into
    // "&AMP;", which is not a predefined XML entity.
    d.LastName = "O'Brien & <Sons>";
    const QByteArray doc = BuildVerifyDocument(d);
    EXPECT_TRUE(doc.contains("<FirstName>JOS\xC3\x89</FirstName>"));
    EXPECT_TRUE(doc.contains("<LastName>O'BRIEN &amp; &lt;SONS&gt;</LastName>"));
}

TEST(HotspotAnswers, OtherValuesGoFromTheCodePageToUtf8)
{
    TVerifyDocument d = sampleVerify(6);
    d.Status = "7";
    // Byte 0xA7 becomes C2 A7, and the text keeps its upper and lower case, since upper-casing is
    // for the names.
    d.Description = "Zimmer gesperrt \xA7 3";
    EXPECT_TRUE(BuildVerifyDocument(d).contains("<Description>Zimmer gesperrt \xC2\xA7 3</Description>"));
}

// The element tree is one line even when a PMS message has line breaks; a reader gets them back.
TEST(HotspotAnswers, LineBreaksInValuesKeepTheTreeOnOneLine)
{
    TVerifyDocument d = sampleVerify(6);
    d.Description = "Room blocked\r\ncall reception\n";
    const QByteArray doc = BuildVerifyDocument(d);
    EXPECT_EQ(doc.count("\r\n"), 14);
    // The count of bare line feeds equals the count of CRLF pairs, so no line feed stands outside
    // a pair.
    EXPECT_EQ(doc.count('\n'), 14);
    // An XML reader turns a literal CRLF into a single line feed. Character references escape
    // that, which is why the reader below gets the \r back.
    EXPECT_TRUE(doc.contains("<Description>Room blocked&#13;&#10;call reception&#10;</Description>"));
    QXmlStreamReader reader(doc);
    // readElementText needs the reader to stand on the start tag. The atEnd test ends the loop if
    // the document is broken or the element is missing.
    while (!reader.atEnd() && !(reader.isStartElement() && reader.name() == QStringLiteral("Description")))
        reader.readNext();
    EXPECT_EQ(reader.readElementText(), QStringLiteral("Room blocked\r\ncall reception\n"));
}

TCloudReply sampleCloud(int kind, const QByteArray& interfaceText)
{
    TCloudReply r;
    r.Kind = kind;
    r.Identity = "id1";
    r.IsChilli = "1";
    r.InterfaceText = interfaceText;
    // Blanks are trimmed for the lookup only, so " 15 " finds the row of code 15 while
    // InterfaceText keeps its blanks for the reply.
    r.Variant = BuiltInInterfaceTypes().row(interfaceText.trimmed().toInt()).answerVariant;
    r.Ip = "10.0.0.5";
    r.Mac = "AA-BB";
    r.Room = "101";
    r.FirstName = "ANNA";
    // 0xDC is a code page byte, and the expected replies hold the same byte: the cloud reply does
    // not turn names into UTF-8.
    r.LastName = "M\xDCLLER";
    r.Status = "1";
    r.Description = kind == TCloudReply::Verify ? "Found" : "Success";
    r.Reference1 = "R1";
    r.Reference2 = "R2";
    r.Defref1 = "D1";
    r.Discount = "0.00";
    r.ResNumber = "RN";
    r.UamPort = "3990";
    r.UamIp = "10.1.0.1";
    r.Challenge = "abc";
    r.UserUrl = "http://x/?a=1&b=2";
    r.PricePlan = kind == TCloudReply::Verify ? "0" : "";
    // Set for both kinds, although only the payment reply is expected to carry it.
    r.Amount = "12.50";
    return r;
}

TEST(HotspotAnswers, CloudReplies)
{
    const QByteArray head = "identity=id1&ischilli=1&interface=";
    const QByteArray names = "&ip=10.0.0.5&mac=AA-BB&room=101&firstname=ANNA&lastname=M\xDCLLER";
    const QByteArray portal = "&uamport=3990&uamip=10.1.0.1&challenge=abc&userurl=http://x/?a=1&b=2";
    // The pieces above are joined in reply order. The extra fields of codes 13 and 15 go between
    // the names and the status, and a payment for code 13 leaves them out. A payment writes
    // "priceplan=" even when it is empty and ends with the amount.
    struct Case {
        const char* name;
        int kind;
        QByteArray interfaceText;
        QByteArray expected;
    } cases[] = {
        {"verify", TCloudReply::Verify, "6",
         head + "6" + names + "&status=1&description=Found" + portal + "&priceplan=0"},
        {"verify opera", TCloudReply::Verify, "13",
         head + "13" + names + "&reference1=R1&reference2=R2&defref1=D1&status=1&description=Found" + portal +
             "&priceplan=0"},
        {"verify 15 with blanks", TCloudReply::Verify, " 15 ",
         head + " 15 " + names + "&discount=0.00&resnumber=RN&status=1&description=Found" + portal +
             "&priceplan=0"},
        {"payment opera has no references", TCloudReply::Payment, "13",
         head + "13" + names + "&status=1&description=Success" + portal + "&priceplan=&amount=12.50"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildCloudReply(sampleCloud(c.kind, c.interfaceText)), c.expected) << c.name;
}

TEST(HotspotAnswers, CloudFieldsAreCutToTheirBounds)
{
    TCloudReply r;
    // Cutting keeps the front of the value: 300 bytes become 255, and the eleven digits below lose
    // their final 1 to fit a bound of 10.
    TCloudReply::set(r.UserUrl, QByteArray(300, 'u'), TCloudReply::kUserUrl);
    TCloudReply::set(r.PricePlan, "12345678901", TCloudReply::kPricePlan);
    TCloudReply::set(r.Mac, QByteArray(60, 'm'), TCloudReply::kMac);
    EXPECT_EQ(r.UserUrl, QByteArray(255, 'u'));
    EXPECT_EQ(r.PricePlan, "1234567890");
    EXPECT_EQ(r.Mac, QByteArray(50, 'm'));
}

} // namespace
