/*
 * Plays a Protel interface that speaks an HTTP-like protocol. TakeRequests uses the announced body
 * length to cut whole requests from the buffer, Parse splits one into operation, headers and body,
 * and AnswerFor acts on the operation. Each reply repeats the request's Transaction header and
 * carries a Success number, where 0 means done and 1 means an error with its text in the body.
 * Closing an invoice depends on m_postingError alone; the invoice itself is not examined.
 */
#include "sim/protelsimulator.h"

#include "engine/driverkit.h"

namespace {
const QByteArray kHeaderEnd = QByteArrayLiteral("\r\n\r\n");

QByteArray Unescape(const QByteArray& value)
{
    QByteArray out = value;
    // The ampersand must come last: "&amp;lt;" stands for the text "&lt;", and replacing "&amp;"
    // first would turn it into "<".
    return out.replace("&lt;", "<")
        .replace("&gt;", ">")
        .replace("&quot;", "\"")
        .replace("&apos;", "'")
        .replace("&amp;", "&");
}

// Length announced by a header block, or -1 when it has none.
qsizetype ContentLength(const QByteArray& headerBlock)
{
    // Splitting at '\n' leaves a '\r' on each line, which the trimming below removes.
    for (const QByteArray& line : headerBlock.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // A value that is not a number gives 0, which the caller treats like a request without a
        // body.
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            return line.mid(colon + 1).trimmed().toLongLong();
    }
    return -1;
}
} // namespace

QByteArray TProtelSimRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.toLower() == name.toLower())
            return h.second;
    return {};
}

QByteArray TProtelSimRequest::element(const QByteArray& name) const
{
    // Matches the bare tag with exact case, so an element written with attributes is not found.
    const QByteArray open = "<" + name + ">";
    const qsizetype start = body.indexOf(open);
    if (start < 0)
        return {};
    const qsizetype end = body.indexOf("</" + name + ">", start);
    if (end < 0)
        return {};
    return Unescape(body.mid(start + open.size(), end - start - open.size()));
}

TProtelSimRequest TProtelSimulator::Parse(const QByteArray& request)
{
    TProtelSimRequest parsed;
    const qsizetype headerEnd = request.indexOf(kHeaderEnd);
    // Without a blank line the whole input counts as headers and the body stays empty.
    const QByteArray headerBlock = headerEnd < 0 ? request : request.left(headerEnd);
    parsed.body = headerEnd < 0 ? QByteArray() : request.mid(headerEnd + kHeaderEnd.size());
    const QList<QByteArray> lines = headerBlock.split('\n');
    // value() gives an empty array where an index is missing, so an empty or one-word request line
    // leaves the operation empty instead of failing. From "POST CloseInvoice HTTP/1.1" the second
    // word is taken.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    parsed.operation = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            parsed.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    return parsed;
}

QByteArray TProtelSimulator::Answer(const QByteArray& transaction, int success, const QByteArray& body)
{
    QByteArray out = "HTTP/1.1 200 OK\r\nTransaction: " + transaction +
                     "\r\nSuccess: " + QByteArray::number(success) + "\r\n";
    // The length counts bytes, not characters. An empty body gets no length line, and the reply
    // ends at the blank line.
    if (!body.isEmpty())
        out += "Content-length: " + QByteArray::number(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

QByteArray TProtelSimulator::ReservationXml(const TSimGuest& g)
{
    auto el = [](const char* name, const QByteArray& value) {
        return "<" + QByteArray(name) + ">" + XmlEscaped(value) + "</" + QByteArray(name) + ">";
    };
    // Blocked, MPEHotel, Profile and RoomRate are the same for every guest; the rest comes from
    // the guest. Amounts have two decimals, so 12.5 is sent as "12.50".
    return "<Reservation>" + el("ResNo", g.resNo) + el("Blocked", "0") + el("Room", g.room) +
           el("MPEHotel", "1") + el("Profile", "1") + el("Salutation", g.salutation) +
           el("FirstName", g.firstName) + el("LastName", g.lastName) + el("Arrival", g.arrival) +
           el("Departure", g.departure) + el("RoomRate", "BAR") +
           el("Balance", QByteArray::number(g.balance, 'f', 2)) +
           el("CreditLimit", QByteArray::number(g.creditLimit, 'f', 2)) + "</Reservation>";
}

QList<TProtelSimRequest> TProtelSimulator::parsedRequests() const
{
    QList<TProtelSimRequest> parsed;
    for (const QByteArray& r : requests())
        parsed.append(Parse(r));
    return parsed;
}

QList<QByteArray> TProtelSimulator::TakeRequests(QByteArray& buffer)
{
    QList<QByteArray> taken;
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf(kHeaderEnd);
        if (headerEnd < 0)
            break;
        // Turns the -1 of a missing length into 0, and a negative length too, so total covers at
        // least the blank line and the loop always moves forward.
        const qsizetype length = qMax<qsizetype>(0, ContentLength(buffer.left(headerEnd)));
        // With the blank line at index 80 and a length of 20, the request takes 80 + 4 + 20 = 104
        // bytes.
        const qsizetype total = headerEnd + kHeaderEnd.size() + length;
        // The buffer is left untouched until the whole body is there; bytes past total belong to
        // the next request.
        if (buffer.size() < total)
            break;
        taken.append(buffer.left(total));
        buffer.remove(0, total);
    }
    return taken;
}

QByteArray TProtelSimulator::AnswerFor(const QByteArray& request)
{
    const TProtelSimRequest r = Parse(request);
    const QByteArray transaction = r.header("Transaction");
    if (r.operation == "FindReservationByRoom") {
        const QByteArray room = r.element("Room");
        const QList<TSimGuest> found = guestsInRoom(room);
        if (found.isEmpty())
            return Answer(transaction, 1,
                          "<Body><Errortext>No reservation in room " + XmlEscaped(room) +
                              "</Errortext></Body>");
        QByteArray body = "<Body>";
        for (const TSimGuest& g : found)
            body += ReservationXml(g);
        return Answer(transaction, 0, body + "</Body>");
    }
    if (r.operation == "CloseInvoice") {
        if (!m_postingError.isEmpty())
            return Answer(transaction, 1,
                          "<Body><Errortext>" + XmlEscaped(m_postingError) + "</Errortext></Body>");
        return Answer(transaction, 0, {});
    }
    return Answer(transaction, 1, "<Body><Errortext>Unknown operation</Errortext></Body>");
}
