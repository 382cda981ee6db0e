/*
 * Talks to a Protel PMS with HTTP-style POST requests whose bodies are XML. Verify and Post send
 * one request each and keep its sequence number in m_transaction; the outcome is reported later,
 * when LinkDataArrived evaluates the answer buffer according to the kind of request pending. An
 * answer has to be complete and must not name another transaction before it finishes the request.
 * A verify then picks a guest from the reservations received and leaves the reservation number in
 * the entry, from where a later posting takes it.
 */
#include "drivers/protel/proteldriver.h"

#include "base/clock.h"
#include "base/text8bit.h"
#include "base/textroutines.h"
#include "base/xmlreader.h"
#include "engine/driverkit.h"
#include "engine/pmsengine.h"
#include "engine/pmslink.h"

#include <stdexcept>

namespace {
const QByteArray kHeaderEnd = QByteArrayLiteral("\r\n\r\n");
const QByteArray kBodyEnd = QByteArrayLiteral("</Body>");

// The length counts bytes, so the body must already be in its final encoding when it is passed in.
// The empty line ends the header block, just as kHeaderEnd marks it in answers.
QByteArray Request(const char* operation, qint32 sequence, qint32 outlet, const QByteArray& body)
{
    return QByteArray("POST ") + operation + " HTTP/1.1\r\n" +
           "Transaction: " + QByteArray::number(sequence) + "\r\n" + "Outlet: " + QByteArray::number(outlet) +
           "\r\n" + "Content-length: " + QByteArray::number(body.size()) + "\r\n" + "\r\n" + body;
}

// The content goes in unchanged so that elements can be nested; free text has to pass through
// XmlEscaped first, or a "<" or "&" in it would break the XML.
QByteArray El(const char* name, const QByteArray& escapedContent)
{
    return QByteArray("<") + name + ">" + escapedContent + "</" + name + ">";
}

// The announced body length, or -1 when the header block has none.
qsizetype ContentLength(const QList<QByteArray>& headerLines)
{
    for (const QByteArray& line : headerLines) {
        const qsizetype colon = line.indexOf(':');
        // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes from the value.
        // The name matches in any case.
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length") {
            bool ok = false;
            const qsizetype n = line.mid(colon + 1).trimmed().toLongLong(&ok);
            // The first Content-length line decides. A value that is negative or no number counts
            // as not announced, so callers fall back on the body's end tag.
            return ok && n >= 0 ? n : -1;
        }
    }
    return -1;
}

// How much of what follows an answer's header block is its body: the announced length when it is all
// there, else up to "</Body>" when a body starts there; nothing when the next answer follows at once.
qsizetype BodyLength(const QByteArray& rest, qsizetype announced, qsizetype bodyEnd)
{
    // With 100 announced and 120 bytes there, the body is 100 bytes and the other 20 belong to
    // what follows. With only 40 there and "</Body>" at 33, the code below gives 33 + 7 = 40.
    if (announced >= 0 && rest.size() >= announced)
        return announced;
    qsizetype first = 0;
    // The cast matters where char is signed: bytes from 128 up would be negative and be skipped as
    // blanks.
    while (first < rest.size() && static_cast<unsigned char>(rest.at(first)) <= ' ')
        ++first;
    const bool startsBody = first < rest.size() && rest.at(first) == '<';
    // When the text doesn't start with '<', a "</Body>" further on belongs to a later answer, so
    // it must not be counted here.
    return startsBody && bodyEnd >= 0 ? bodyEnd + kBodyEnd.size() : 0;
}

// The width counts QString characters before encoding, so the UTF-8 result can be longer in bytes:
// 20 letters "é" give 40 bytes.
QByteArray Cut(const QString& value, int width)
{
    return value.left(width).toUtf8();
}

QDateTime ReadDate(const QString& value)
{
    try {
        return ParseDateByPattern(toCodePage(value), "YYYYMMDDHHNN");
    } catch (const std::exception&) {
        return {}; // a date the PMS wrote wrongly is left empty rather than ending the answer
    }
}

// Each call replaces the field's value, so the last content for a field wins. Text that doesn't
// parse as a number gives 0, and for Blocked therefore false. Names are stored in upper case.
void StoreField(TProtelReservation& r, const QString& field, const QString& v)
{
    if (field == QLatin1String("ResNo"))
        r.ResNo = Cut(v, TProtelReservation::kResNo);
    else if (field == QLatin1String("Blocked"))
        r.Blocked = v.trimmed().toInt() != 0;
    else if (field == QLatin1String("Room"))
        r.Room = Cut(v, TProtelReservation::kRoom);
    else if (field == QLatin1String("MPEHotel"))
        r.MPEHotel = v.trimmed().toInt();
    else if (field == QLatin1String("Profile"))
        r.Profile = v.trimmed().toInt();
    else if (field == QLatin1String("Salutation"))
        r.Salutation = Cut(v, TProtelReservation::kSalutation);
    else if (field == QLatin1String("FirstName"))
        r.FirstName = Cut(v.toUpper(), TProtelReservation::kName);
    else if (field == QLatin1String("LastName"))
        r.LastName = Cut(v.toUpper(), TProtelReservation::kName);
    else if (field == QLatin1String("Arrival"))
        r.Arrival = ReadDate(v);
    else if (field == QLatin1String("Departure"))
        r.Departure = ReadDate(v);
    else if (field == QLatin1String("RoomRate"))
        r.RoomRate = Cut(v, TProtelReservation::kRoomRate);
    else if (field == QLatin1String("Balance"))
        r.Balance = v.trimmed().toDouble();
    else if (field == QLatin1String("CreditLimit"))
        r.CreditLimit = v.trimmed().toDouble();
}

// Must list the same names as StoreField, in the same case: ReadReservations drops the content of
// an element that isn't listed here before StoreField sees it.
bool IsReservationField(const QString& name)
{
    static const QStringList fields = {"ResNo",      "Blocked",   "Room",       "MPEHotel", "Profile",
                                       "Salutation", "FirstName", "LastName",   "Arrival",  "Departure",
                                       "RoomRate",   "Balance",   "CreditLimit"};
    return fields.contains(name);
}
} // namespace

// ---------------------------------------------------------------- requests

QByteArray TProtelDriver::BuildFindReservation(const QByteArray& room, qint32 sequence, qint32 outlet)
{
    return Request("FindReservationByRoom", sequence, outlet, El("Body", El("Room", XmlEscaped(room))));
}

// The invoice balances itself: a revenue item and a payment item carry the same amount, and the
// payment item names the reservation that is charged.
QByteArray TProtelDriver::BuildCloseInvoice(const TProtelPosting& p)
{
    const QByteArray amount = AmountText(p.Amount);
    const QByteArray revenue =
        El("Item", El("TotalAmount", amount) + El("Type", "Revenue") + El("Text", XmlEscaped(p.Description)) +
                       El("Productgroup", QByteArray::number(p.ProductGroup)) +
                       El("TaxClassification", QByteArray::number(p.TaxClass)));
    const QByteArray payment =
        El("Item", El("TotalAmount", amount) + El("Type", "Payment") + El("ResNo", XmlEscaped(p.ResNo)));
    const QByteArray body =
        El("Body", El("Creation", p.Creation.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1()) +
                       El("Outlet", QByteArray::number(p.Outlet)) + El("User", QByteArray::number(p.User)) +
                       revenue + payment);
    return Request("CloseInvoice", p.Sequence, p.Outlet, body);
}

// ---------------------------------------------------------------- answers

QByteArray TProtelAnswer::ErrorText() const
{
    static const QByteArray open = QByteArrayLiteral("<Errortext>");
    const qsizetype start = body.indexOf(open);
    if (start < 0)
        return {};
    const qsizetype end = body.indexOf("</Errortext>", start);
    if (end < 0)
        return {};
    return body.mid(start + open.size(), end - start - open.size());
}

// Reads the answer at the front of the buffer without changing the buffer. When the header block
// hasn't ended, the whole text is searched for header lines, and body, completeness and length
// stay as a new TProtelAnswer has them.
TProtelAnswer TProtelDriver::ReadAnswer(const QByteArray& buffer)
{
    TProtelAnswer a;
    const qsizetype headerEnd = buffer.indexOf(kHeaderEnd);
    const QList<QByteArray> lines = (headerEnd < 0 ? buffer : buffer.left(headerEnd)).split('\n');
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "transaction")
            a.transaction = line.mid(colon + 1).trimmed();
        if (!line.contains("Success"))
            continue;
        // Only the value 0 means success: "Success: 0" sets true, "Success: 1" or a line without a
        // colon sets false. If several lines contain the word, the last one decides.
        a.success = colon >= 0 && line.mid(colon + 1).trimmed() == "0";
    }
    if (headerEnd < 0)
        return a;
    const qsizetype bodyStart = headerEnd + kHeaderEnd.size();
    // This is everything after the header block, so it may run on into a following answer;
    // a.length marks where this one ends.
    a.body = buffer.mid(bodyStart);
    const qsizetype bodyEnd = a.body.indexOf(kBodyEnd);
    const qsizetype length = ContentLength(lines);
    // With a length announced, either that many bytes or the end tag completes the answer. Without
    // one, a header block with no "<Body" after it is complete as it stands, while an opened body
    // needs its end tag.
    if (length >= 0)
        a.complete = a.body.size() >= length || bodyEnd >= 0;
    else
        a.complete = !a.body.contains("<Body") || bodyEnd >= 0;
    // Measured from the start of the buffer: a header block ending at 60 and a body of 100 bytes
    // give 160, the position at which the next answer starts.
    a.length = bodyStart + BodyLength(a.body, length, bodyEnd);
    return a;
}

// Each reservation is cut out and parsed with its own reader, so fields can't carry over from one
// to the next. One without an end tag is read up to the end of the body.
TProtelSearchResArr TProtelDriver::ReadReservations(const QByteArray& body)
{
    static const QByteArray open = QByteArrayLiteral("<Reservation>");
    static const QByteArray close = QByteArrayLiteral("</Reservation>");
    TProtelSearchResArr found;
    for (qsizetype at = body.indexOf(open); at >= 0; at = body.indexOf(open, at + open.size())) {
        const qsizetype end = body.indexOf(close, at);
        const QByteArray chunk = end < 0 ? body.mid(at) : body.mid(at, end + close.size() - at);
        TXmlPullReader reader;
        // The bytes are decoded from the code page here and Cut encodes them as UTF-8, so the text
        // fields of a reservation are UTF-8 while the guest entry holds code page text.
        reader.Load(fromCodePage(chunk));
        TProtelReservation r;
        QString field;
        while (reader.Scan()) {
            // Content belongs to the field element it sits in; other elements' content is ignored.
            switch (reader.CurPartType()) {
            case TXmlPart::StartTag:
                field = IsReservationField(reader.CurName()) ? reader.CurName() : QString();
                break;
            case TXmlPart::Content:
                if (!field.isEmpty())
                    StoreField(r, field, reader.CurContent());
                break;
            // An end tag lands here. Clearing the field keeps the blanks or line breaks between
            // two elements from overwriting the value just read.
            default: field.clear(); break;
            }
        }
        found.append(r);
    }
    return found;
}

// ---------------------------------------------------------------- requests

bool TProtelDriver::LinkUp()
{
    return engine().link().State() == TConnEnumState::connected;
}

// Only starts the check: without a link it fails at once, otherwise the result comes through
// LinkDataArrived.
void TProtelDriver::Verify(TTempDBEntry& entry)
{
    if (!LinkUp()) {
        engine().FinishPendingVerify(false, ResultText::NotConnected);
        return;
    }
    // Kept before sending, because the Transaction header of the answer is compared with it.
    m_transaction = engine().FSequence();
    engine().link().Send(BuildFindReservation(entry.Room, m_transaction, settings().outlet));
}

void TProtelDriver::Post(TTempDBEntry& entry, const QByteArray& description, TAmount amount)
{
    if (!LinkUp()) {
        engine().FinishPendingPayment(false, ResultText::ServerDisconnected, amount);
        return;
    }
    TProtelPosting p;
    p.Sequence = engine().FSequence();
    p.Outlet = settings().outlet;
    p.User = settings().user;
    p.Amount = amount;
    p.TaxClass = settings().taxClass;
    p.ProductGroup = settings().productGroup;
    p.Description = description;
    // A successful verify has written this number into the entry, see ReportReservations.
    p.ResNo = entry.ResNo;
    p.Creation = TClock::now();
    m_transaction = p.Sequence;
    engine().link().Send(BuildCloseInvoice(p));
}

// The loop ends because each answer set aside takes at least its header block or its "</Body>" off
// the front of the buffer.
void TProtelDriver::LinkDataArrived()
{
    // An answer to another request is set aside; what follows it may still be this request's.
    while (!engine().Answer().isEmpty() && EvaluateAnswer() == TEvaluation::SetAside) {
    }
}

TProtelDriver::TEvaluation TProtelDriver::EvaluateAnswer()
{
    if (engine().pendingKind() == TPendingKind::Verify)
        return EvaluateVerifyAnswer();
    if (engine().pendingKind() == TPendingKind::Payment)
        return EvaluatePaymentAnswer();
    // With neither kind pending, the text stays in the buffer and the loop in LinkDataArrived
    // stops.
    return TEvaluation::Waiting;
}

// An answer whose Transaction header names another number than the request in progress carried
// answers another request (one that timed out, or one the PMS mixed up): it is taken out of the buffer
// and logged, and the request keeps waiting for its own. An answer without the header is taken as it is.
bool TProtelDriver::SetAsideIfForAnotherRequest(const TProtelAnswer& answer, qsizetype length)
{
    bool isNumber = false;
    const qint64 number = answer.transaction.toLongLong(&isNumber);
    // The comparison is numeric, so "007" matches request 7. A header that isn't a number can't
    // match and is treated as another request's.
    if (answer.transaction.isEmpty() || (isNumber && number == m_transaction))
        return false;
    engine().Log("Protel answer ignored: it carries Transaction " + answer.transaction +
                 ", the request waiting is Transaction " + QByteArray::number(m_transaction));
    engine().ReplaceAnswer(engine().Answer().mid(length));
    return true;
}

// Waits for "</Body>" whatever length was announced, unlike the payment side, which also accepts
// the announced length or a bare header block.
TProtelDriver::TEvaluation TProtelDriver::EvaluateVerifyAnswer()
{
    const qsizetype bodyEnd = m_bodyEnd.In(engine());
    if (bodyEnd < 0)
        return TEvaluation::Waiting;
    const TProtelAnswer answer = ReadAnswer(engine().Answer());
    // Without a header block the whole text up to "</Body>" is the answer.
    if (SetAsideIfForAnotherRequest(answer, answer.complete ? answer.length : bodyEnd + kBodyEnd.size()))
        return TEvaluation::SetAside;
    // An answer without success gives an empty list, which ReportReservations turns into
    // ResultText::NotFound.
    const TProtelSearchResArr reservations =
        answer.success ? ReadReservations(answer.body) : TProtelSearchResArr{};
    ReportReservations(reservations, engine().TakeAnswer());
    return TEvaluation::Answered;
}

// Chooses the reservation in up to three passes: by room, by guest name, and by the entry's own
// reservation number if it has one. A later pass overrides the choice of an earlier one. Success
// needs a name match, a reservation number that holds and a reference that isn't empty; after a
// failed name or number check the chosen guest's data is still handed over with the result.
void TProtelDriver::ReportReservations(const TProtelSearchResArr& reservations, const QByteArray& text)
{
    TTempDBEntry* pending = engine().PendingEntry();
    if (!pending || reservations.isEmpty() || reservations.first().Room.isEmpty()) {
        engine().FinishPendingVerify(false, ResultText::NotFound, {}, text);
        return;
    }
    TTempDBEntry& e = *pending;
    // The reservation number the posting will carry: the guest's own, or the PMS's for the chosen
    // reservation. It reaches the entry only when the guest is found.
    QByteArray resNo = e.ResNo;
    qsizetype chosen = -1;
    for (qsizetype j = 0; j < reservations.size(); ++j) {
        // The entry's room is code page text and the reservation's is UTF-8, so both are decoded
        // before comparing; comparing the bytes would miss rooms with letters outside ASCII.
        if (fromCodePage(e.Room) != QString::fromUtf8(reservations[j].Room))
            continue;
        // There is no break, so the last reservation of the room wins: for rooms 101, 102, 101 and
        // a guest in 101, chosen goes from 0 to 2.
        chosen = j;
        if (!e.HasResNo)
            resNo = CodePageField(reservations[j].ResNo, TTempDBEntry::kResNo);
    }
    if (chosen < 0) {
        engine().FinishPendingVerify(false, ResultText::NotFound, {}, text);
        return;
    }
    bool nameMatched = false;
    // Starts again from the first reservation and stops at the first name that matches. Without a
    // match the choice by room stands.
    for (qsizetype j = 0; j < reservations.size() && !nameMatched; ++j) {
        const TProtelReservation& r = reservations[j];
        nameMatched = engine().GuestNameMatches(e, r.FirstName, r.LastName,
                                                TPmsEngine::TLetterCheckFields::LastThenFirstName);
        if (nameMatched) {
            chosen = j;
            if (!e.HasResNo)
                resNo = CodePageField(r.ResNo, TTempDBEntry::kResNo);
        }
    }
    // An entry without its own number has nothing to compare, so the condition holds from the
    // start and the loop doesn't run.
    bool resNoHolds = !e.HasResNo;
    for (qsizetype j = 0; j < reservations.size() && e.HasResNo; ++j) {
        // The received number goes through the same conversion and width as one stored in the
        // entry; otherwise a long number would not equal its stored form.
        if (CodePageField(reservations[j].ResNo, TTempDBEntry::kResNo) == e.ResNo) {
            resNoHolds = true;
            chosen = j;
        }
    }
    // The index is valid here, since the function has returned above when no reservation had the
    // guest's room.
    const TProtelReservation& r = reservations[chosen];
    TGuestSearchResult result;
    result.Number = CodePageField(reservations.first().Room, TGuestSearchResult::kNumber);
    result.Reference = CodePageField(r.ResNo, TGuestSearchResult::kReference);
    result.ArrivalDate = r.Arrival;
    result.DepartureDate = r.Departure;
    result.CreditRemaining = r.CreditLimit;
    TGuestData guest;
    guest.GuestNumber = 1;
    guest.Title = CodePageField(r.Salutation, TGuestData::kTitle);
    guest.FirstName = CodePageField(r.FirstName, TGuestData::kName);
    guest.Surname = CodePageField(r.LastName, TGuestData::kName);
    result.Guests.append(guest);
    const bool success = nameMatched && resNoHolds && !result.Reference.isEmpty();
    // A failed check leaves the entry's number as it was. The write comes before the verify is
    // finished, while the entry is still the pending one.
    if (success)
        e.ResNo = resNo;
    engine().FinishPendingVerify(success, success ? ResultText::Found : ResultText::NotFound, result, text);
}

// ReadAnswer's completeness on what arrived since the last look only: the header block's end, then its
// announced length or the body's end tag.
bool TProtelDriver::PaymentAnswerComplete()
{
    const QByteArray& buffer = engine().Answer();
    const qsizetype headerEnd = m_headerEnd.In(engine());
    if (headerEnd < 0)
        return false;
    // The header lines are parsed once per revision and the length is reused as more data arrives.
    // This relies on the revision changing when the front of the buffer does, as after an answer
    // is set aside.
    if (m_announcedRevision != engine().AnswerRevision()) {
        m_announcedRevision = engine().AnswerRevision();
        m_announcedLength = ContentLength(buffer.left(headerEnd).split('\n'));
    }
    const qsizetype bodyStart = headerEnd + kHeaderEnd.size();
    // The search starts behind the header block, at the same offset the length is counted from:
    // with the body starting at 60 and 100 announced, 160 bytes in the buffer complete the answer.
    const bool bodyEnded = m_bodyEndInBody.In(engine(), bodyStart) >= 0;
    if (m_announcedLength >= 0)
        return buffer.size() - bodyStart >= m_announcedLength || bodyEnded;
    return m_bodyStartInBody.In(engine(), bodyStart) < 0 || bodyEnded;
}

TProtelDriver::TEvaluation TProtelDriver::EvaluatePaymentAnswer()
{
    if (!PaymentAnswerComplete())
        return TEvaluation::Waiting;
    const TProtelAnswer answer = ReadAnswer(engine().Answer());
    if (!answer.complete)
        return TEvaluation::Waiting;
    if (SetAsideIfForAnotherRequest(answer, answer.length))
        return TEvaluation::SetAside;
    // Must come after the transaction check. Setting aside removes only the foreign answer and
    // keeps what follows it, whereas this drops the buffer; the error text below comes from the
    // body already held in answer.
    engine().ClearAnswer();
    QByteArray message = ResultText::Success;
    if (!answer.success) {
        message = answer.ErrorText();
        if (message.isEmpty())
            message = ResultText::ServerError;
    }
    engine().FinishPendingPayment(answer.success, message);
    return TEvaluation::Answered;
}
