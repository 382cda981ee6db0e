/*
 * Speaks a framed request and answer protocol with the PMS over the engine's link. Verify and Post
 * each send one frame and note its sequence number in m_awaited. Arriving bytes gather in the
 * engine's answer buffer, from which LinkDataArrived takes whole frames while a request is
 * pending. A frame with a matching check byte is evaluated if its sequence number is awaited, and
 * acknowledged either way. Guest records collect in m_records until the message marked as last,
 * and only then is the verify decided; a payment is decided by its first awaited message.
 */
#include "drivers/uhll/uhlldriver.h"

#include "base/textroutines.h"
#include "engine/driverkit.h"
#include "engine/guestcache.h"
#include "engine/pmsengine.h"
#include "engine/pmslink.h"
#include "engine/transactionlog.h"

#include <QPair>

namespace {
// A frame is STX, the record, ETX and one check byte.
constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';

const QByteArray kVerifyRequest = "37";
const QByteArray kPostingRequest = "61";
const QByteArray kVerifyAnswer = "25";
const QByteArray kPostingAnswer = "62";
const QByteArray kAcknowledgement = "45";
const QByteArray kLastMessage = "9999";
const QByteArray kSent = "00";
constexpr qint32 kLargestSequence = 9998;

// 2 + 3 + 2 + 4 + 4 = 15 bytes; ReadMessage cuts the header at these same offsets, and the fields
// start right after it.
constexpr int kHeaderSize = 15; // type, DMM, "00", sequence, marker
constexpr int kCodeSize = 3;
constexpr int kLengthSize = 3;

QByteArray Cut(const QByteArray& value, int width)
{
    return cutField(value, width);
}
} // namespace

QByteArray TUhllMessage::value(const QByteArray& code) const
{
    // When a code occurs more than once the last value wins; a code that is absent gives an empty
    // value.
    QByteArray found;
    for (const TUhllField& f : fields)
        if (f.code == code)
            found = f.value;
    return found;
}

// ---------------------------------------------------------------- requests

QByteArray TUhllDriver::NormalizedDmm(const QByteArray& dmm)
{
    // The header has exactly three places for it: "7" becomes "007" and "12345" becomes "123".
    return dmm.left(3).rightJustified(3, '0');
}

QByteArray TUhllDriver::SequenceText(qint32 sequence)
{
    // 42 becomes "0042". Padding never shortens, so a five-digit number would shift the rest of
    // the header; SequenceForRequest keeps requests within four digits.
    return QByteArray::number(sequence).rightJustified(4, '0');
}

QByteArray TUhllDriver::Field(const QByteArray& code, const QByteArray& value)
{
    // Field("175", "101") gives "175003101": the code, the length in bytes, the value. A value
    // over 999 bytes would need a fourth length digit and break the layout.
    return code + QByteArray::number(value.size()).rightJustified(kLengthSize, '0') + value;
}

QByteArray TUhllDriver::Record(const QByteArray& type, const QByteArray& dmm, const QByteArray& sequence,
                               const QByteArray& marker, const QList<QByteArray>& fields)
{
    QByteArray record = type + dmm + kSent + sequence + marker;
    for (const QByteArray& f : fields)
        record += f;
    return record + kEtx;
}

QByteArray TUhllDriver::Frame(const QByteArray& record)
{
    // The record already ends in ETX, so the check byte covers ETX but not STX. TakeFrame computes
    // it over the same range.
    return kStx + record + char(XorChecksum(record));
}

QByteArray TUhllDriver::BuildVerify(const QByteArray& dmm, qint32 sequence, const QByteArray& room)
{
    // A request is a single message, so it carries the last-message marker itself.
    return Frame(Record(kVerifyRequest, dmm, SequenceText(sequence), kLastMessage, {Field("175", room)}));
}

QByteArray TUhllDriver::BuildPosting(const QByteArray& dmm, qint32 sequence, const QByteArray& room,
                                     TAmount amount)
{
    return Frame(Record(kPostingRequest, dmm, SequenceText(sequence), kLastMessage,
                        {Field("175", room), Field("144", "0"), Field("145", "5"),
                         Field("148", "Internet Access"), Field("149", AmountText(amount))}));
}

QByteArray TUhllDriver::BuildAcknowledgement(const QByteArray& dmm, const TUhllMessage& received)
{
    // The sequence and marker are echoed from the received message, while the DMM is the driver's
    // own. No fields follow the header.
    return Frame(Record(kAcknowledgement, dmm, received.sequence, received.marker));
}

// ---------------------------------------------------------------- answers

TUhllDriver::TFrameRead TUhllDriver::TakeFrame(QByteArray& buffer, QByteArray& record)
{
    const qsizetype start = buffer.indexOf(kStx);
    if (start < 0) {
        buffer.clear(); // nothing before a frame can be part of one
        return TFrameRead::Incomplete;
    }
    buffer.remove(0, start);
    const qsizetype etx = buffer.indexOf(kEtx, 1);
    if (etx < 0 || etx + 1 >= buffer.size())
        return TFrameRead::Incomplete; // the check byte is still on its way
    // The cut starts after STX and includes ETX. With STX, "AB", ETX and the check byte, etx is 3:
    // three bytes are taken, the check byte is at 4, and five bytes leave the buffer.
    const QByteArray candidate = buffer.mid(1, etx);
    const auto check = static_cast<quint8>(buffer.at(etx + 1));
    // The frame is removed before its check byte is compared, so a damaged frame is consumed too
    // and cannot be read again.
    buffer.remove(0, etx + 2);
    if (XorChecksum(candidate) != check)
        return TFrameRead::BadCheck;
    record = candidate;
    return TFrameRead::Valid;
}

TUhllMessage TUhllDriver::ReadMessage(const QByteArray& record)
{
    const QByteArray body = record.endsWith(kEtx) ? record.chopped(1) : record;
    TUhllMessage m;
    m.type = body.mid(0, 2);
    m.dmm = body.mid(2, 3);
    m.sequence = body.mid(7, 4);
    m.marker = body.mid(11, 4);
    qsizetype at = kHeaderSize;
    // A field needs at least its code and length, six bytes in all. From "175003101" the value
    // "101" is read and the position moves on by nine. A length beyond the end yields the bytes
    // that are there and ends the loop.
    while (at + kCodeSize + kLengthSize <= body.size()) {
        bool isNumber = false;
        const int length = body.mid(at + kCodeSize, kLengthSize).toInt(&isNumber);
        if (!isNumber || length < 0)
            break; // nothing after it can be told apart
        m.fields.append({body.mid(at, kCodeSize), body.mid(at + kCodeSize + kLengthSize, length)});
        at += kCodeSize + kLengthSize + length;
    }
    return m;
}

TUHLLRecord TUhllDriver::GuestRecord(const TUhllMessage& message)
{
    TUHLLRecord r;
    // Codes not listed are skipped, and a repeated code overwrites the earlier value. Each value
    // is cut to the width of its record field.
    for (const TUhllField& f : message.fields) {
        if (f.code == "008")
            r.Name = Cut(f.value, TUHLLRecord::kName).replace(',', ' ');
        else if (f.code == "106")
            r.Field106 = Cut(f.value, TUHLLRecord::kField106);
        else if (f.code == "144")
            r.Status = Cut(f.value, TUHLLRecord::kField);
        else if (f.code == "151")
            r.Field151 = Cut(f.value, TUHLLRecord::kField);
        else if (f.code == "174")
            r.Field174 = Cut(f.value, TUHLLRecord::kField);
        else if (f.code == "175")
            r.Room = Cut(f.value, TUHLLRecord::kField);
        else if (f.code == "177")
            r.Field177 = Cut(f.value, TUHLLRecord::kField);
    }
    return r;
}

QByteArray TUhllDriver::PostingResultMessage(const QByteArray& code, bool& success)
{
    static const QList<QPair<QByteArray, QByteArray>> table = {
        {"1", "Success"},
        {"0", "Denied"},
        {"2", "More Information Required"},
        {"3", "Overide Required"},
        {"4", "Split Acknowledged"},
        {"5", "Room / Guest Checked Out"},
        {"6", "Invalid Room Number"},
        {"7", "Invalid Acc't Number"},
    };
    // Only "1" counts as success. Every other code, an empty one included, is a failure whose text
    // comes from the table or from the fallback below.
    success = code == "1";
    for (const auto& row : table)
        if (row.first == code)
            return row.second;
    return QByteArrayLiteral("Unknow error");
}

// ---------------------------------------------------------------- link and requests

bool TUhllDriver::LinkUp()
{
    return engine().link().State() == TConnEnumState::connected;
}

// A number above the four-digit range (left by another interface type) starts over before it is used.
qint32 TUhllDriver::SequenceForRequest()
{
    const qint32 current = engine().FSequence();
    if (current >= 1 && current <= kLargestSequence)
        return current;
    // The restart is stored as well as returned, because SendRequest advances the stored number
    // after sending.
    engine().transactionLog().Store(1);
    return 1;
}

void TUhllDriver::SendRequest(const QByteArray& frame, const char* logPrefix)
{
    // The frame already contains the current number, so the counter moves on only after the send
    // and the next request gets a new one.
    engine().link().Send(frame);
    engine().DetailLog(logPrefix + frame);
    engine().transactionLog().Advance(TSequenceWrap::From9999);
}

void TUhllDriver::Verify(TTempDBEntry& entry)
{
    if (!LinkUp()) {
        engine().FinishPendingVerify(false, ResultText::NotConnected);
        return;
    }
    // The DMM is kept in a member because the acknowledgements of the answers carry it too.
    m_dmm = NormalizedDmm(settings().dmmId);
    const qint32 sequence = SequenceForRequest();
    // Added to the list, not replacing it: an answer to an earlier verify still counts while its
    // number is in there.
    m_awaited.append(SequenceText(sequence));
    SendRequest(BuildVerify(m_dmm, sequence, entry.Room), "VERIFY REQUEST: ");
}

void TUhllDriver::Post(TTempDBEntry& entry, const QByteArray&, TAmount amount)
{
    // Nothing can reach the PMS: say so now instead of letting the hotspot wait for its time-out.
    if (!LinkUp()) {
        engine().FinishPendingPayment(false, ResultText::ServerDisconnected, amount);
        return;
    }
    m_dmm = NormalizedDmm(settings().dmmId);
    const qint32 sequence = SequenceForRequest();
    // A payment replaces the list, so a late verify answer can no longer be taken for the
    // payment's.
    m_awaited = {SequenceText(sequence)};
    SendRequest(BuildPosting(m_dmm, sequence, entry.Room, amount), "PAYMENT REQUEST: ");
}

void TUhllDriver::LinkDataArrived()
{
    const TPendingKind kind = engine().pendingKind();
    if (kind == TPendingKind::None)
        return; // kept as it is until the next request starts
    if (engine().DetailLogEnabled())
        engine().DetailLog((kind == TPendingKind::Verify ? "VERIFY RESPONSE: " : "PAYMENT RESPONSE: ") +
                           engine().Answer());
    // The pending kind is asked again on each round because handling a frame may finish the
    // request; frames behind it then stay in the buffer.
    while (engine().pendingKind() != TPendingKind::None && HoldsWholeFrame()) {
        QByteArray buffer = engine().Answer();
        QByteArray record;
        const TFrameRead read = TakeFrame(buffer, record);
        engine().ReplaceAnswer(buffer); // what follows this frame is all that is left for later
        if (read == TFrameRead::Valid)  // a bad check byte is neither evaluated nor acknowledged
            HandleMessage(ReadMessage(record));
    }
}

// Does the buffer hold a frame up to its check byte? Bytes before the first STX are dropped as
// TakeFrame drops them; the ETX is looked for only in what arrived since the last look.
bool TUhllDriver::HoldsWholeFrame()
{
    const QByteArray& answer = engine().Answer();
    const qsizetype start = m_frameStart.In(engine());
    if (start < 0) {
        if (!answer.isEmpty())
            engine().ClearAnswer(); // nothing before a frame can be part of one
        return false;
    }
    if (start > 0)
        engine().ReplaceAnswer(answer.mid(start));
    // STX is now at position 0, so the search starts at 1. The frame is whole only when one more
    // byte, the check byte, follows ETX.
    const qsizetype etx = m_frameEnd.In(engine(), 1);
    return etx >= 0 && etx + 1 < engine().Answer().size();
}

void TUhllDriver::HandleMessage(const TUhllMessage& message)
{
    // Read before the message is handled, since handling may finish the request and the
    // acknowledgement's log line still needs the kind.
    const TPendingKind kind = engine().pendingKind();
    if (AnswersAwaitedRequest(message)) {
        if (kind == TPendingKind::Verify)
            HandleVerifyMessage(message);
        else
            HandlePaymentMessage(message);
    }
    Acknowledge(kind, message);
}

// A message with another sequence number answers another request (one that timed out, or one the PMS
// mixed up): it is acknowledged like every frame, but it answers nothing here.
bool TUhllDriver::AnswersAwaitedRequest(const TUhllMessage& message)
{
    if (m_awaited.contains(message.sequence))
        return true;
    engine().Log("UHLL answer ignored: it carries sequence " + message.sequence +
                 ", not that of the request waiting (" +
                 (m_awaited.isEmpty() ? QByteArray("none was sent") : m_awaited.join(", ")) + ")");
    return false;
}

void TUhllDriver::Acknowledge(TPendingKind kind, const TUhllMessage& message)
{
    const QByteArray ack = BuildAcknowledgement(m_dmm, message);
    engine().link().Send(ack);
    engine().DetailLog((kind == TPendingKind::Verify ? "VERIFY ACK:" : "PAYMENT ACK:") + ack);
}

void TUhllDriver::HandleVerifyMessage(const TUhllMessage& message)
{
    if (message.type != kVerifyAnswer)
        return; // only acknowledged
    // One answer may span several messages, so each record is kept until the one marked "9999"
    // arrives.
    m_records.append(GuestRecord(message));
    if (message.marker == kLastMessage)
        EvaluateVerifyAnswer();
}

void TUhllDriver::EvaluateVerifyAnswer()
{
    // Taking the records out empties the member first, so the next verify starts with none
    // whatever the outcome here.
    const TUHLLArr records = std::exchange(m_records, TUHLLArr());
    bool ok = !records.isEmpty();
    // A single record with a status other than "0" fails the whole answer, as does an answer
    // without records.
    for (const TUHLLRecord& r : records)
        ok = ok && r.Status == "0";
    TTempDBEntry* entry = ok && !records.first().Room.isEmpty() ? PendingEntryOfRooms(records) : nullptr;
    bool matched = false;
    // The first matching name ends the search and replaces the typed last name with the PMS's
    // spelling, cut to the entry's width. Without an entry the loop does not run.
    for (qsizetype i = 0; entry && !matched && i < records.size(); ++i) {
        // A record without a name names nobody, even for a verify that typed none.
        const QByteArray& name = records[i].Name;
        if (name.trimmed().isEmpty() || !engine().GuestNameMatches(*entry, QByteArray(), name))
            continue;
        matched = true;
        entry->LastName = cutField(name, TTempDBEntry::kName);
    }
    FinishVerifyOf(entry, matched);
}

TTempDBEntry* TUhllDriver::PendingEntryOfRooms(const TUHLLArr& records)
{
    // Records may name different rooms; the first one that yields a pending entry decides.
    for (const TUHLLRecord& r : records)
        if (TTempDBEntry* e = engine().PendingEntry(&r.Room))
            return e;
    return nullptr;
}

void TUhllDriver::FinishVerifyOf(TTempDBEntry* entry, bool success)
{
    const QByteArray& text = success ? ResultText::Found : ResultText::NotFound;
    // Without an entry there is nothing to match, so the request is finished as not found through
    // the call that needs none.
    if (entry)
        engine().FinishPendingVerifyOf(*entry, success, text);
    else
        engine().FinishPendingVerify(false, text);
}

void TUhllDriver::HandlePaymentMessage(const TUhllMessage& message)
{
    // Stays false for a message of the wrong type; otherwise PostingResultMessage sets it from
    // field 144. Either way the payment is finished here, so a wrong type ends it as a failure at
    // once.
    bool success = false;
    const QByteArray text = message.type == kPostingAnswer
                                ? PostingResultMessage(message.value("144"), success)
                                : "Error: Wrong Message Type = " + message.type;
    engine().FinishPendingPayment(success, text);
}
