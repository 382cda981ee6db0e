/*
 * Talks to a WINHMS PMS over the engine's TCP link, one request and one answer at a time. Verify
 * and Post build a framed record and send it, or end the request at once when the link is down.
 * Arriving bytes collect in the engine's answer buffer, and LinkDataArrived picks the evaluation
 * by the kind of request pending. An evaluation waits for the ETX, reads the fields, clears the
 * buffer, finishes the request and then acknowledges. A verify stores the reservation number in
 * the guest's entry, from where a later posting takes it.
 */
#include "drivers/winhms/winhmsdriver.h"

#include "base/clock.h"
#include "base/textroutines.h"
#include "engine/driverkit.h"
#include "engine/guestcache.h"
#include "engine/pmsengine.h"
#include "engine/pmslink.h"
#include "engine/transactionlog.h"

namespace {
constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
constexpr char kAck = '\x06';

constexpr int kNameField = 3;
constexpr int kResNoField = 4;
constexpr int kResultField = 3;

// Blanks and control bytes off both ends: a value that ends the answer carries its ETX with it.
QByteArray Trimmed(const QByteArray& value)
{
    qsizetype from = 0, to = value.size();
    // The cast matters where char is signed: bytes from 0x80 up, such as accented letters, would
    // otherwise be negative and be stripped as blanks. A value of blanks only ends with from equal
    // to to and gives an empty result.
    while (from < to && static_cast<unsigned char>(value.at(from)) <= ' ')
        ++from;
    while (to > from && static_cast<unsigned char>(value.at(to - 1)) <= ' ')
        --to;
    return value.mid(from, to - from);
}
} // namespace

// ---------------------------------------------------------------- requests

QByteArray TWinhmsDriver::TimeStamp(const QDateTime& now)
{
    return now.toString(QStringLiteral("ddMMyyyyHHmmss")).toLatin1();
}

QByteArray TWinhmsDriver::FieldValue(const QByteArray& value)
{
    QByteArray out = value;
    // Each replaced byte becomes exactly one space, so the length stays the same: "A|B" goes out
    // as "A B".
    for (char& c : out)
        if (c == '|' || static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return out;
}

QByteArray TWinhmsDriver::Frame(const QList<QByteArray>& fields)
{
    QByteArray body;
    // Values are cleaned before the separator is added, so the only "|" and ETX in the body are
    // the ones placed here. For the single field "A" the body is 41 7C 03 in hex, and its XOR, 3E,
    // follows as the check byte.
    for (const QByteArray& f : fields)
        body += FieldValue(f) + '|';
    body += kEtx;
    return kStx + body + char(XorChecksum(body));
}

QByteArray TWinhmsDriver::BuildVerify(const QByteArray& room, const QDateTime& now)
{
    return Frame({TimeStamp(now), room});
}

QByteArray TWinhmsDriver::BuildPosting(const TWinhmsPosting& p, const QDateTime& now)
{
    // Trimmed after the control bytes became spaces, so a trailing one leaves no blank behind.
    return Frame({TimeStamp(now), p.Room, FieldValue(p.GuestName).trimmed(), FieldValue(p.ResNo).trimmed(),
                  QByteArray::number(p.Sequence), p.Narration, AmountText(p.Amount), p.RevenueId});
}

// ---------------------------------------------------------------- answers

QByteArray TWinhmsDriver::ReservationField(const QList<QByteArray>& fields)
{
    QByteArray value = fields.value(kResNoField);
    // Trimming alone is not enough when the check byte follows the ETX: in "4711", ETX, "k" the
    // last byte is printable and would shield the ETX. Cutting at the ETX first leaves "4711".
    const qsizetype etx = value.indexOf(kEtx);
    if (etx >= 0)
        value.truncate(etx);
    return cutField(Trimmed(value), TTempDBEntry::kResNo);
}

bool TWinhmsDriver::PostingSucceeded(const QList<QByteArray>& fields)
{
    // The size test comes first because at() must not be called beyond the end; an answer with
    // fewer than four fields counts as a failed posting. The comparison is on text, so "00" is no
    // success.
    return fields.size() > kResultField && Trimmed(fields.at(kResultField)) == "0";
}

// ---------------------------------------------------------------- link and requests

bool TWinhmsDriver::LinkUp()
{
    return engine().link().State() == TConnEnumState::connected;
}

void TWinhmsDriver::Send(const QByteArray& frame)
{
    engine().DetailLog(frame);
    engine().link().Send(frame);
}

void TWinhmsDriver::Verify(TTempDBEntry& entry)
{
    if (!LinkUp()) {
        engine().FinishPendingVerify(false, ResultText::NotConnected);
        return;
    }
    Send(BuildVerify(entry.Room, TClock::now()));
}

void TWinhmsDriver::Post(TTempDBEntry& entry, const QByteArray&, TAmount amount)
{
    // Nothing can reach the PMS: say so now instead of letting the hotspot wait for its time-out.
    if (!LinkUp()) {
        engine().FinishPendingPayment(false, ResultText::ServerDisconnected, amount);
        return;
    }
    // The description argument is not used: the narration comes from the settings. The sequence
    // number is drawn only after the link check, so a posting refused for a missing link uses none
    // up.
    TWinhmsPosting p;
    p.Room = entry.Room;
    // With one name empty the joining space lands at an edge, where BuildPosting trims it off.
    p.GuestName = entry.FirstName + ' ' + entry.LastName;
    p.ResNo = entry.ResNo;
    p.Sequence = engine().transactionLog().Advance(TSequenceWrap::From9999);
    p.Narration = settings().narration;
    p.Amount = amount;
    p.RevenueId = settings().revenueId;
    Send(BuildPosting(p, TClock::now()));
}

void TWinhmsDriver::LinkDataArrived()
{
    // Data arriving while neither kind is pending is left unevaluated and gets no acknowledgement.
    if (engine().pendingKind() == TPendingKind::Verify)
        EvaluateVerifyAnswer();
    else if (engine().pendingKind() == TPendingKind::Payment)
        EvaluatePaymentAnswer();
}

// Logs what has arrived; true once it holds the ETX.
bool TWinhmsDriver::AnswerComplete(const char* logPrefix)
{
    // Asking first spares joining the prefix and the whole buffer on every arrival while the
    // detail log is off.
    if (engine().DetailLogEnabled())
        engine().DetailLog(logPrefix + engine().Answer());
    return m_answerEnd.In(engine()) >= 0;
}

void TWinhmsDriver::EvaluateVerifyAnswer()
{
    if (!AnswerComplete("PMS VERIFY: "))
        return;
    // A copy of its own, because ClearAnswer empties the engine's buffer before the text is handed
    // on with the outcome.
    const QByteArray answer = engine().Answer();
    const QList<QByteArray> fields = AnswerFields(answer);
    TTempDBEntry* entry = engine().PendingEntry();
    const QByteArray pmsName = Trimmed(fields.value(kNameField));
    // An answer without a name names nobody; with room-only verification an empty name would
    // otherwise match any guest.
    const bool matched =
        entry && !pmsName.isEmpty() && engine().GuestNameMatches(*entry, QByteArray(), pmsName);
    // Only a match writes the number, so an answer naming somebody else leaves the entry's ResNo
    // as it was.
    if (matched)
        entry->ResNo = ReservationField(fields);
    TGuestSearchResult result;
    // The result carries one blank guest whether or not the name matched; the PMS's name itself
    // travels only in the raw answer.
    result.Guests.append(TGuestData{});
    engine().ClearAnswer();
    engine().FinishPendingVerify(matched, matched ? ResultText::Found : ResultText::NotFound, result, answer);
    Acknowledge();
}

void TWinhmsDriver::EvaluatePaymentAnswer()
{
    if (!AnswerComplete("PMS PAYMENT: "))
        return;
    const QByteArray answer = engine().Answer();
    const bool success = PostingSucceeded(AnswerFields(answer));
    engine().ClearAnswer();
    engine().FinishPendingPayment(success, success ? ResultText::Success : QByteArrayLiteral("Error"));
    Acknowledge();
}

void TWinhmsDriver::Acknowledge()
{
    // The ACK goes out bare, without Frame, and straight to the link, so Send does not log it.
    engine().link().Send(QByteArray(1, kAck));
}
