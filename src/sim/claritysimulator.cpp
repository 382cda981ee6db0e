/*
 * Answers web requests of a hotel gateway from the guests held by the base class. AnswerFor()
 * picks the service from the XML query item and passes on to RoomAnswer(), which describes a
 * room's occupancy, or to PostingAnswer(), which judges a charge and records it in m_postings.
 * Both build their documents by nesting Element() calls. Problems inside a known path are told in
 * the document with status 200; only a wrong path gives 404.
 */
#include "sim/claritysimulator.h"

#include <QDate>
#include <QUrlQuery>
#include <QXmlStreamReader>

namespace {
QByteArray Escaped(const QByteArray& text)
{
    return QString::fromUtf8(text).toHtmlEscaped().toUtf8();
}

// Inserts the text as it stands, because it is also given nested elements; plain text has to go
// through Escaped() first.
QByteArray Element(const char* name, const QByteArray& text)
{
    return "<" + QByteArray(name) + ">" + text + "</" + QByteArray(name) + ">";
}

QByteArray Document(const QByteArray& content)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>)" + Element("PHMXML", content);
}

// Takes the date from the first eight characters, so "20240105" with a time behind it gives 5
// January 2024. Other text gives an invalid date.
QDate Day(const QByteArray& stamp)
{
    return QDate::fromString(QString::fromLatin1(stamp.left(8)), "yyyyMMdd");
}

// The texts of the elements of a small document, by element name (the last one wins).
QHash<QByteArray, QByteArray> ElementTexts(const QByteArray& document)
{
    QHash<QByteArray, QByteArray> texts;
    QXmlStreamReader reader(document);
    QByteArray name;
    // atEnd() also turns true on a parse error, so a broken document ends the loop with the texts
    // read up to there.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            name = reader.name().toUtf8();
            texts.insert(name, {});
        } else if (reader.isCharacters()) {
            texts[name] += reader.text().toUtf8();
        }
    }
    return texts;
}
} // namespace

int TClaritySimulator::bookedCount() const
{
    int n = 0;
    for (const TPosting& p : m_postings)
        n += p.booked ? 1 : 0;
    return n;
}

TSimHttpAnswer TClaritySimulator::AnswerFor(const THttpRequest& request)
{
    const QUrlQuery query(QString::fromUtf8(request.query));
    const QString service = query.queryItemValue(QStringLiteral("XML"), QUrl::FullyDecoded);
    if (request.path.compare("/scripts/mgwms32.dll", Qt::CaseInsensitive) != 0)
        return {404, HtmlErrorPage()};
    if (service == QLatin1String("ROOMS") && request.isGet)
        return {200, RoomAnswer(query.queryItemValue(QStringLiteral("ROOM"), QUrl::FullyDecoded).toUtf8())};
    // The service name has to match in case and the method has to fit; otherwise the request falls
    // through to the error document below.
    if (service == QLatin1String("POSTMAPPEDCHARGE") && request.method == "POST")
        return {200, PostingAnswer(request.body)};
    return {200, Document(Element("Error", "Unknown service"))};
}

QByteArray TClaritySimulator::RoomAnswer(const QByteArray& room) const
{
    // The reservation's number, dates and credit come from the first guest, and the others add
    // only their names.
    const QList<TSimGuest> inRoom = guestsInRoom(room);
    if (inRoom.isEmpty())
        return Document(Element("Error", "Room " + Escaped(room) + " not found"));
    const TSimGuest& first = inRoom.first();
    QByteArray guests;
    for (int i = 0; i < inRoom.size(); ++i) {
        const TSimGuest& g = inRoom.at(i);
        guests += Element("Guest", Element("GuestNumber", QByteArray::number(i + 1)) +
                                       Element("Title", Escaped(g.salutation)) +
                                       Element("FirstName", Escaped(g.firstName)) +
                                       Element("Surname", Escaped(g.lastName)));
    }
    // Nights are the days between the two dates: 20240105 to 20240108 gives 3.
    const QDate arrival = Day(first.arrival);
    const QDate departure = Day(first.departure);
    const QByteArray reservation =
        Element("Reference", Escaped(first.resNo)) + Element("ArrivalDate", first.arrival.left(8)) +
        Element("Nights", QByteArray::number(arrival.daysTo(departure))) +
        Element("DepartureDate", first.departure.left(8)) +
        Element("CreditRemaining", QByteArray::number(first.creditLimit - first.balance, 'f', 2)) +
        Element("Guests", guests);
    return Document(Element("Room", Element("Number", Escaped(room)) + Element("RoomTypeCode", "DBL") +
                                        Element("RoomTypeDescription", "Double room") +
                                        Element("RoomStatus", "Occupied") +
                                        Element("Reservation", reservation)));
}

// An empty reference matches nobody, even a guest whose reservation number is empty too.
bool TClaritySimulator::InHouse(const QByteArray& reference) const
{
    for (const TSimGuest& g : guests())
        if (!reference.isEmpty() && g.resNo == reference)
            return true;
    return false;
}

QByteArray TClaritySimulator::PostingAnswer(const QByteArray& document)
{
    const QHash<QByteArray, QByteArray> t = ElementTexts(document);
    // Filled by position, so the order has to follow the members of TPosting. An element that is
    // not in the document gives an empty text.
    TPosting p{t.value("Username"), t.value("Password"), t.value("Reference"), t.value("Category"),
               t.value("Amount"),   t.value("Comment"),  t.value("Covers"),    t.value("Guestnumber")};
    const bool authorised = p.username == m_user && p.password == m_password;
    // A preset status decides alone: SUCCESS books whatever the credentials and reference are, and
    // another text books nothing. Without one, both checks have to pass.
    p.booked = m_postingStatus.isEmpty() ? authorised && InHouse(p.reference) : m_postingStatus == "SUCCESS";
    // Refused postings are recorded as well; bookedCount() tells them apart by the flag.
    m_postings.append(p);
    const QByteArray status =
        !m_postingStatus.isEmpty() ? m_postingStatus : QByteArray(p.booked ? "SUCCESS" : "UNSUCCESSFUL");
    const QByteArray message = !authorised ? "Authentication failed"
                               : p.booked  ? "Charge posted"
                                           : "Reservation not in house";
    return Document(
        Element("PostMappedChargeResult", Element("Status", status) + Element("Message", message)));
}
