/*
 * Plays an Opera interface that exchanges XML elements between STX and ETX. TakeRequests cuts
 * whole messages from the buffer, Parse turns one into a name and attributes, and AnswerFor picks
 * the reply by that name. Replies go the other way: Element writes the XML and Frame adds the
 * control bytes. A posting inquiry is answered from guestsInRoom, a posting request from
 * m_postingStatus alone, without a guest lookup.
 */
#include "sim/operasimulator.h"

#include "base/clock.h"
#include "base/text8bit.h"
#include "engine/driverkit.h"

#include <QXmlStreamReader>

namespace {
constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';

QByteArray Stamp(const char* format)
{
    return TClock::now().toString(QString::fromLatin1(format)).toLatin1();
}
} // namespace

QByteArray TOperaSimMessage::attribute(const QByteArray& attributeName) const
{
    // The first match wins. A missing attribute and one with an empty value both come back empty,
    // so callers can't tell them apart.
    for (const auto& a : attributes)
        if (a.first == attributeName)
            return a.second;
    return {};
}

TOperaSimMessage TOperaSimulator::Parse(const QByteArray& message)
{
    QByteArray xml = message;
    // STX and ETX are not legal XML characters and would stop the reader, so they go first; a bare
    // message passes unchanged.
    xml.replace(kStx, "").replace(kEtx, "");
    QXmlStreamReader reader(fromCodePage(xml));
    TOperaSimMessage parsed;
    while (!reader.atEnd()) {
        // Skips an XML declaration, comments or white space before the element. On malformed input
        // readNext reports Invalid and atEnd turns true, which ends the loop with the name still
        // empty.
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        parsed.name = toCodePage(reader.name().toString());
        for (const QXmlStreamAttribute& a : reader.attributes())
            parsed.attributes.append({toCodePage(a.name().toString()), toCodePage(a.value().toString())});
        // The first start element holds all that is kept, so anything nested in it is not read.
        break;
    }
    return parsed;
}

QByteArray TOperaSimulator::Frame(const QByteArray& element)
{
    return kStx + element + kEtx;
}

QByteArray TOperaSimulator::Element(const QByteArray& name,
                                    const QList<QPair<QByteArray, QByteArray>>& attributes)
{
    QByteArray out = "<" + name;
    // Values are escaped here, so callers pass them raw; escaping them beforehand would do it
    // twice. Names are written as they are.
    for (const auto& a : attributes)
        out += " " + a.first + "=\"" + XmlEscaped(a.second) + "\"";
    return out + " />";
}

QList<TOperaSimMessage> TOperaSimulator::messages() const
{
    QList<TOperaSimMessage> parsed;
    for (const QByteArray& r : requests())
        parsed.append(Parse(r));
    return parsed;
}

QList<QByteArray> TOperaSimulator::TakeRequests(QByteArray& buffer)
{
    QList<QByteArray> frames;
    for (;;) {
        const qsizetype start = buffer.indexOf(kStx);
        if (start < 0) {
            buffer.clear(); // nothing framed can follow
            break;
        }
        // The search begins at the STX, so a stray ETX in front of it can't end the message.
        const qsizetype end = buffer.indexOf(kEtx, start);
        if (end < 0) {
            // Keeps the begun message for the next call, when the rest may have arrived.
            buffer.remove(0, start);
            break;
        }
        frames.append(buffer.mid(start, end - start + 1));
        buffer.remove(0, end + 1);
    }
    return frames;
}

QByteArray TOperaSimulator::KeepAlive() const
{
    return Frame(Element("LinkAlive", {{"Date", Stamp("yyMMdd")}, {"Time", Stamp("HHmmss")}}));
}

QByteArray TOperaSimulator::PostListFor(const QByteArray& room, const QByteArray& sequence) const
{
    QByteArray items;
    // One item for each guest, in the order of guestsInRoom; a room without guests would give a
    // list with no items, which AnswerFor avoids by refusing first.
    for (const TSimGuest& g : guestsInRoom(room)) {
        items += Element("PostListItem", {{"RoomNumber", g.room},
                                          {"ReservationId", g.resNo},
                                          {"LastName", g.lastName},
                                          {"FirstName", g.firstName},
                                          {"ProfileId", g.profileId},
                                          {"HotelId", g.hotelId},
                                          {"Reference1", g.reference1},
                                          {"Reference2", g.reference2},
                                          {"defref1", g.defref1}});
    }
    QByteArray list = Element("PostList", {{"InquiryInformation", room},
                                           {"SequenceNumber", sequence},
                                           {"Date", Stamp("yyMMdd")},
                                           {"Time", Stamp("HHmmss")}});
    list.chop(3); // " />": the list holds its items
    return Frame(list + ">" + items + "</PostList>");
}

QByteArray TOperaSimulator::AnswerFor(const QByteArray& request)
{
    const TOperaSimMessage m = Parse(request);
    // Sent back in the posting answers and the list so that the other side can pair them with its
    // request; empty if the request had none.
    const QByteArray sequence = m.attribute("SequenceNumber");
    if (m.name == "LinkDescription")
        return KeepAlive();
    if (m.name == "PostInquiry") {
        const QByteArray room = m.attribute("InquiryInformation");
        if (guestsInRoom(room).isEmpty())
            return Frame(Element("PostAnswer", {{"InquiryInformation", room},
                                                {"AnswerStatus", "NG"},
                                                {"ResponseText", "No guest in room"},
                                                {"SequenceNumber", sequence}}));
        return PostListFor(room, sequence);
    }
    if (m.name == "PostRequest")
        return Frame(Element("PostAnswer", {{"RoomNumber", m.attribute("RoomNumber")},
                                            {"ReservationId", m.attribute("ReservationId")},
                                            {"AnswerStatus", m_postingStatus},
                                            {"SequenceNumber", sequence},
                                            {"Date", Stamp("yyMMdd")},
                                            {"Time", Stamp("HHmmss")}}));
    // Other element names, and messages that Parse could not read, get an empty answer.
    return {};
}
