/*
 * Builds InnQuest requests and evaluates the answers, leaving framing, sending and completion to
 * the shared Micros framing helpers. Verify asks for the names in a room; when the answer is
 * complete, the typed guest is compared with each name field in turn and the matching slot is
 * handed on. Post then puts the matched name and slot into the charge text, so it depends on an
 * earlier verify. Both texts are laid out in fixed columns, so changing one width moves everything
 * behind it.
 */
#include "drivers/innquest/innquestdriver.h"

#include "base/textroutines.h"
#include "drivers/kit/microsframing.h"
#include "engine/driverkit.h"
#include "engine/pmsengine.h"
#include "engine/pmslink.h"
#include "engine/transactionlog.h"

namespace F = MicrosFraming;

namespace {
// Start of name field 1; with 16-character fields, field 2 starts at 55 and field 8 at 151.
constexpr int kFirstNamePosition = 39;

// An empty value becomes a blank so that a one-character column is still filled and the columns
// behind it stay in place.
QByteArray FirstCharacter(const QByteArray& value)
{
    return value.isEmpty() ? QByteArray(" ") : value.left(1);
}

// Separators are tried in the order colon, comma, blank. A comma therefore wins over blanks: "VAN
// DYK,JOHN" gives the parts "VAN DYK" and "JOHN", not three.
QList<QByteArray> NameParts(const QByteArray& field)
{
    if (field.contains(':')) {
        const QList<QByteArray> pieces = SplitText(":", field, 0);
        const QByteArray afterColon = pieces.value(1);
        // "MR:SMITH,JOHN": the title goes; "SMITH:" (the rest only padding) keeps what stands before it.
        return afterColon.trimmed().isEmpty() ? QList<QByteArray>{pieces.value(0)}
                                              : SplitText(",", afterColon, 0);
    }
    if (field.contains(','))
        return SplitText(",", field, 0);
    // Trimmed first, because the padding of a fixed-width field would otherwise be split as well.
    return SplitText(" ", field.trimmed(), 0);
}
} // namespace

// ---------------------------------------------------------------- requests

QByteArray TInnQuestDriver::BuildVerifyText(const QByteArray& header, const QByteArray& room)
{
    return header + F::kStx + " 2" + ' ' + F::Left(room, kVerifyRoomWidth) + QByteArray(139, ' ') + F::kEtx;
}

QByteArray TInnQuestDriver::BuildPostingText(const QByteArray& header, const TInnQuestPosting& p)
{
    const QByteArray station = FirstCharacter(p.WorkstationNum2);
    const QByteArray amount = F::Left(AmountText(p.Amount), kAmountWidth);
    QByteArray text = header + F::kStx + " 2" + ' ';
    text += F::Left(p.Room, kPostingRoomWidth);
    text += QByteArray(4, ' ');
    text += F::Left(p.MatchedName, F::kNameWidth);
    // Slots run from 1 to 8, so one digit holds the whole number.
    text += FirstCharacter(QByteArray::number(p.MatchedSlot));
    text += QByteArray(8, ' ');
    text += F::Left(station, 3);
    text += QByteArray(3, ' ');
    text += F::Left(station, 4);
    text += F::Left(QByteArray::number(p.Sequence), 4);
    text += QByteArray(7, ' ');
    text += amount + amount;
    text += QByteArray(110, ' ');
    return text + F::kEtx;
}

bool TInnQuestDriver::LinkUp()
{
    return engine().link().State() == TConnEnumState::connected;
}

void TInnQuestDriver::Verify(TTempDBEntry& entry)
{
    F::RequestVerify(engine(), Workstation(), LinkUp(), entry.Room, kVerifyRoomWidth, &BuildVerifyText);
}

void TInnQuestDriver::Post(TTempDBEntry& entry, const QByteArray& /*description*/, TAmount amount)
{
    // No value means there is nothing to send. This is checked before the sequence advances, so an
    // abandoned posting uses up no number.
    std::optional<TInnQuestPosting> p =
        F::PostingFor(engine(), Workstation(), LinkUp(), entry, amount, kPostingRoomWidth, kAmountWidth);
    if (!p)
        return;
    p->Sequence = engine().transactionLog().Advance(TSequenceWrap::From10000);
    const QByteArray message = F::Frame(BuildPostingText(F::RequestHeader(engine(), Workstation()), *p));
    F::SendPosting(engine(), "Request Postinternetcharge : ", message, amount);
}

// ---------------------------------------------------------------- answers

QByteArray TInnQuestDriver::NameField(const QByteArray& answer, int slot)
{
    return F::At(answer, kFirstNamePosition + (slot - 1) * F::kNameWidth, F::kNameWidth);
}

QByteArray TInnQuestDriver::NormalizedName(const QByteArray& field)
{
    QByteArray name;
    // Each part brings its own leading blank, so the result starts with one; MatchingSlot cuts it
    // off again.
    for (const QByteArray& part : NameParts(field))
        name += ' ' + part;
    return name;
}

void TInnQuestDriver::LinkDataArrived()
{
    engine().Log("Api InnQuest");
    // TCP may deliver an answer in pieces. Until it is complete this yields nothing, and m_marks
    // lives in the driver so that it lasts from one arrival to the next.
    const std::optional<F::TCompleteAnswer> answer = F::TakeCompleteAnswer(engine(), m_marks);
    if (!answer)
        return;
    if (answer->kind == TPendingKind::Verify)
        EvaluateVerifyAnswer(answer->bytes);
    else
        F::FinishPosting(engine(), answer->bytes);
}

// Returns the first slot whose name matches, or 0 for none; when two fields would match, the lower
// slot wins.
int TInnQuestDriver::MatchingSlot(const TTempDBEntry& entry, const QByteArray& answer)
{
    for (int slot = 1; slot <= kNameSlots; ++slot) {
        // The blank in front of the first part would use up one of the letters the letter check compares.
        const QByteArray name = NormalizedName(NameField(answer, slot)).mid(1);
        if (engine().GuestNameMatches(entry, {}, name))
            return slot;
    }
    return 0;
}

void TInnQuestDriver::EvaluateVerifyAnswer(const QByteArray& answer)
{
    if (F::Status(answer) != kNamesFollow) {
        engine().FinishPendingVerify(false, F::RefusalText(answer), {}, answer);
        return;
    }
    // The answer can arrive when no entry is pending any more; the verify is still finished, as
    // not found.
    TTempDBEntry* entry = engine().PendingEntry();
    if (!entry) {
        engine().FinishPendingVerify(false, ResultText::NotFound, {}, answer);
        return;
    }
    const int slot = MatchingSlot(*entry, answer);
    // The name is passed on as the answer spelled it, not in the normalized form used for
    // comparing. Slot 0 goes with an empty name.
    F::FinishVerify(engine(), *entry, slot,
                    slot > 0 ? F::Left(NameField(answer, slot), F::kNameWidth) : QByteArray(), answer);
}
