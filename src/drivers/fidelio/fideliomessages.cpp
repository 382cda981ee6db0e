/*
 * Builds the SOAP requests for a reservation lookup, a profile lookup and a charge posting, and
 * turns the answers into guest and profile records. Each builder opens an envelope through
 * TEnvelopeWriter, writes the login first, then its own payload, and closes it; the two lookups
 * also pass through WithTypedValues. An answer goes through ReadFidelioAnswer first, which finds
 * the operation's result element or fills in a failure text, and the row readers then work on that
 * result. Wrapper, parameter and row element names come from the TFidelioServiceNames passed in,
 * so requests and readers must be given the same set. Nothing here is kept between calls except
 * constant tables.
 */
#include "drivers/fidelio/fideliomessages.h"

#include "base/text8bit.h"
#include "engine/driverkit.h"

#include <QXmlStreamWriter>
#include <array>

namespace {

// The SOAP 1.1 envelope namespace, used for Envelope and Body when writing. The reader compares
// element names and does not check this URI.
const QString kSoapNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString kXsiNs = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
// No element is written in this namespace. It is declared for the prefix that WithTypedValues puts
// into its attribute text, which would be unbound without the declaration.
const QString kXsdNs = QStringLiteral("http://www.w3.org/2001/XMLSchema");

// Turns an enumerator into its XML name by position, so a table must list its names in the order
// in which the enum declares its values. A value past the end of the table gives an empty string
// instead of reading out of bounds; a negative one is caught by the same test, because the cast to
// size_t makes it very large.
template <class E, std::size_t N> QString NameOf(const std::array<const char*, N>& names, E value)
{
    const auto index = static_cast<std::size_t>(value);
    return index < N ? QString::fromLatin1(names[index]) : QString();
}

// The gateway's texts are code page bytes, while the XML writer takes Unicode and encodes it as
// UTF-8. Passing the bytes on without this step would garble characters outside ASCII.
QString Text(const QByteArray& codePage)
{
    return fromCodePage(codePage);
}

// Opens the envelope and the operation's wrapper and parameter elements; Close() ends them all.
class TEnvelopeWriter {
public:
    // The writer appends to m_bytes through the pointer given here, so the buffer has to exist
    // before the writer does. Once the constructor is done the request parameter element is open,
    // and whatever a builder writes next becomes its child.
    TEnvelopeWriter(const TFidelioServiceNames& names, const TFidelioOperationNames& op) : m_xml(&m_bytes)
    {
        // Formatting puts line breaks and indents between elements only. Texts written with
        // writeTextElement stay directly between their tags, so no value gains whitespace.
        m_xml.setAutoFormatting(true);
        m_xml.setAutoFormattingIndent(1);
        m_xml.writeStartDocument();
        // Declarations made before an element is started are attached to the next one, here
        // Envelope. All three prefixes are therefore in scope for the whole message, including the
        // xsi attributes the builders add further down.
        m_xml.writeNamespace(kSoapNs, QStringLiteral("soap"));
        m_xml.writeNamespace(kXsiNs, QStringLiteral("xsi"));
        m_xml.writeNamespace(kXsdNs, QStringLiteral("xsd"));
        m_xml.writeStartElement(kSoapNs, QStringLiteral("Envelope"));
        m_xml.writeStartElement(kSoapNs, QStringLiteral("Body"));
        m_xml.writeStartElement(op.requestWrapper);
        // Called after the wrapper's start tag, so the declaration lands on the wrapper itself.
        // The wrapper and the unprefixed elements below it then belong to the service's namespace,
        // while Envelope and Body stay in the SOAP one.
        m_xml.writeDefaultNamespace(names.targetNamespace);
        m_xml.writeStartElement(op.requestParameter);
    }

    QXmlStreamWriter& xml() { return m_xml; }

    // The builders call this straight after construction, which makes authData the first child of
    // the request parameter. The credentials are written as given, so a request meant for a log
    // needs a TFidelioAuth without the real ones.
    void Auth(const TFidelioAuth& auth)
    {
        m_xml.writeStartElement(QStringLiteral("authData"));
        m_xml.writeTextElement(QStringLiteral("UserName"), Text(auth.user));
        m_xml.writeTextElement(QStringLiteral("Password"), Text(auth.password));
        m_xml.writeEndElement();
    }

    // An IsvWSString (and the other one-value wrappers): the value in a Value element.
    void Wrapped(const QString& field, const QString& value)
    {
        // An empty value still writes both elements: the field is then sent as present and empty,
        // not left out.
        m_xml.writeStartElement(field);
        m_xml.writeTextElement(QStringLiteral("Value"), value);
        m_xml.writeEndElement();
    }

    // Writes one comparison of a field with a value, such as Equal, 1 and enum_ReservationState
    // for guests in the house. It is added to whichever element is open, so the same method serves
    // for the outer filter and for a linked condition nested inside it.
    void Condition(TBinaryOperation operation, const QByteArray& value, const QString& fieldName)
    {
        m_xml.writeStartElement(QStringLiteral("FldCondition"));
        m_xml.writeTextElement(QStringLiteral("Operation"), XmlName(operation));
        m_xml.writeTextElement(QStringLiteral("Value"), Text(value));
        m_xml.writeTextElement(QStringLiteral("ConditionFieldName"), fieldName);
        m_xml.writeEndElement();
    }

    // Fields that are not wanted are written too, with the text false, so the element lists the
    // complete table in its given order. Call it after the Filters element has been ended, or the
    // selection would become part of the filter.
    void Selection(const QList<TSelectedField>& fields)
    {
        m_xml.writeStartElement(QStringLiteral("SelectedFields"));
        for (const TSelectedField& f : fields)
            m_xml.writeTextElement(QString::fromLatin1(f.name),
                                   f.selected ? QStringLiteral("true") : QStringLiteral("false"));
        m_xml.writeEndElement();
    }

    // Ends whatever is still open, normally the parameter, the wrapper, Body and Envelope. An
    // element a builder forgot to end is closed here as well, so the XML stays well formed but its
    // later siblings have been nested inside it. This has to be the last call on the writer.
    QByteArray Close()
    {
        m_xml.writeEndDocument();
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    QXmlStreamWriter m_xml;
};

// The text of a one-value wrapper (<Field><Value>text</Value></Field>); empty when absent.
QString WrappedValue(const TXmlNode& row, const QString& field)
{
    // Either level may be missing. Both cases give the same empty string as a Value without text,
    // so callers can't tell an absent field from an empty one.
    const TXmlNode* f = row.child(field);
    const TXmlNode* v = f ? f->child(QStringLiteral("Value")) : nullptr;
    return v ? v->text : QString();
}

// For fields whose text sits directly in the element, without a Value child, such as HasException
// or the names of an accompanying guest. Using it on a wrapped field would miss the text, which
// belongs to the child. An absent field gives an empty string.
QString PlainValue(const TXmlNode& node, const QString& field)
{
    const TXmlNode* f = node.child(field);
    return f ? f->text : QString();
}

// Converts before cutting, so the width limits the bytes in the code page and not the Unicode
// characters. The widths are those of TFidelioGuestRecord: 50 for names, 20 for the other fields.
QByteArray Field(const QString& value, int width)
{
    return cutTo(toCodePage(value), width);
}

// An XML Schema dateTime's calendar date as the service wrote it (its own zone); invalid when unreadable.
QDate DateOf(const QString& dateTime)
{
    // Trimming comes first because leading whitespace would shift the ten characters that hold
    // year, month and day. The time and any zone offset after them are dropped without conversion,
    // so a late hour with an offset can't move the date to a neighbouring day.
    return QDate::fromString(dateTime.trimmed().left(10), Qt::ISODate);
}

// Gives midnight of the day, with no zone suffix. The date must be valid: QDate turns an invalid
// one into an empty string, which would leave the time part alone.
QString DateTimeText(const QDate& date)
{
    return date.toString(Qt::ISODate) + QStringLiteral("T00:00:00");
}

// A failed answer has no result element and simply yields no rows, so the row readers need no
// check of their own. The pointers lead into the tree held by answer.document and are good only as
// long as that tree lives.
QList<const TXmlNode*> Rows(const TFidelioAnswer& answer, const QString& item)
{
    const TXmlNode* rows = answer.result ? answer.result->child(QStringLiteral("Rows")) : nullptr;
    return rows ? rows->childrenNamed(item) : QList<const TXmlNode*>{};
}

} // namespace

QString XmlName(TLinkOperator value)
{
    // The enumerators carry a trailing underscore that the XML names lack: AND_ is sent as AND.
    static const std::array<const char*, 3> names = {"AND", "OR", "NOT"};
    return NameOf(names, value);
}

QString XmlName(TBinaryOperation value)
{
    // These strings go into the request exactly as spelled here, and their order is that of
    // TBinaryOperation. Equal, the fifth value, has index 4 and picks the fifth name.
    static const std::array<const char*, 7> names = {
        "LessThen", "LessOrEqual", "GreaterThen", "GreaterOrEqual", "Equal", "NotEqual", "Like"};
    return NameOf(names, value);
}

QString XmlName(TReservationConditionField value)
{
    // Must stay in step with TReservationConditionField: a name inserted or moved on one side only
    // makes the filter ask about another field without a compile error. For example,
    // string_RoomNum has index 3 and enum_ReservationState index 8.
    static const std::array<const char*, 25> names = {"string_GuestFirstname",
                                                      "string_GuestName",
                                                      "string_RoomType",
                                                      "string_RoomNum",
                                                      "date_GuestArrival",
                                                      "date_GuestDeparture",
                                                      "string_GuestNum",
                                                      "string_ProfileID",
                                                      "enum_ReservationState",
                                                      "enum_ReservationStatus",
                                                      "string_CrsSystem",
                                                      "string_CrsResNumber",
                                                      "string_CompanyID",
                                                      "string_TravelAgentID",
                                                      "string_SourceID",
                                                      "string_BookerID",
                                                      "string_AccompanyingGuest",
                                                      "string_AccompanyingGuestLastName",
                                                      "string_AccompanyingGuestFirstName",
                                                      "string_PartyID",
                                                      "string_Share",
                                                      "date_LastUpdateTime",
                                                      "date_CreationTime",
                                                      "string_Guest3rdPartyID",
                                                      "string_Guest3rdPartyType"};
    return NameOf(names, value);
}

QString XmlName(TProfileConditionField value)
{
    // Some enumerators end in an extra 2 that is not sent: string_ProfileID2 has index 0 and
    // becomes string_ProfileID. In string_Name2 the digit is part of the XML name and stays. Only
    // the position links the two lists, so change them together.
    static const std::array<const char*, 21> names = {"string_ProfileID",
                                                      "string_GuestFirstname",
                                                      "string_GuestName",
                                                      "string_Name2",
                                                      "enum_ProfileType",
                                                      "enum_ProfileCategory",
                                                      "string_LoginName",
                                                      "string_LoginPassword",
                                                      "string_ProfileGlobalID",
                                                      "date_CentralSyncTime",
                                                      "string_City",
                                                      "string_ZIP",
                                                      "string_CorporateID",
                                                      "string_EMail",
                                                      "string_ProfileExternalID",
                                                      "string_Membership",
                                                      "string_MembershipType",
                                                      "stringGuest3rdPartyID",
                                                      "string_Guest3rdPartyType",
                                                      "date_LastUpdateTime",
                                                      "date_CreationTime"};
    return NameOf(names, value);
}

const QList<TSelectedField>& ReservationSelectedFields()
{
    // Built once, on the first call, and then shared by reference. ReadReservationGuests relies on
    // the name, number, room, profile, arrival, departure and accompanying guest fields, so those
    // must stay selected. A field that is switched off keeps its entry with false, because
    // Selection writes the whole list.
    static const QList<TSelectedField> fields = {{"GuestFirstname", true},
                                                 {"GuestName", true},
                                                 {"Name2", true},
                                                 {"RoomType", true},
                                                 {"RoomNum", true},
                                                 {"GuestArrival", true},
                                                 {"GuestDeparture", true},
                                                 {"GuestNum", true},
                                                 {"ReservationState", true},
                                                 {"ReservationStatus", true},
                                                 {"ReservationComment1", true},
                                                 {"ReservationComment2", true},
                                                 {"CheckinDateTime", true},
                                                 {"CheckoutDateTime", true},
                                                 {"ReservationType", true},
                                                 {"NoAvailReason", true},
                                                 {"ProfileID", true},
                                                 {"PaymentMethod", true},
                                                 {"CrsSystem", true},
                                                 {"CrsResNumber", true},
                                                 {"Notes", true},
                                                 {"NoOfRooms", true},
                                                 {"NoOfAdults", true},
                                                 {"RateCode", true},
                                                 {"RateValue", true},
                                                 {"ForeignRateValue", true},
                                                 {"CurrencyCode", true},
                                                 {"MarketCode", true},
                                                 {"CompanyID", true},
                                                 {"TravelAgentID", true},
                                                 {"SourceID", true},
                                                 {"BookerID", true},
                                                 {"CompanyName", true},
                                                 {"TravelAgentName", true},
                                                 {"SourceName", true},
                                                 {"BookerName", true},
                                                 {"HasShare", true},
                                                 {"ReservationAttribute", true},
                                                 {"Child", true},
                                                 {"SourceCode", true},
                                                 {"ChannelCode", true},
                                                 {"AccompanyingGuests", true},
                                                 {"GroupName", true},
                                                 {"GroupID", true},
                                                 {"Guarantee", true},
                                                 {"TotalStay", true},
                                                 {"ForeignTotalStay", true},
                                                 {"BlockCode", true},
                                                 {"NetRoomRevenue", true},
                                                 {"ReservationDetails", true},
                                                 {"DetailDate", true},
                                                 {"PartyID", true},
                                                 {"PartyName", true},
                                                 {"PartyReservation", true},
                                                 {"PartyMember", true},
                                                 {"Share", true},
                                                 {"ResStatusPriorCXL", false},
                                                 {"OptionDate", true},
                                                 {"CustomField", true},
                                                 {"Guest3rdPartyID", false}};
    return fields;
}

const QList<TSelectedField>& ProfileSelectedFields()
{
    // Of these fields ReadProfileRows uses GuestFirstname, GuestName and Birthday. Without
    // Birthday in the answer the rows get an invalid date, and a login by birth date has nothing
    // to compare with.
    static const QList<TSelectedField> fields = {{"ProfileID", true},
                                                 {"GuestFirstname", true},
                                                 {"GuestName", true},
                                                 {"ProfileType", true},
                                                 {"ProfileCategory", true},
                                                 {"Title", true},
                                                 {"AddressGreeting", true},
                                                 {"LetterGreeting", true},
                                                 {"Birthday", true},
                                                 {"City", true},
                                                 {"Street1", true},
                                                 {"Street2", true},
                                                 {"Street3", true},
                                                 {"ZIP", true},
                                                 {"State", true},
                                                 {"CountryISO2", true},
                                                 {"CountryISO3", true},
                                                 {"Addresses", true},
                                                 {"Telephone", true},
                                                 {"Email", true},
                                                 {"Fax", true},
                                                 {"Communications", true},
                                                 {"Gender", true},
                                                 {"DeleteCode", true},
                                                 {"NationalityISO2", true},
                                                 {"NationalityISO3", true},
                                                 {"Language", true},
                                                 {"VipCode", true},
                                                 {"Notes", true},
                                                 {"NotesByType", true},
                                                 {"ProfileGlobalID", true},
                                                 {"CentralSyncTime", true},
                                                 {"CreditStatus", true},
                                                 {"CreditReason", true},
                                                 {"CreditStatusChangeTime", true},
                                                 {"LinkedProfile", true},
                                                 {"BirthPlace", true},
                                                 {"Department", true},
                                                 {"Position", true},
                                                 {"ProfileExternalID", true},
                                                 {"Membership", true},
                                                 {"Guest3rdPartyID", false},
                                                 {"ProfileAttribute", true},
                                                 {"LastUpdateTime", true},
                                                 {"CreationTime", true},
                                                 {"CustomField", true},
                                                 {"NoMailing", true}};
    return fields;
}

// The filter reads as "state is checked in and room number equals room". Both conditions are
// needed: the room alone could also match reservations that have not arrived yet or have already
// left.
QByteArray BuildSelectReservation(const TFidelioServiceNames& names, const TFidelioAuth& auth,
                                  const QByteArray& room)
{
    TEnvelopeWriter w(names, names.selectReservation);
    w.Auth(auth);
    QXmlStreamWriter& xml = w.xml();
    xml.writeStartElement(QStringLiteral("Filters"));
    // Inherited fields come first: the link to the state condition, then the room condition.
    xml.writeStartElement(QStringLiteral("Link"));
    xml.writeStartElement(QStringLiteral("LinkedCondition"));
    // The attribute has to follow the start tag at once, before any child is written. Its type
    // name has no prefix and so resolves through the default namespace set on the wrapper, which
    // is the service's own.
    xml.writeAttribute(kXsiNs, QStringLiteral("type"), QStringLiteral("ReservationSelectFilters"));
    // The state is compared by number, not by name: CheckedIn is the second enumerator, so the
    // value sent is 1. Reordering TReservationState would change which reservations are found.
    w.Condition(TBinaryOperation::Equal, QByteArray::number(int(TReservationState::CheckedIn)),
                XmlName(TReservationConditionField::enum_ReservationState));
    xml.writeEndElement();
    xml.writeTextElement(QStringLiteral("LinkOperator"), XmlName(TLinkOperator::AND_));
    xml.writeEndElement();
    // Written after Link has been ended, so this condition belongs to Filters itself and the
    // operator joins it with the linked one.
    w.Condition(TBinaryOperation::Equal, room, XmlName(TReservationConditionField::string_RoomNum));
    xml.writeEndElement();
    w.Selection(ReservationSelectedFields());
    return WithTypedValues(w.Close());
}

// Asks for a single profile by its id, so a reservation with several guests needs one request for
// each of them. The filter has one condition and therefore no Link element.
QByteArray BuildSelectProfile(const TFidelioServiceNames& names, const TFidelioAuth& auth,
                              const QByteArray& profileId)
{
    TEnvelopeWriter w(names, names.selectProfile);
    w.Auth(auth);
    w.xml().writeStartElement(QStringLiteral("Filters"));
    // Surrounding whitespace is removed because the comparison is for equality, and a padded id
    // would be a different value.
    w.Condition(TBinaryOperation::Equal, profileId.trimmed(),
                XmlName(TProfileConditionField::string_ProfileID2));
    w.xml().writeEndElement();
    w.Selection(ProfileSelectedFields());
    return WithTypedValues(w.Close());
}

// Builds one charge line. Unlike the two lookups, the finished message does not go through
// WithTypedValues, so its Value elements carry no type attribute.
QByteArray BuildPostingCrm(const TFidelioServiceNames& names, const TFidelioAuth& auth,
                           const TFidelioPosting& posting)
{
    TEnvelopeWriter w(names, names.postingCrm);
    w.Auth(auth);
    QXmlStreamWriter& xml = w.xml();
    xml.writeStartElement(QStringLiteral("DataFields"));
    // Names the concrete row type for DataFields. DepartmentCode, written last, is the field this
    // type adds to those of the base row.
    xml.writeAttribute(kXsiNs, QStringLiteral("type"), QStringLiteral("CrmPostingDepartmentRow"));
    // The base row's fields in their order (Check, CheckDate, CheckNum, Covers, RoomNum stay unset),
    // then the department.
    w.Wrapped(QStringLiteral("Comment"), Text(posting.description));
    w.Wrapped(QStringLiteral("Currency"), Text(posting.currency));
    w.Wrapped(QStringLiteral("Description"), Text(posting.description));
    w.Wrapped(QStringLiteral("GuestNum"), Text(posting.guestNum));
    w.Wrapped(QStringLiteral("PostingDate"), DateTimeText(posting.postingDate));
    w.Wrapped(QStringLiteral("Price"), QString::fromLatin1(AmountText(posting.price)));
    w.Wrapped(QStringLiteral("ProfileID"), Text(posting.profileId));
    // The quantity is fixed at one, so Price carries the full amount of the charge.
    w.Wrapped(QStringLiteral("Quantity"), QStringLiteral("1"));
    w.Wrapped(QStringLiteral("DepartmentCode"), Text(posting.departmentCode));
    xml.writeEndElement();
    return w.Close();
}

QByteArray WithTypedValues(const QByteArray& request)
{
    // Works on a copy and leaves the caller's request as it was. The search is for the bare start
    // tag, so elements such as ConditionFieldName are untouched, and a value that itself contains
    // the tag is not hit either, since the writer has escaped its angle brackets. A tag that
    // already has the attribute no longer matches, so a second pass changes nothing.
    QByteArray out = request;
    return out.replace("<Value>", "<Value xsi:type=\"xsd:string\">");
}

// Checks from the outside in: readable XML, envelope and body, fault, result element. The first
// check that fails sets the failure text and returns, leaving result null. Callers must look at
// both failure and hasException, since a refused request is a well-formed answer and leaves
// failure empty.
TFidelioAnswer ReadFidelioAnswer(const QByteArray& body, const TFidelioOperationNames& operation)
{
    TFidelioAnswer a;
    QString parseError;
    // The tree is kept in the answer because result points into it. Copies of the answer share the
    // tree, so their result pointers stay valid too.
    a.document = ParseXmlTree(body, &parseError);
    if (!a.document) {
        a.failure = QStringLiteral("unreadable answer (") + parseError + QLatin1Char(')');
        return a;
    }
    const TXmlNode* soapBody =
        a.document->name == QLatin1String("Envelope") ? a.document->child(QStringLiteral("Body")) : nullptr;
    if (!soapBody) {
        a.failure = QStringLiteral("the answer is no SOAP envelope");
        return a;
    }
    // Tested before the result element, because a fault comes in place of the operation's response
    // and would otherwise be reported as a missing result.
    if (const TXmlNode* fault = soapBody->child(QStringLiteral("Fault"))) {
        a.fault = true;
        a.failure = PlainValue(*fault, QStringLiteral("faultstring")).trimmed();
        // A non-empty failure is the sign of a failed call, so a fault with a missing or blank
        // faultstring still needs some text.
        if (a.failure.isEmpty())
            a.failure = QStringLiteral("SOAP fault");
        return a;
    }
    const TXmlNode* wrapper = soapBody->child(operation.responseWrapper);
    // A missing wrapper and a missing result inside it end in the same failure, whose text names
    // both expected elements as a path. This is also what shows up when the names in use do not
    // fit the service.
    a.result = wrapper ? wrapper->child(operation.responseResult) : nullptr;
    if (!a.result) {
        a.failure = QStringLiteral("the answer holds no ") + operation.responseWrapper + QLatin1Char('/') +
                    operation.responseResult;
        return a;
    }
    const QString exception = PlainValue(*a.result, QStringLiteral("HasException")).trimmed();
    // XML Schema allows both true and 1 for a true boolean. Anything else, including an absent
    // element, counts as no exception.
    a.hasException = exception == QLatin1String("true") || exception == QLatin1String("1");
    a.exceptionMessage = toCodePage(PlainValue(*a.result, QStringLiteral("ExceptionMessage")));
    return a;
}

TFidelioArr ReadReservationGuests(const TFidelioAnswer& answer, const TFidelioServiceNames& names)
{
    using R = TFidelioGuestRecord;
    TFidelioArr guests;
    const QList<const TXmlNode*> rows = Rows(answer, names.reservationRowItem);
    if (rows.isEmpty())
        return guests; // further rows are other reservations of the room: the first one stays
    // A reference into the answer's tree, used only during this call; the records returned hold
    // their own texts and dates.
    const TXmlNode& row = *rows.first();
    R main;
    main.firstName = Field(WrappedValue(row, QStringLiteral("GuestFirstname")), R::kName);
    main.lastName = Field(WrappedValue(row, QStringLiteral("GuestName")), R::kName);
    main.guestNum = Field(WrappedValue(row, QStringLiteral("GuestNum")), R::kField);
    main.room = Field(WrappedValue(row, QStringLiteral("RoomNum")), R::kField);
    main.profileId = Field(WrappedValue(row, QStringLiteral("ProfileID")), R::kField);
    main.arrival = DateOf(WrappedValue(row, QStringLiteral("GuestArrival")));
    main.departure = DateOf(WrappedValue(row, QStringLiteral("GuestDeparture")));
    // The main guest is always first in the list. The birthday stays invalid here, as the
    // reservation row is not read for one.
    guests.append(main);

    const TXmlNode* accompanying = row.child(QStringLiteral("AccompanyingGuest"));
    const QList<const TXmlNode*> entries =
        accompanying ? accompanying->childrenNamed(names.accompanyingGuestItem) : QList<const TXmlNode*>{};
    // Starts at 1 to skip the repeated main guest: three entries give two companions and a list of
    // three guests, while one entry or none leaves the main guest alone.
    for (qsizetype i = 1; i < entries.size(); ++i) {
        // Starting from a copy gives the companion the guest number, room and stay dates of the
        // reservation. Names and profile id are then overwritten even when the entry lacks them,
        // so a companion never keeps the main guest's identity.
        R companion = main;
        companion.firstName = Field(PlainValue(*entries[i], QStringLiteral("FirstName")), R::kName);
        companion.lastName = Field(PlainValue(*entries[i], QStringLiteral("ProfileName")), R::kName);
        companion.profileId = Field(PlainValue(*entries[i], QStringLiteral("ProfileID")), R::kField);
        guests.append(companion);
    }
    return guests;
}

QList<TFidelioProfileRow> ReadProfileRows(const TFidelioAnswer& answer, const TFidelioServiceNames& names)
{
    QList<TFidelioProfileRow> out;
    // Keeps the service's order and adds one record for each row, also when fields are missing:
    // texts are then empty and the date invalid. The three values fill TFidelioProfileRow by
    // position, so their order must follow its declaration. Names are cut to the same width as
    // those of the reservation guests, which keeps long names comparable.
    for (const TXmlNode* row : Rows(answer, names.profileRowItem))
        out.append({Field(WrappedValue(*row, QStringLiteral("GuestFirstname")), TFidelioGuestRecord::kName),
                    Field(WrappedValue(*row, QStringLiteral("GuestName")), TFidelioGuestRecord::kName),
                    DateOf(WrappedValue(*row, QStringLiteral("Birthday")))});
    return out;
}
