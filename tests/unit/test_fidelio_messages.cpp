// Fidelio web-service messages: the request envelopes (against fixture files), the answer readers and
// the reading of two service descriptions that name their messages differently.
#include "drivers/fidelio/fideliomessages.h"
#include "drivers/fidelio/fidelioservice.h"
#include "sim/fideliosimulator.h"
#include "support/testamount.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// The FidelioMessages tests build and read with these names, and the readers are handed the same
// set, so a request and its answer agree on wrappers. The credentials are written into the
// envelopes: changing them here also means changing the fixture files that are compared byte for
// byte.
const TFidelioServiceNames kNames = TFidelioServiceNames::Default("http://127.0.0.1/fidisvws20/Service.asmx");
const TFidelioAuth kAuth{"gateway", "S3cret"};

QByteArray Fixture(const QString& name)
{
    // ROOMGATE_FIXTURES has to be a string literal, as it is joined to the folder name at compile
    // time.
    QFile f(QStringLiteral(ROOMGATE_FIXTURES "/fidelio/") + name);
    // A file that cannot be opened gives a marker text with its name instead of an empty array, so
    // the comparison fails and the output says which fixture is absent.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fixture missing: " + name.toUtf8() + ">");
}

// Walks down one child name per step. Once a step is not found the node stays null for the rest of
// the path, so a caller checks the end result once; a null start is accepted too, and an empty
// path gives the start node back.
const TXmlNode* Path(const TXmlNode* node, const QStringList& path)
{
    for (const QString& step : path)
        node = node ? node->child(step) : nullptr;
    return node;
}

// Gives a marker for an absent element, so that a failed comparison can tell it from an element
// that is there with an empty text.
QString TextAt(const TXmlNode* node, const QStringList& path)
{
    const TXmlNode* n = Path(node, path);
    return n ? n->text : QStringLiteral("<missing>");
}

// The parameter element of a request built with the default names.
std::shared_ptr<TXmlNode> Parsed(const QByteArray& request)
{
    // The tree belongs to the returned pointer, while Path and Parameter hand out raw pointers
    // into it. A test therefore keeps this result in a local for as long as it looks at any node.
    return ParseXmlTree(request);
}
// The path starts below the envelope, which is the root of the tree. The last step is the
// parameter name of the default naming, so a request built with other names would give null here.
const TXmlNode* Parameter(const std::shared_ptr<TXmlNode>& doc, const QString& op)
{
    return Path(doc.get(), {QStringLiteral("Body"), op, QStringLiteral("request")});
}

// The values are chosen to show the formatting: 2.5 has to come out as 2.50 and the plain date
// with a midnight time. No quantity is set, yet the row is expected to carry 1.
TFidelioPosting SamplePosting()
{
    TFidelioPosting p;
    p.departmentCode = "INT";
    p.guestNum = "5001";
    p.profileId = "P1001";
    p.description = "Internet";
    p.currency = "EUR";
    p.price = AmountOf("2.5");
    p.postingDate = QDate(2024, 5, 10);
    return p;
}

TEST(FidelioMessages, RequestBytesMatchTheFixtures)
{
    EXPECT_EQ(BuildSelectReservation(kNames, kAuth, "101"), Fixture("selectreservation.xml"));
    // The profile number is padded with blanks on purpose; the fixture settles what the builder
    // makes of them.
    EXPECT_EQ(BuildSelectProfile(kNames, kAuth, " P1001 "), Fixture("selectprofile.xml"));
    EXPECT_EQ(BuildPostingCrm(kNames, kAuth, SamplePosting()), Fixture("postingcrm.xml"));
}

TEST(FidelioMessages, ReservationFilterIsRoomEqualAndInHouseState)
{
    const auto doc = Parsed(BuildSelectReservation(kNames, kAuth, "101"));
    const TXmlNode* filters = Path(Parameter(doc, "SelectReservation"), {QStringLiteral("Filters")});
    // An ASSERT rather than an EXPECT, because the next lines dereference the pointer; the size
    // check below likewise protects the index.
    ASSERT_NE(filters, nullptr);
    // Inherited Link first, then the room condition.
    ASSERT_EQ(filters->children.size(), 2);
    EXPECT_EQ(filters->children[0]->name, "Link");
    EXPECT_EQ(TextAt(filters, {"FldCondition", "ConditionFieldName"}), "string_RoomNum");
    EXPECT_EQ(TextAt(filters, {"FldCondition", "Operation"}), "Equal");
    EXPECT_EQ(TextAt(filters, {"FldCondition", "Value"}), "101");
    EXPECT_EQ(TextAt(filters, {"Link", "LinkOperator"}), "AND");
    // The two conditions are not siblings: the state condition hangs inside the Link of the room
    // condition, and the AND joins the two.
    const TXmlNode* linked = Path(filters, {"Link", "LinkedCondition"});
    ASSERT_NE(linked, nullptr);
    // The nested condition names its concrete type through xsi:type. The attribute is looked up
    // with its prefix, whereas elements are found by their bare names.
    EXPECT_EQ(linked->attribute("xsi:type"), "ReservationSelectFilters");
    EXPECT_EQ(TextAt(linked, {"FldCondition", "ConditionFieldName"}), "enum_ReservationState");
    EXPECT_EQ(TextAt(linked, {"FldCondition", "Operation"}), "Equal");
    EXPECT_EQ(TextAt(linked, {"FldCondition", "Value"}), "1");
}

TEST(FidelioMessages, EnumerationsUseTheirXmlNames)
{
    // Some enumerators end in a 2 that the service does not know, so the XML name has to come
    // without it.
    EXPECT_EQ(XmlName(TProfileConditionField::string_ProfileID2), "string_ProfileID");
    EXPECT_EQ(XmlName(TProfileConditionField::string_Guest3rdPartyType2), "string_Guest3rdPartyType");
    EXPECT_EQ(XmlName(TProfileConditionField::date_CreationTime2), "date_CreationTime");
    // Here the 2 belongs to the XML name. The names can therefore not be made by cutting a
    // trailing digit off the enumerator.
    EXPECT_EQ(XmlName(TProfileConditionField::string_Name2), "string_Name2");
    EXPECT_EQ(XmlName(TLinkOperator::AND_), "AND");
    EXPECT_EQ(XmlName(TLinkOperator::NOT_), "NOT");
    EXPECT_EQ(XmlName(TReservationConditionField::string_Guest3rdPartyType), "string_Guest3rdPartyType");
    EXPECT_EQ(XmlName(TBinaryOperation::Like), "Like");

    // The same mapping seen from the outside: the builder has to write the XML name and not the
    // enumerator's spelling.
    const QByteArray request = BuildSelectProfile(kNames, kAuth, "P1");
    EXPECT_TRUE(request.contains("<ConditionFieldName>string_ProfileID</ConditionFieldName>"));
    EXPECT_FALSE(request.contains("string_ProfileID2"));
}

// One selection request together with what it should contain. The fields pointer refers to the
// list the accessor returns by reference, not to a copy. The count is written out by hand, so a
// field lost from both the list and the request still shows up.
struct SelectionCase {
    const char* name;
    QByteArray request;
    QString op;
    const QList<TSelectedField>* fields;
    int count;
    QStringList unselected;
};

TEST(FidelioMessages, EverySelectionBooleanIsWrittenInOrder)
{
    const QList<SelectionCase> cases = {
        {"reservation",
         BuildSelectReservation(kNames, kAuth, "101"),
         "SelectReservation",
         &ReservationSelectedFields(),
         60,
         {"ResStatusPriorCXL", "Guest3rdPartyID"}},
        {"profile",
         BuildSelectProfile(kNames, kAuth, "P1"),
         "SelectProfile",
         &ProfileSelectedFields(),
         47,
         {"Guest3rdPartyID"}},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = Parsed(c.request);
        const TXmlNode* selected = Path(Parameter(doc, c.op), {"SelectedFields"});
        ASSERT_NE(selected, nullptr);
        // Both sizes are asserted before the loop, which indexes the children and the field list
        // up to the same count.
        ASSERT_EQ(selected->children.size(), c.count);
        ASSERT_EQ(c.fields->size(), c.count);
        QStringList falseOnes;
        for (int i = 0; i < c.count; ++i) {
            // Request and list are compared with each other, so a swap made in both would pass
            // here. The literal names after the loop catch that at the ends of the lists.
            EXPECT_EQ(selected->children[i]->name, QString::fromLatin1((*c.fields)[i].name));
            const QString v = selected->children[i]->text;
            // XML Schema booleans are written in lower case; True or an empty text would be
            // refused here.
            EXPECT_TRUE(v == "true" || v == "false") << v.toStdString();
            if (v == "false")
                falseOnes << selected->children[i]->name;
        }
        // The names were gathered in document order, so this comparison checks the order of the
        // unselected fields as well as which they are.
        EXPECT_EQ(falseOnes, c.unselected);
    }
    // Spot checks of the order at its ends.
    EXPECT_STREQ(ReservationSelectedFields().first().name, "GuestFirstname");
    EXPECT_STREQ(ReservationSelectedFields().last().name, "Guest3rdPartyID");
    EXPECT_STREQ(ProfileSelectedFields().last().name, "NoMailing");
}

TEST(FidelioMessages, SelectionValuesAreTypedPostingValuesAreNot)
{
    for (const QByteArray& request :
         {BuildSelectReservation(kNames, kAuth, "101"), BuildSelectProfile(kNames, kAuth, "P1")}) {
        // With no bare Value tag left and at least one typed one present, every opening Value tag
        // of the selection has been rewritten.
        EXPECT_FALSE(request.contains("<Value>"));
        EXPECT_TRUE(request.contains("<Value xsi:type=\"xsd:string\">"));
        EXPECT_TRUE(request.contains("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""));
        EXPECT_TRUE(request.contains("xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""));
        EXPECT_FALSE(request.contains("Vendor"));
    }
    // A posting goes out without the rewriting, so its Value tags stay bare and no string type is
    // mentioned.
    const QByteArray posting = BuildPostingCrm(kNames, kAuth, SamplePosting());
    EXPECT_TRUE(posting.contains("<Value>"));
    EXPECT_FALSE(posting.contains("xsd:string"));
    // Rewriting leaves an empty text as it is and does not overlap.
    EXPECT_EQ(WithTypedValues(""), "");
    // The input is not well-formed, which shows that the function works on the bytes and not on a
    // parsed tree: two tags go in, and each is replaced once.
    EXPECT_EQ(WithTypedValues("<Value><Value>"),
              "<Value xsi:type=\"xsd:string\"><Value xsi:type=\"xsd:string\">");
}

TEST(FidelioMessages, PostingRowIsTheDepartmentRowWithItsFieldsOnly)
{
    const auto doc = Parsed(BuildPostingCrm(kNames, kAuth, SamplePosting()));
    const TXmlNode* row = Path(Parameter(doc, "PostingCRM"), {"DataFields"});
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->attribute("xsi:type"), "CrmPostingDepartmentRow");
    QStringList names;
    // Joining name and value lets one list comparison cover order, contents and surplus fields. A
    // field without a Value child would show up as its name followed by the missing marker.
    for (const auto& c : row->children)
        names << c->name + "=" + TextAt(c.get(), {"Value"});
    // DepartmentCode comes after the other eight, which are in alphabetical order. Comment and
    // Description both carry the posting's description.
    EXPECT_EQ(names, QStringList({"Comment=Internet", "Currency=EUR", "Description=Internet", "GuestNum=5001",
                                  "PostingDate=2024-05-10T00:00:00", "Price=2.50", "ProfileID=P1001",
                                  "Quantity=1", "DepartmentCode=INT"}));
}

TEST(FidelioMessages, CodePageTextsTravelAsUtf8)
{
    // The password holds the single byte E4, an a with diaeresis in Latin-1, which has to travel
    // as the two bytes C3 A4. The escape ends at the s because that is no hex digit; a letter from
    // a to f there would be taken into it.
    const QByteArray request = BuildSelectReservation(kNames, {"gateway", "p\xe4ss"}, "101");
    EXPECT_TRUE(request.contains("<Password>p\xc3\xa4ss</Password>"));
}

// Wraps the inner XML the way the default names expect it: for SelectReservation that is a
// SelectReservationResponse holding a SelectReservationResult. The inner part goes in unescaped,
// so it has to be well-formed itself.
QByteArray Answer(const QString& op, const QByteArray& inner)
{
    return "<?xml version=\"1.0\"?><soap:Envelope "
           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
           "<" +
           op.toUtf8() + "Response xmlns=\"http://tempuri.org/\"><" + op.toUtf8() + "Result>" + inner + "</" +
           op.toUtf8() + "Result></" + op.toUtf8() + "Response></soap:Body></soap:Envelope>";
}

// A row for John Smith with the given number of accompanying entries, numbered from 0: three give
// P0, P1 and P2. The main guest's profile is P-main, which differs from every entry, so a test can
// see where each guest came from. With 0 the list element is present but empty.
QByteArray ReservationRow(int companions)
{
    QByteArray guests;
    for (int i = 0; i < companions; ++i)
        guests += "<IsvWSReferencedProfile><ProfileID>P" + QByteArray::number(i) +
                  "</ProfileID><ProfileName>Last" + QByteArray::number(i) + "</ProfileName><FirstName>First" +
                  QByteArray::number(i) + "</FirstName></IsvWSReferencedProfile>";
    return "<ReservationRow><GuestFirstname><Value>John</Value></GuestFirstname><GuestName><Value>Smith</"
           "Value>"
           "</GuestName><RoomNum><Value>101</Value></RoomNum><GuestArrival><Value>2024-05-08T00:00:00</Value>"
           "</GuestArrival><GuestDeparture><Value>2024-05-12T00:00:00+02:00</Value></GuestDeparture>"
           "<GuestNum><Value>5001</Value></GuestNum><ProfileID><Value>P-main</Value></ProfileID>"
           "<AccompanyingGuest>" +
           guests + "</AccompanyingGuest></ReservationRow>";
}

TEST(FidelioMessages, ReservationAnswersGiveTheMainGuestThenCompanionsFromTheSecond)
{
    struct Case {
        const char* name;
        QByteArray inner;
        QStringList expected; // "first last profile"
    };
    // The first accompanying entry is skipped, as the main guest is taken from the row itself: P0,
    // P1 and P2 give John Smith, P1 and P2. With a single entry just the main guest is left. The
    // second row of the last case adds no further guest. Missing and empty Rows both mean no
    // guests and are no failure.
    const QList<Case> cases = {
        {"missing Rows", "<HasException>false</HasException>", {}},
        {"empty Rows", "<HasException>false</HasException><Rows/>", {}},
        {"one entry",
         "<HasException>false</HasException><Rows>" + ReservationRow(1) + "</Rows>",
         {"John Smith P-main"}},
        {"three entries",
         "<HasException>false</HasException><Rows>" + ReservationRow(3) + ReservationRow(0) + "</Rows>",
         {"John Smith P-main", "First1 Last1 P1", "First2 Last2 P2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TFidelioAnswer a =
            ReadFidelioAnswer(Answer("SelectReservation", c.inner), kNames.selectReservation);
        ASSERT_TRUE(a.failure.isEmpty()) << a.failure.toStdString();
        EXPECT_FALSE(a.hasException);
        const TFidelioArr guests = ReadReservationGuests(a, kNames);
        QStringList got;
        for (const TFidelioGuestRecord& g : guests) {
            // The record holds bytes while the expected texts are QStrings, so the joined name is
            // converted once here.
            got << QString::fromLatin1(g.firstName + " " + g.lastName + " " + g.profileId);
            // Companions share the reservation's number, room and stay.
            EXPECT_EQ(g.guestNum, "5001");
            EXPECT_EQ(g.room, "101");
            EXPECT_EQ(g.arrival, QDate(2024, 5, 8));
            // Midnight at +02:00 is 22:00 UTC on the 11th, so a reader that converted to UTC would
            // end the stay a day early.
            EXPECT_EQ(g.departure, QDate(2024, 5, 12)); // the service's own calendar date, not shifted
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(FidelioMessages, AnswersReportExceptionsFaultsAndBrokenDocuments)
{
    const TFidelioAnswer exception = ReadFidelioAnswer(
        Answer("SelectProfile",
               "<HasException>true</HasException><ExceptionMessage>No licence</ExceptionMessage>"),
        kNames.selectProfile);
    // An exception reported by the service is an answer that could be read: failure stays empty,
    // and the flag and message carry the news. A caller has to look at both.
    EXPECT_TRUE(exception.failure.isEmpty());
    EXPECT_TRUE(exception.hasException);
    EXPECT_EQ(exception.exceptionMessage, "No licence");

    const TFidelioAnswer fault = ReadFidelioAnswer(
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
        "<faultcode>soap:Server</faultcode><faultstring>Bad filter</faultstring></soap:Fault></soap:Body>"
        "</soap:Envelope>",
        kNames.selectProfile);
    // A SOAP fault, by contrast, does fill failure, with the text of faultstring, and sets a flag
    // of its own.
    EXPECT_TRUE(fault.fault);
    EXPECT_EQ(fault.failure, "Bad filter");

    EXPECT_FALSE(ReadFidelioAnswer("<html>oops", kNames.selectProfile).failure.isEmpty());
    // An answer for another operation's names is no answer to this one.
    EXPECT_FALSE(ReadFidelioAnswer(Answer("SelectProfile", "<HasException>false</HasException>"),
                                   kNames.selectReservation)
                     .failure.isEmpty());
}

TEST(FidelioMessages, ProfileRowsGiveNamesAndBirthday)
{
    const TFidelioAnswer a = ReadFidelioAnswer(
        Answer("SelectProfile",
               "<HasException>false</HasException><Rows><ProfileRow><GuestFirstname><Value>Anna"
               "</Value></GuestFirstname><GuestName><Value>Smith</Value></GuestName><Birthday>"
               "<Value>1982-07-09T00:00:00</Value></Birthday></ProfileRow><ProfileRow><Birthday>"
               "<Value>not a date</Value></Birthday></ProfileRow></Rows>"),
        kNames.selectProfile);
    // The second row has no name elements and a birthday that cannot be read. It is still
    // returned, with an empty name and an invalid date, so callers have to test the date before
    // using it.
    const QList<TFidelioProfileRow> rows = ReadProfileRows(a, kNames);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].firstName, "Anna");
    EXPECT_EQ(rows[0].birthday, QDate(1982, 7, 9));
    EXPECT_FALSE(rows[1].birthday.isValid());
    EXPECT_EQ(rows[1].lastName, "");
}

TEST(FidelioServiceDescription, TwoServicesNamingThingsDifferently)
{
    struct Case {
        const char* name;
        TFidelioSimNaming naming;
        // The cases below fill these ten strings by position, so a new one has to be put at the
        // same place in both.
        QString ns, action, wrapper, parameter, responseWrapper, result, row, companion, profileRow, path;
    };
    const QList<Case> cases = {
        {"standard", TFidelioSimNaming::Standard(), "http://tempuri.org/",
         "http://tempuri.org/SelectReservation", "SelectReservation", "request", "SelectReservationResponse",
         "SelectReservationResult", "ReservationRow", "IsvWSReferencedProfile", "ProfileRow",
         "/fidisvws20/Service.asmx"},
        {"alternative", TFidelioSimNaming::Alternative(), "urn:roomgate-test:isv2",
         "urn:roomgate-test:isv2#SelectReservation", "SelectReservationCall", "req",
         "SelectReservationCallAnswer", "SelectReservationOutcome", "Row", "Companion", "Profile",
         "/isv2/Endpoint.asmx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFidelioSimulator sim(c.naming);
        // Listening comes first because the description contains the service address, and the port
        // in it is known only then.
        ASSERT_TRUE(sim.listen());
        QString reason;
        const auto names = ReadFidelioServiceDescription(sim.description(), &reason);
        ASSERT_TRUE(names.has_value()) << reason.toStdString();
        EXPECT_EQ(names->targetNamespace, c.ns);
        EXPECT_EQ(names->address, "http://127.0.0.1:" + QByteArray::number(sim.port()) + c.path.toUtf8());
        EXPECT_EQ(names->selectReservation.soapAction, c.action);
        EXPECT_EQ(names->selectReservation.requestWrapper, c.wrapper);
        EXPECT_EQ(names->selectReservation.requestParameter, c.parameter);
        EXPECT_EQ(names->selectReservation.responseWrapper, c.responseWrapper);
        EXPECT_EQ(names->selectReservation.responseResult, c.result);
        // The posting action differs from the reservation one just in the operation name, so it is
        // derived: the part after the hash or slash becomes PostingCRM. The copy is needed because
        // replace changes the string it is called on.
        EXPECT_EQ(names->postingCrm.soapAction, QString(c.action).replace("SelectReservation", "PostingCRM"));
        EXPECT_EQ(names->reservationRowItem, c.row);
        EXPECT_EQ(names->accompanyingGuestItem, c.companion);
        EXPECT_EQ(names->profileRowItem, c.profileRow);
    }
}

TEST(FidelioServiceDescription, UnreadableDescriptionsAreRefused)
{
    // One string serves all the calls, so the last check also shows that an earlier reason is
    // replaced.
    QString reason;
    // This is well-formed XML that is no service description; the next input is not XML at all.
    EXPECT_FALSE(ReadFidelioServiceDescription("<html><body>IIS</body></html>", &reason).has_value());
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(ReadFidelioServiceDescription("not xml", &reason).has_value());
    // A description without the posting operation is not the service the gateway needs.
    TFidelioSimulator sim;
    QByteArray wsdl = sim.description();
    // The closing quote is part of the search text, so longer names that begin with PostingCRM
    // keep their spelling. If nothing matched, the description would stay complete and the refusal
    // below would not come.
    wsdl.replace("name=\"PostingCRM\"", "name=\"PostingPOS\"");
    EXPECT_FALSE(ReadFidelioServiceDescription(wsdl, &reason).has_value());
    EXPECT_TRUE(reason.contains("PostingCRM")) << reason.toStdString();
}

// A structure that names its base more than once, or itself as its base, adds each base's fields once:
// a description built to make the reader walk the same bases over and over is read like any other.
TEST(FidelioServiceDescription, BasesNamedOverAndOverCountOnce)
{
    // This and the row array below have to equal the simulator's text byte for byte, since they
    // are searched for in its description.
    const QByteArray selectResponse =
        "<s:complexType name=\"IsvWSSelectResponse\"><s:complexContent>"
        "<s:extension base=\"tns:IsvWSResponse\"/></s:complexContent></s:complexType>";
    const QByteArray rowArray = "<s:complexType name=\"ArrayOfReservationRow\"><s:sequence><s:element "
                                "minOccurs=\"0\" maxOccurs=\"unbounded\" name=\"ReservationRow\" "
                                "type=\"tns:ReservationRow\"/></s:sequence></s:complexType>";
    struct Case {
        const char* name;
        QByteArray from, to;
    };
    // In the first case the array type takes its one element from a base named twice, so counting
    // it twice would give two ReservationRow fields. In the second the type names itself eight
    // times before its real base; following each of those without remembering the types already
    // visited would not end.
    const QList<Case> cases = {
        {"BaseNamedTwice", rowArray,
         "<s:complexType name=\"ArrayOfReservationRow\"><s:complexContent><s:extension base=\"tns:RowList\"/>"
         "<s:extension base=\"tns:RowList\"/></s:complexContent></s:complexType>" +
             QByteArray(rowArray).replace("ArrayOfReservationRow", "RowList")},
        {"OwnBaseOverAndOver", selectResponse,
         "<s:complexType name=\"IsvWSSelectResponse\"><s:complexContent>" +
             QByteArray("<s:extension base=\"tns:IsvWSSelectResponse\"/>").repeated(8) +
             "<s:extension base=\"tns:IsvWSResponse\"/></s:complexContent></s:complexType>"},
    };
    TFidelioSimulator sim;
    ASSERT_TRUE(sim.listen());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh description, so the changes of one do not reach the next.
        QByteArray wsdl = sim.description();
        // Without this check a change in the simulator's text would make the replace do nothing,
        // and the test would pass on an ordinary description.
        ASSERT_TRUE(wsdl.contains(c.from));
        wsdl.replace(c.from, c.to);
        QString reason;
        const auto names = ReadFidelioServiceDescription(wsdl, &reason);
        ASSERT_TRUE(names.has_value()) << reason.toStdString();
        // The item names are reached through the altered types, so finding them shows that the
        // repeated bases were still read and not just skipped.
        EXPECT_EQ(names->reservationRowItem, "ReservationRow");
        EXPECT_EQ(names->profileRowItem, "ProfileRow");
    }
}

TEST(FidelioServiceDescription, LocationWithAndWithoutWsdl)
{
    // The query is cut off whether it is written in lower or upper case.
    EXPECT_EQ(FidelioServiceUrl("http://h/fidisvws20/Service.asmx?wsdl"), "http://h/fidisvws20/Service.asmx");
    EXPECT_EQ(FidelioServiceUrl("http://h/fidisvws20/Service.asmx?WSDL"), "http://h/fidisvws20/Service.asmx");
    // The query is added when it is absent and not doubled when it is there, so either form of the
    // address can be configured.
    EXPECT_EQ(FidelioDescriptionUrl("http://h/Service.asmx"), "http://h/Service.asmx?wsdl");
    EXPECT_EQ(FidelioDescriptionUrl("http://h/Service.asmx?wsdl"), "http://h/Service.asmx?wsdl");
}

} // namespace
