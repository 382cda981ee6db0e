/*
 * Plays a SOAP service over plain HTTP on the loopback address, answering from reservations held
 * in memory. accept() gives each connection a buffer in m_buffers, serve() cuts complete requests
 * out of it, target() names what is asked for, and answer() returns the description or goes on to
 * answerOperation(), which reads the conditions and calls the matching select or posting method.
 * Path, namespaces and several element names come from m_naming, for the answers and the
 * description alike. Faults, exceptions, silence and hostile replies can be switched on over this
 * normal course.
 */
#include "sim/fideliosimulator.h"

#include "drivers/fidelio/fidelioxml.h"

#include <QTcpSocket>
#include <QXmlStreamWriter>

namespace {

const QString kSoapNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString kXsiNs = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");
// The order is fixed: the code picks operations by the indexes 0, 1 and 2, and description() pairs
// them with its type lists by the same index.
const QStringList kOperations = {QStringLiteral("SelectReservation"), QStringLiteral("SelectProfile"),
                                 QStringLiteral("PostingCRM")};
// Tested only while the blank line after the head has not come, so it does not limit the size of a
// body.
constexpr int kHeadLimit = 16 * 1024;

// The length is that of the body in bytes, which the client needs because the connection stays
// open after an answer. A status other than 200 and 404 gets the reason of 500.
QByteArray HttpAnswer(int status, const QByteArray& body)
{
    const QByteArray reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Internal Server Error";
    return "HTTP/1.1 " + QByteArray::number(status) + " " + reason +
           "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

QByteArray Fault(const QByteArray& message)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" + kSoapNs.toUtf8() +
           "\"><soap:Body><soap:Fault><faultcode>soap:Server</faultcode><faultstring>" + message +
           "</faultstring></soap:Fault></soap:Body></soap:Envelope>";
}

// A lone quote both starts and ends with one; the size test leaves it as it is.
QByteArray Unquoted(const QByteArray& action)
{
    if (action.startsWith('"') && action.endsWith('"') && action.size() >= 2)
        return action.mid(1, action.size() - 2);
    return action;
}

// The opening tags alone are 600,000 bytes, and with their closing tags 1,400,000.
constexpr int kHostileDepth = 200000;
// 1 MiB and 64 KiB, that is 1,114,112 spaces, so the answer ends up past a limit of 1 MiB whatever
// the real document adds.
constexpr int kOversizedPadding = (1 << 20) + 64 * 1024;
constexpr int kEndlessPiece = 64 * 1024;
// 64 MiB. The cast comes before the shift, so the value is worked out in 64 bits.
constexpr qint64 kEndlessBytes = qint64(64) << 20;

// The real answer made hostile: nested past any reader's depth, or padded past any client's size limit
// with a comment after the document, which leaves the document itself as it was.
QByteArray HostileAnswer(TFidelioSimHostility how, const QByteArray& real)
{
    const QByteArray open = QByteArray("<a>").repeated(kHostileDepth);
    switch (how) {
    case TFidelioSimHostility::UnclosedNesting: return HttpAnswer(200, open);
    case TFidelioSimHostility::ClosedNesting:
        return HttpAnswer(200, open + QByteArray("</a>").repeated(kHostileDepth));
    case TFidelioSimHostility::Oversized: {
        // The real answer is taken apart and built anew, because the longer body needs a new
        // Content-Length. "HTTP/1.1 " is nine characters, so the three status digits start at
        // offset 9 and an error status is kept.
        const qsizetype headEnd = real.indexOf("\r\n\r\n");
        const int status = real.mid(9, 3).toInt();
        return HttpAnswer(status,
                          real.mid(headEnd + 4) + "<!--" + QByteArray(kOversizedPadding, ' ') + "-->");
    }
    // serve() deals with None and Endless itself, so neither comes here from there.
    default: return real;
    }
}

// Dates go out as midnight without a zone: 1 May 2024 gives "2024-05-01T00:00:00".
QString DateTime(const QDate& d)
{
    return d.toString(Qt::ISODate) + QStringLiteral("T00:00:00");
}

// A condition value as the service reads it: only a value typed as a string counts.
QString TypedValue(const TXmlNode* condition)
{
    // A missing condition, a missing Value and a wrong type all end as an empty text, so callers
    // can pass null. The type is compared as written, prefix included.
    const TXmlNode* value = condition ? condition->child(QStringLiteral("Value")) : nullptr;
    if (!value || value->attribute(QStringLiteral("xsi:type")) != QLatin1String("xsd:string"))
        return {};
    return value->text;
}

QString ConditionField(const TXmlNode* condition)
{
    const TXmlNode* f = condition ? condition->child(QStringLiteral("ConditionFieldName")) : nullptr;
    return f ? f->text : QString();
}

// Opens the envelope down to the result element in the constructor and leaves it open, so callers
// add the status first, then their rows, and finish with Close(). That gives the three operations
// the same frame.
class TAnswerWriter {
public:
    TAnswerWriter(const TFidelioSimNaming& n, const QString& operation) : xml(&bytes)
    {
        xml.writeStartDocument();
        // Declared ahead of the first element, so the envelope carries the prefix soap instead of
        // one the stream writer makes up.
        xml.writeNamespace(kSoapNs, QStringLiteral("soap"));
        xml.writeStartElement(kSoapNs, QStringLiteral("Envelope"));
        xml.writeStartElement(kSoapNs, QStringLiteral("Body"));
        xml.writeStartElement(operation + n.responseSuffix);
        // Has to follow the start of the answer element while its tag is still open. It puts the
        // namespace on that element, and the elements inside inherit it.
        xml.writeDefaultNamespace(n.targetNamespace);
        xml.writeStartElement(operation + n.resultSuffix);
    }
    void Status(const QByteArray& exception)
    {
        xml.writeTextElement(QStringLiteral("HasException"),
                             exception.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"));
        if (!exception.isEmpty())
            xml.writeTextElement(QStringLiteral("ExceptionMessage"), QString::fromUtf8(exception));
    }
    // Gives <RoomNum><Value>101</Value></RoomNum> for a field RoomNum and the value 101. Fields of
    // this form must not be written with writeTextElement() alone.
    void Wrapped(const QString& field, const QString& value)
    {
        xml.writeStartElement(field);
        xml.writeTextElement(QStringLiteral("Value"), value);
        xml.writeEndElement();
    }
    QByteArray Close()
    {
        // Ends all elements still open, among them the four from the constructor, so nothing can
        // be added to the document afterwards.
        xml.writeEndDocument();
        return bytes;
    }
    // Declared before xml, which writes into it: members are built in this order and destroyed in
    // reverse, so the target outlives the stream writer.
    QByteArray bytes;
    QXmlStreamWriter xml;
};

} // namespace

// The values go to the members by position. Several share a type, so a changed member order would
// still compile and swap names.
TFidelioSimNaming TFidelioSimNaming::Standard()
{
    return {QStringLiteral("http://tempuri.org/"),
            "/fidisvws20/Service.asmx",
            QStringLiteral("http://tempuri.org/"),
            QString(),
            QStringLiteral("request"),
            QStringLiteral("Response"),
            QStringLiteral("Result"),
            QStringLiteral("ReservationRow"),
            QStringLiteral("IsvWSReferencedProfile"),
            QStringLiteral("ProfileRow")};
}

// Differs from Standard() in all ten values, so a client that has the usual names built in instead
// of taking them from the description fails here. The third value also differs from the first by
// its '#', so an action cannot be made from the target namespace alone.
TFidelioSimNaming TFidelioSimNaming::Alternative()
{
    return {QStringLiteral("urn:roomgate-test:isv2"),
            "/isv2/Endpoint.asmx",
            QStringLiteral("urn:roomgate-test:isv2#"),
            QStringLiteral("Call"),
            QStringLiteral("req"),
            QStringLiteral("CallAnswer"),
            QStringLiteral("Outcome"),
            QStringLiteral("Row"),
            QStringLiteral("Companion"),
            QStringLiteral("Profile")};
}

TFidelioSimulator::TFidelioSimulator(TFidelioSimNaming naming, QObject* parent)
    : QObject(parent), m_naming(std::move(naming))
{
    connect(&m_server, &QTcpServer::newConnection, this, &TFidelioSimulator::accept);
}

TFidelioSimulator::~TFidelioSimulator()
{
    // abort() makes the disconnected handler remove the socket from m_buffers. keys() returns a
    // list of its own, so the loop is not disturbed by that.
    for (QTcpSocket* s : m_buffers.keys())
        s->abort();
}

// Reachable from this machine only. Port 0 lets the system choose a free one.
bool TFidelioSimulator::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

QByteArray TFidelioSimulator::location() const
{
    return "127.0.0.1:" + QByteArray::number(port()) + m_naming.path + "?wsdl";
}

// The dates are counted from the given day, so both stays include it whenever a test runs. The
// first guest of a reservation is its main guest, so the order of the profiles matters.
QList<TFidelioSimReservation> TFidelioSimulator::SampleReservations(const QDate& today)
{
    TFidelioSimReservation r101{
        "101",
        "5001",
        today.addDays(-2),
        today.addDays(3),
        {{"P1001", "John", "Smith", QDate(1980, 2, 3)}, {"P1002", "Anna", "Smith", QDate(1982, 7, 9)}}};
    TFidelioSimReservation r102{"102",
                                "5002",
                                today.addDays(-1),
                                today.addDays(1),
                                {{"P2001", "Mary", "Jones", QDate(1975, 11, 30)}}};
    return {r101, r102};
}

void TFidelioSimulator::accept()
{
    // One signal can stand for several waiting connections, so they are taken until none is left.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        // The handler runs inside a signal of the socket, so the socket is deleted later from the
        // event loop and not here.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

// Requests come one at a time from the gateway's client: a head with a Content-Length and a body.
void TFidelioSimulator::serve(QTcpSocket* socket)
{
    // A reference into the hash: it holds only as long as the entry does, and the disconnected
    // handler removes that entry.
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // One read can bring part of a request or more than one. The loop answers each complete one
    // and leaves the remainder in the buffer for the next readyRead.
    for (;;) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            // The abort can remove this buffer through the disconnected handler, so nothing may
            // touch it afterwards and the method returns at once.
            if (buffer.size() > kHeadLimit)
                socket->abort();
            return;
        }
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        TRequest request;
        // trimmed() takes off the CR that splitting at LF leaves. value() gives an empty text for
        // a missing part, so a broken start line ends as an unknown request and not as an access
        // outside the list.
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        request.method = start.value(0);
        request.target = start.value(1);
        qsizetype length = 0;
        for (const QByteArray& line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            // Header names are compared in lower case, as HTTP ignores their case. Values keep
            // theirs, and the action also keeps its quotes for the record of calls.
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // Without this header, or with a value that is not a number, the length is 0 and the
            // request has no body.
            if (name == "content-length")
                length = value.toLongLong();
            else if (name == "soapaction")
                request.soapAction = value;
            else if (name == "content-type")
                request.contentType = value;
        }
        // Nothing has been removed yet, so when more bytes arrive the head is simply read again.
        // The 4 is the blank line's \r\n\r\n.
        if (buffer.size() < headEnd + 4 + length)
            return;
        request.body = buffer.mid(headEnd + 4, length);
        // Emitted before the silent check, so a listener sees requests that get no answer too.
        emit requestReceived(buffer.left(headEnd), request.body);
        // Removed before the answer is made, which leaves the buffer at the start of the next
        // request.
        buffer.remove(0, headEnd + 4 + length);
        if (m_silent)
            continue; // the connection stays open and nothing ever comes back
        const TFidelioSimHostility how = m_hostile.value(target(request), TFidelioSimHostility::None);
        // Worked out even when a hostile reply takes its place, so calls and postings are recorded
        // just the same.
        const QByteArray reply = answer(request);
        if (how == TFidelioSimHostility::Endless) {
            // The answer stays unfinished, so another one on this connection would land inside it;
            // the loop ends here and answerSent is not emitted.
            streamEndlessly(socket);
            return;
        }
        const QByteArray sent = how == TFidelioSimHostility::None ? reply : HostileAnswer(how, reply);
        emit answerSent(sent);
        socket->write(sent);
    }
}

// The key is what target() returns, an operation's name or kDescription. None takes the entry out,
// which serve() reads as None again.
void TFidelioSimulator::setHostile(const QString& what, TFidelioSimHostility how)
{
    if (how == TFidelioSimHostility::None)
        m_hostile.remove(what);
    else
        m_hostile.insert(what, how);
}

// Far past any limit a client could have, yet bounded, so a client without one fills no more than this;
// then the connection stays open with the answer unfinished.
void TFidelioSimulator::streamEndlessly(QTcpSocket* socket)
{
    // Chunked, because a Content-Length would tell the client the size in advance and let it
    // refuse before reading.
    socket->write(
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nTransfer-Encoding: chunked\r\n\r\n");
    const QByteArray start = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" +
                             kSoapNs.toUtf8() + "\"><soap:Body>";
    // A chunk is its size in hexadecimal, a line end, the data and a line end. The opening of a
    // real envelope goes first, so the body begins like a normal answer.
    socket->write(QByteArray::number(start.size(), 16) + "\r\n" + start + "\r\n");
    const QByteArray filler(kEndlessPiece, ' ');
    // 65536 is 10000 in hexadecimal, so a chunk is 5 + 2 + 65536 + 2 = 65545 bytes. It is built
    // once and sent over and over.
    const QByteArray chunk = QByteArray::number(filler.size(), 16) + "\r\n" + filler + "\r\n";
    // Shared, because the lambda is copied into the connection below; the copy and the direct call
    // have to count on one total.
    auto queued = std::make_shared<qint64>(0);
    const auto more = [socket, queued, chunk] {
        // Adds chunks only while fewer than two are waiting, so a slow client does not make the
        // socket's buffer grow by the whole stream. The total ends at 1024 chunks, the first count
        // that reaches 64 MiB.
        while (socket->bytesToWrite() < 2 * chunk.size() && *queued < kEndlessBytes) {
            socket->write(chunk);
            *queued += chunk.size();
        }
    };
    // Restarts with each endless answer, so it tells about the latest one. The HTTP head and the
    // chunk framing are counted too.
    m_streamed = 0;
    // With the socket as context the connection goes away together with it. Each write that gets
    // out makes room for more, which keeps the stream running without a timer.
    connect(socket, &QTcpSocket::bytesWritten, socket, [this, more](qint64 written) {
        m_streamed += written;
        more();
    });
    more();
}

// Tells what a request asks for, for both answer() and the hostile lookup in serve(). An empty
// result means a wrong method or path as well as an unknown action.
QString TFidelioSimulator::target(const TRequest& request) const
{
    // Only the ending is looked at, in any case, so the description is given under any path.
    if (request.method == "GET" && request.target.toLower().endsWith("?wsdl"))
        return kDescription;
    if (request.method != "POST" || request.target != m_naming.path)
        return {};
    const QByteArray action = Unquoted(request.soapAction);
    // The action has to equal the base and the operation's name exactly; quotes around it are
    // optional.
    for (const QString& operation : kOperations)
        if (action == (m_naming.actionBase + operation).toUtf8())
            return operation;
    return {};
}

QByteArray TFidelioSimulator::answer(const TRequest& request)
{
    const QString what = target(request);
    if (what == kDescription) {
        // Counted even when the description is switched off and the answer is 404, so a test can
        // see that the client asked.
        ++m_descriptionRequests;
        return m_servesDescription ? HttpAnswer(200, description()) : HttpAnswer(404, {});
    }
    // target() is empty for a wrong path and for an unknown action alike. This test sorts out the
    // first as 404, and what is left below gets a SOAP fault.
    if (request.method != "POST" || request.target != m_naming.path)
        return HttpAnswer(404, {});
    if (what.isEmpty())
        return HttpAnswer(500, Fault("Server did not recognize the value of HTTP Header SOAPAction: " +
                                     Unquoted(request.soapAction) + "."));
    // Recorded before the body is read, so calls that end in a fault are listed too.
    m_calls.append({what, request.soapAction, request.contentType, request.body});
    return answerOperation(what, request);
}

QByteArray TFidelioSimulator::answerOperation(const QString& operation, const TRequest& request)
{
    // The pointers below lead into this tree, so doc has to be held until the answer is made.
    const std::shared_ptr<TXmlNode> doc = ParseXmlTree(request.body);
    const TXmlNode* body = doc ? doc->child(QStringLiteral("Body")) : nullptr;
    const TXmlNode* wrapper = body ? body->child(operation + m_naming.requestSuffix) : nullptr;
    // The parameter is found only under Body and the operation's own element in the target
    // namespace. A step that fails gives null and passes it on, so one test below catches a broken
    // document, a wrong name and a wrong namespace.
    const TXmlNode* parameter =
        wrapper && wrapper->ns == m_naming.targetNamespace ? wrapper->child(m_naming.parameter) : nullptr;
    if (!parameter)
        return HttpAnswer(500,
                          Fault("Server was unable to read request: no " +
                                (operation + m_naming.requestSuffix).toUtf8() + "/" +
                                m_naming.parameter.toUtf8() + " in " + m_naming.targetNamespace.toUtf8()));
    // Comes after the test of the request, so a request that cannot be read gets its own fault
    // even when another is set for the operation.
    if (m_faults.contains(operation))
        return HttpAnswer(500, Fault(m_faults.value(operation)));
    const TXmlNode* filters = parameter->child(QStringLiteral("Filters"));
    const TXmlNode* condition = filters ? filters->child(QStringLiteral("FldCondition")) : nullptr;
    // The room is the first condition, and the reservation state hangs below it as Link,
    // LinkedCondition and FldCondition. Both are needed.
    if (operation == kOperations[0]) {
        const TXmlNode* link = filters ? filters->child(QStringLiteral("Link")) : nullptr;
        const TXmlNode* linked = link ? link->child(QStringLiteral("LinkedCondition")) : nullptr;
        const TXmlNode* stateCondition = linked ? linked->child(QStringLiteral("FldCondition")) : nullptr;
        // A condition on another field counts as empty. An empty state equals neither "1" nor "0",
        // so such a request gets an answer without rows and not a fault.
        const QString room =
            ConditionField(condition) == QLatin1String("string_RoomNum") ? TypedValue(condition) : QString();
        const QString state = ConditionField(stateCondition) == QLatin1String("enum_ReservationState")
                                  ? TypedValue(stateCondition)
                                  : QString();
        return HttpAnswer(200, selectReservation(room, state));
    }
    if (operation == kOperations[1])
        return HttpAnswer(200, selectProfile(ConditionField(condition) == QLatin1String("string_ProfileID")
                                                 ? TypedValue(condition)
                                                 : QString()));
    // What remains is the posting. Its fields are flattened into name and value: a field without a
    // Value is kept as empty, and of two with the same name the last one stays. The type of
    // DataFields goes under xsi:type, next to the fields.
    QHash<QString, QByteArray> row;
    if (const TXmlNode* fields = parameter->child(QStringLiteral("DataFields"))) {
        row.insert(QStringLiteral("xsi:type"), fields->attribute(QStringLiteral("xsi:type")).toUtf8());
        for (const auto& f : fields->children) {
            const TXmlNode* v = f->child(QStringLiteral("Value"));
            row.insert(f->name, v ? v->text.toUtf8() : QByteArray());
        }
    }
    return HttpAnswer(200, posting(row));
}

QByteArray TFidelioSimulator::selectReservation(const QString& room, const QString& state)
{
    const QString op = kOperations[0];
    TAnswerWriter w(m_naming, op);
    w.Status(m_exceptions.value(op));
    // An answer with an exception ends after the status and has no Rows element, unlike a search
    // that finds nothing, which has an empty one.
    if (m_exceptions.contains(op))
        return w.Close();
    w.xml.writeStartElement(QStringLiteral("Rows"));
    // State "1" asks for reservations in house and "0" for the others. One without guests is
    // skipped, because the row takes its name and profile from the first guest.
    for (const TFidelioSimReservation& r : std::as_const(m_reservations)) {
        // Room numbers compare as the service's database does, ignoring case.
        if (r.guests.isEmpty() || room.compare(QString::fromUtf8(r.room), Qt::CaseInsensitive) != 0 ||
            state != QLatin1String(r.inHouse ? "1" : "0"))
            continue;
        const TFidelioSimProfile& main = r.guests.first();
        w.xml.writeStartElement(m_naming.reservationItem);
        w.Wrapped(QStringLiteral("GuestFirstname"), QString::fromUtf8(main.firstName));
        w.Wrapped(QStringLiteral("GuestName"), QString::fromUtf8(main.lastName));
        w.Wrapped(QStringLiteral("RoomNum"), QString::fromUtf8(r.room));
        // An invalid date has no text, so writing it would give a bare "T00:00:00"; the field is
        // left out instead.
        if (r.arrival.isValid())
            w.Wrapped(QStringLiteral("GuestArrival"), DateTime(r.arrival));
        if (r.departure.isValid())
            w.Wrapped(QStringLiteral("GuestDeparture"), DateTime(r.departure));
        w.Wrapped(QStringLiteral("GuestNum"), QString::fromUtf8(r.guestNum));
        // A plain text element without the inner Value, unlike its neighbours.
        w.xml.writeTextElement(QStringLiteral("ReservationState"), QStringLiteral("CheckedIn"));
        w.Wrapped(QStringLiteral("ProfileID"), QString::fromUtf8(main.profileId));
        w.xml.writeStartElement(QStringLiteral("AccompanyingGuest"));
        // The main guest is listed here as well, so a reservation of two people has two entries
        // and not one.
        for (const TFidelioSimProfile& g : r.guests) {
            w.xml.writeStartElement(m_naming.companionItem);
            w.xml.writeTextElement(QStringLiteral("ProfileID"), QString::fromUtf8(g.profileId));
            w.xml.writeTextElement(QStringLiteral("ProfileName"), QString::fromUtf8(g.lastName));
            w.xml.writeTextElement(QStringLiteral("FirstName"), QString::fromUtf8(g.firstName));
            w.xml.writeEndElement();
        }
        w.xml.writeEndElement();
        w.xml.writeEndElement();
    }
    w.xml.writeEndElement();
    return w.Close();
}

QByteArray TFidelioSimulator::selectProfile(const QString& profileId)
{
    const QString op = kOperations[1];
    TAnswerWriter w(m_naming, op);
    w.Status(m_exceptions.value(op));
    if (m_exceptions.contains(op))
        return w.Close();
    w.xml.writeStartElement(QStringLiteral("Rows"));
    // The search goes through all guests of all reservations, whatever their state, and a profile
    // that is in two reservations gives two rows. The id has to match exactly, in case too.
    for (const TFidelioSimReservation& r : std::as_const(m_reservations)) {
        for (const TFidelioSimProfile& g : r.guests) {
            if (QString::fromUtf8(g.profileId) != profileId)
                continue;
            w.xml.writeStartElement(m_naming.profileItem);
            w.Wrapped(QStringLiteral("ProfileID"), QString::fromUtf8(g.profileId));
            w.Wrapped(QStringLiteral("GuestFirstname"), QString::fromUtf8(g.firstName));
            w.Wrapped(QStringLiteral("GuestName"), QString::fromUtf8(g.lastName));
            w.xml.writeTextElement(QStringLiteral("ProfileType"), QStringLiteral("Individual"));
            // A guest without a known birthday has no such field, so a client has to cope with its
            // absence.
            if (g.birthday.isValid())
                w.Wrapped(QStringLiteral("Birthday"), DateTime(g.birthday));
            w.xml.writeEndElement();
        }
    }
    w.xml.writeEndElement();
    return w.Close();
}

// The row is kept only when no exception is set, so the recorded postings are those the client was
// told had succeeded. The answer is the status alone, without Rows.
QByteArray TFidelioSimulator::posting(const QHash<QString, QByteArray>& row)
{
    const QString op = kOperations[2];
    TAnswerWriter w(m_naming, op);
    w.Status(m_exceptions.value(op));
    if (!m_exceptions.contains(op))
        m_postings.append(row);
    return w.Close();
}

// Builds the WSDL from the same naming the answers use, so a client can learn the names from it.
// Each operation adds a piece to four texts, which are put together at the end in the order WSDL
// asks for: types, messages, port type and binding.
QByteArray TFidelioSimulator::description() const
{
    const TFidelioSimNaming& n = m_naming;
    QString types;
    QString messages;
    QString portOps;
    QString bindingOps;
    const QStringList requestTypes = {QStringLiteral("ReservationSelectRequest"),
                                      QStringLiteral("ProfileSelectRequest"),
                                      QStringLiteral("CrmPostingRequest")};
    const QStringList responseTypes = {QStringLiteral("ReservationSelectResponse"),
                                       QStringLiteral("ProfileSelectResponse"),
                                       QStringLiteral("IsvWSResponse")};
    for (int i = 0; i < kOperations.size(); ++i) {
        const QString& op = kOperations[i];
        // The request element is the operation and the suffix joined: SelectReservation with a
        // suffix Call is declared as SelectReservationCall. answerOperation() looks for the same
        // joined name.
        types +=
            QStringLiteral("<s:element name=\"%1%2\"><s:complexType><s:sequence><s:element minOccurs=\"0\" "
                           "name=\"%3\" type=\"tns:%4\"/></s:sequence></s:complexType></s:element>\n")
                .arg(op, n.requestSuffix, n.parameter, requestTypes[i]);
        // Declares the pair that TAnswerWriter opens: the answer element and, inside it, the
        // operation's name with the result suffix.
        types +=
            QStringLiteral("<s:element name=\"%1%2\"><s:complexType><s:sequence><s:element minOccurs=\"0\" "
                           "name=\"%1%3\" type=\"tns:%4\"/></s:sequence></s:complexType></s:element>\n")
                .arg(op, n.responseSuffix, n.resultSuffix, responseTypes[i]);
        // The names ending in SoapIn and SoapOut are what the port type below refers to, so both
        // places have to be changed together.
        messages += QStringLiteral("<wsdl:message name=\"%1SoapIn\"><wsdl:part name=\"parameters\" "
                                   "element=\"tns:%1%2\"/></wsdl:message>\n<wsdl:message name=\"%1SoapOut\">"
                                   "<wsdl:part name=\"parameters\" element=\"tns:%1%3\"/></wsdl:message>\n")
                        .arg(op, n.requestSuffix, n.responseSuffix);
        portOps += QStringLiteral("<wsdl:operation name=\"%1\"><wsdl:input message=\"tns:%1SoapIn\"/>"
                                  "<wsdl:output message=\"tns:%1SoapOut\"/></wsdl:operation>\n")
                       .arg(op);
        // The base stands in front of the operation here, which gives the very text target()
        // compares the SOAPAction header with.
        bindingOps +=
            QStringLiteral("<wsdl:operation name=\"%1\"><soap:operation soapAction=\"%2%1\" "
                           "style=\"document\"/><wsdl:input><soap:body use=\"literal\"/></wsdl:input>"
                           "<wsdl:output><soap:body use=\"literal\"/></wsdl:output></wsdl:operation>\n")
                .arg(op, n.actionBase);
    }
    // Only the three row names follow the naming; the type names are fixed. So a client has to
    // take an element's name from the declaration and cannot derive it from the type.
    const QString arrays =
        QStringLiteral(
            "<s:complexType name=\"IsvWSResponse\"><s:sequence><s:element name=\"HasException\" "
            "type=\"s:boolean\"/>"
            "<s:element minOccurs=\"0\" name=\"ExceptionMessage\" "
            "type=\"s:string\"/></s:sequence></s:complexType>\n"
            "<s:complexType name=\"IsvWSSelectResponse\"><s:complexContent><s:extension "
            "base=\"tns:IsvWSResponse\"/>"
            "</s:complexContent></s:complexType>\n"
            "<s:complexType name=\"ReservationSelectResponse\"><s:complexContent><s:extension "
            "base=\"tns:IsvWSSelectResponse\"><s:sequence><s:element minOccurs=\"0\" name=\"Rows\" "
            "type=\"tns:ArrayOfReservationRow\"/></s:sequence></s:extension></s:complexContent></"
            "s:complexType>\n"
            "<s:complexType name=\"ArrayOfReservationRow\"><s:sequence><s:element minOccurs=\"0\" "
            "maxOccurs=\"unbounded\" name=\"%1\" type=\"tns:ReservationRow\"/></s:sequence></s:complexType>\n"
            "<s:complexType name=\"ReservationRow\"><s:complexContent><s:extension base=\"tns:IsvWSFields\">"
            "<s:sequence><s:element minOccurs=\"0\" name=\"GuestFirstname\" type=\"tns:IsvWSString\"/>"
            "<s:element minOccurs=\"0\" name=\"AccompanyingGuest\" "
            "type=\"tns:ArrayOfIsvWSReferencedProfile\"/>"
            "</s:sequence></s:extension></s:complexContent></s:complexType>\n"
            "<s:complexType name=\"ArrayOfIsvWSReferencedProfile\"><s:sequence><s:element minOccurs=\"0\" "
            "maxOccurs=\"unbounded\" name=\"%2\" type=\"tns:IsvWSReferencedProfile\"/></s:sequence>"
            "</s:complexType>\n"
            "<s:complexType name=\"ProfileSelectResponse\"><s:complexContent><s:extension "
            "base=\"tns:IsvWSSelectResponse\"><s:sequence><s:element minOccurs=\"0\" name=\"Rows\" "
            "type=\"tns:ArrayOfProfileRow\"/></s:sequence></s:extension></s:complexContent></s:complexType>\n"
            "<s:complexType name=\"ArrayOfProfileRow\"><s:sequence><s:element minOccurs=\"0\" "
            "maxOccurs=\"unbounded\" name=\"%3\" type=\"tns:ProfileRow\"/></s:sequence></s:complexType>\n")
            .arg(n.reservationItem, n.companionItem, n.profileItem);
    // Holds the port in use, so the description is of value only while the server listens. The
    // port is put in first and is digits only, so the second arg() finds just its own %2.
    const QString address =
        QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(QString::fromUtf8(n.path));
    // All seven texts go in with one arg() call, which replaces the markers in a single pass. With
    // chained calls a percent sign followed by a digit in an inserted text would be taken for a
    // marker.
    const QString wsdl =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<wsdl:definitions xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" "
            "xmlns:soap12=\"http://schemas.xmlsoap.org/wsdl/soap12/\" "
            "xmlns:s=\"http://www.w3.org/2001/XMLSchema\" xmlns:tns=\"%1\" "
            "xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" targetNamespace=\"%1\">\n"
            "<wsdl:types><s:schema elementFormDefault=\"qualified\" targetNamespace=\"%1\">\n%2%3"
            "</s:schema></wsdl:types>\n%4"
            "<wsdl:portType name=\"Service1Soap\">\n%5</wsdl:portType>\n"
            "<wsdl:binding name=\"Service1Soap\" type=\"tns:Service1Soap\"><soap:binding "
            "transport=\"http://schemas.xmlsoap.org/soap/http\"/>\n%6</wsdl:binding>\n"
            "<wsdl:service name=\"Service1\"><wsdl:port name=\"Service1Soap\" binding=\"tns:Service1Soap\">"
            "<soap:address location=\"%7\"/></wsdl:port></wsdl:service>\n</wsdl:definitions>\n")
            .arg(n.targetNamespace, types, arrays, messages, portOps, bindingOps, address);
    return wsdl.toUtf8();
}
