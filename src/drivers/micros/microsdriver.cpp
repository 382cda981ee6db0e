/*
 * Builds fixed-width Micros requests and evaluates the answers that come back over the socket or
 * serial port. Verify asks for a room's names; LinkDataArrived takes a complete answer,
 * acknowledges it and, for a verify, tries the name fields in turn. The matching slot and name are
 * handed on with the finished verify, and a later Post sends them back as part of the charge.
 * Fields are found by position, so the widths in the two text builders must not change.
 */
#include "drivers/micros/microsdriver.h"

#include "drivers/kit/microsframing.h"
#include "engine/driverkit.h"
#include "engine/pmsengine.h"
#include "engine/pmslink.h"
#include "engine/transactionlog.h"

namespace F = MicrosFraming;

namespace {
// Ten characters, the same width as kAmountWidth, so the unpaid amounts line up with the real one.
const QByteArray kZeroAmountField = QByteArrayLiteral("      0.00");
constexpr int kUnpaidAmountFields = 12;

// Yields exactly one byte, a blank for an empty value, so the fields behind it keep their
// positions.
QByteArray FirstCharacter(const QByteArray& value)
{
    return value.isEmpty() ? QByteArray(" ") : value.left(1);
}

// Swaps byte for byte, so the field keeps its length: "DOE,JOHN" becomes "DOE JOHN". The parameter
// is a copy; the caller's field keeps its commas.
QByteArray CommasAsBlanks(QByteArray field)
{
    return field.replace(',', ' ');
}
} // namespace

// ---------------------------------------------------------------- requests

QByteArray TMicrosDriver::BuildVerifyText(const QByteArray& header, const QByteArray& room)
{
    return header + F::kStx + " 1" + ' ' + F::Left(room, kVerifyRoomWidth) + QByteArray(16, ' ') + F::kEtx;
}

// With all values at their widths, 199 bytes lie between STX and ETX: 69 up to and including the
// payment method, 10 for the amount and 12 times 10 for the zero amounts. A value of another width
// would shift everything after it.
QByteArray TMicrosDriver::BuildPostingText(const QByteArray& header, const TMicrosPosting& p)
{
    QByteArray text = header + F::kStx + " 2" + ' ';
    text += F::Left(p.Room, kPostingRoomWidth);
    text += "   0";
    text += F::Left(p.MatchedName, F::kNameWidth);
    text += FirstCharacter(QByteArray::number(p.MatchedSlot));
    text += "   1";
    text += "   1";
    text += "  " + FirstCharacter(p.WorkstationNum2);
    text += "  1";
    text += "   1";
    text += F::Right(QByteArray::number(p.Sequence), 4);
    text += "   1";
    // The default is three characters wide, like a configured method.
    text += p.PaymentMethod.isEmpty() ? QByteArray("  1") : F::Right(p.PaymentMethod, kPaymentMethodWidth);
    text += F::Right(AmountText(p.Amount), kAmountWidth);
    for (int i = 0; i < kUnpaidAmountFields; ++i)
        text += kZeroAmountField;
    return text + F::kEtx;
}

// A serial port counts as up when it is open; the socket must have reached the connected state.
bool TMicrosDriver::LinkUp()
{
    const TPmsLink& link = engine().link();
    return link.UsesSerial() ? link.SerialOpen() : link.State() == TConnEnumState::connected;
}

void TMicrosDriver::Verify(TTempDBEntry& entry)
{
    F::RequestVerify(engine(), Workstation(), LinkUp(), entry.Room, kVerifyRoomWidth, &BuildVerifyText);
}

void TMicrosDriver::Post(TTempDBEntry& entry, const QByteArray& /*description*/, TAmount amount)
{
    const std::optional<F::TFramedPosting> framed =
        F::PostingFor(engine(), Workstation(), LinkUp(), entry, amount, kPostingRoomWidth, kAmountWidth);
    if (!framed)
        return;
    // The framed posting fills the base part; the payment method starts empty and is set next. It
    // and the sequence number must both be in place before the text is built.
    TMicrosPosting p{*framed, {}};
    p.PaymentMethod =
        F::OperatorField(engine(), "Payment method", settings().paymentMethod, kPaymentMethodWidth);
    // Only a posting that goes out uses a number.
    p.Sequence = engine().transactionLog().Advance(TSequenceWrap::From255);
    const QByteArray message = F::Frame(BuildPostingText(F::RequestHeader(engine(), Workstation()), p));
    F::SendPosting(engine(), "Request PostInternetCharge : ", message, amount);
}

// ---------------------------------------------------------------- answers

std::optional<QByteArray> TMicrosDriver::NameField(const QByteArray& answer, int slot)
{
    // Slot 1 starts at the status position and each further slot one name width later, so slot 3
    // starts 32 bytes after slot 1.
    const int position = F::kStatusPosition + (slot - 1) * F::kNameWidth;
    // Name 1 is read whatever the length; a later name only when the answer is longer than its last byte
    // but one.
    if (slot > 1 && answer.size() <= position + F::kNameWidth - 2)
        return std::nullopt;
    return F::At(answer, position, F::kNameWidth);
}

// "DOE,JOHN" leaves "DOE"; a field without a comma is kept whole, up to the length limit.
QByteArray TMicrosDriver::MatchedNameOf(const QByteArray& field)
{
    const qsizetype comma = field.indexOf(',');
    return cutField(comma < 0 ? field : field.left(comma), TTempDBEntry::kMatchedName);
}

bool TMicrosDriver::ReadsCommasInLaterNames()
{
    return !engine().link().UsesSerial();
}

void TMicrosDriver::Acknowledge()
{
    engine().link().Send(QByteArray(1, F::kAck));
}

void TMicrosDriver::LinkDataArrived()
{
    const std::optional<F::TCompleteAnswer> answer = F::TakeCompleteAnswer(engine(), m_marks);
    if (!answer)
        return;
    // Sent only for a complete answer, and before evaluation, so a verify that finds nobody is
    // acknowledged too.
    Acknowledge();
    if (answer->kind == TPendingKind::Verify)
        EvaluateVerifyAnswer(answer->bytes);
    else
        F::FinishPosting(engine(), answer->bytes);
}

// The first matching field wins. A missing field ends the search, since later ones lie even
// further along the answer. Slots count from 1, which leaves 0 free to mean no match.
int TMicrosDriver::MatchingSlot(const TTempDBEntry& entry, const QByteArray& answer)
{
    engine().DetailLog("Full Name  : " + NameField(answer, 1).value_or(QByteArray()));
    for (int slot = 1; slot <= kNameSlots; ++slot) {
        const std::optional<QByteArray> field = NameField(answer, slot);
        if (!field)
            break;
        const bool commas = slot == 1 || ReadsCommasInLaterNames();
        if (engine().GuestNameMatches(entry, {}, commas ? CommasAsBlanks(*field) : *field))
            return slot;
    }
    return 0;
}

void TMicrosDriver::EvaluateVerifyAnswer(const QByteArray& answer)
{
    // Must come first: name 1 is read from the status position, so a refusal would otherwise be
    // compared as a guest name.
    if (F::IsErrorStatus(F::Status(answer))) {
        engine().FinishPendingVerify(false, F::RefusalText(answer), {}, answer);
        return;
    }
    // Position 39 is name field 2, and 53 is 39 + 16 - 2, the length that NameField also requires
    // an answer to exceed before it reads that field.
    if (HasNoGuestMarker() && answer.size() > 53 && F::At(answer, 39, F::kNameWidth).trimmed() == "0") {
        engine().FinishPendingVerify(false, ResultText::NotFound, {}, answer);
        return;
    }
    TTempDBEntry* entry = engine().PendingEntry();
    if (!entry) {
        engine().FinishPendingVerify(false, ResultText::NotFound, {}, answer);
        return;
    }
    // A slot above 0 is returned only for a field that was present, so reading it again yields a
    // value. The name is taken from the field with its commas: "DOE,JOHN" may be compared as "DOE
    // JOHN" but leaves "DOE" for the posting.
    const int slot = MatchingSlot(*entry, answer);
    F::FinishVerify(engine(), *entry, slot, slot > 0 ? MatchedNameOf(*NameField(answer, slot)) : QByteArray(),
                    answer);
}
