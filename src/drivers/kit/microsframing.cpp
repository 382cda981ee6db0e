/*
 * Builds fixed-width requests between SOH and EOT and reads the answers by position. A request
 * passes the link and fit checks, is framed and goes to the link; a step that fails ends the
 * pending verify or payment itself, so the caller must not finish it again. TakeCompleteAnswer
 * later lifts the reply out of the engine's buffer, and FinishVerify or FinishPosting turns it
 * into a result. No state is kept here between calls: it lives in the engine, the device's entry
 * and the caller's search marks.
 */
#include "drivers/kit/microsframing.h"

#include "base/textroutines.h"
#include "engine/driverkit.h"
#include "engine/pmsengine.h"
#include "engine/pmslink.h"

namespace MicrosFraming {

QByteArray Checksum(const QByteArray& text)
{
    return ByteSumHex(text).left(4);
}

QByteArray Frame(const QByteArray& text)
{
    // The sum covers the text alone, so the closing ETX must already be in it when it comes here.
    return kSoh + text + Checksum(text) + kEot;
}

QByteArray Left(const QByteArray& value, int width)
{
    // The last argument makes Qt cut a longer value, so the field keeps its width and the ones
    // after it their positions.
    return value.leftJustified(width, ' ', true);
}

QByteArray Right(const QByteArray& value, int width)
{
    // Cutting keeps the leading bytes here too: "1234" in a width of 3 becomes "123", not "234".
    return value.rightJustified(width, ' ', true);
}

bool HasFramingBytes(const QByteArray& value)
{
    static const QByteArray framing = QByteArrayLiteral("\x01\x02\x03\x04\x06\r\n");
    for (char c : value)
        if (framing.contains(c))
            return true;
    return false;
}

bool FitsField(const QByteArray& value, int width)
{
    // The width counts bytes, not characters; an empty value fits.
    return value.size() <= width && !HasFramingBytes(value);
}

bool RemoveAcks(QByteArray& buffer)
{
    const qsizetype before = buffer.size();
    buffer.replace(QByteArray(1, kAck), QByteArray());
    return buffer.size() != before;
}

QByteArray At(const QByteArray& answer, int position, int width)
{
    // Position 1 is index 0. A position past the end gives an empty array, so short answers need
    // no check here.
    return answer.mid(position - 1, width);
}

char Status(const QByteArray& answer)
{
    return answer.size() >= kStatusPosition ? answer.at(kStatusPosition - 1) : '\0';
}

bool IsErrorStatus(char status)
{
    return status == '?' || status == '/' || status == '!';
}

QByteArray ErrorText(const QByteArray& answer)
{
    // Reads positions 24 to 38, directly behind the status character at 23.
    return At(answer, kStatusPosition + 1, kErrorTextWidth).trimmed();
}

QByteArray RefusalText(const QByteArray& answer)
{
    const QByteArray text = ErrorText(answer);
    // ErrorText has trimmed the field, so one filled with spaces counts as no text.
    return text.isEmpty() ? ResultText::ServerError : text;
}

QByteArray WorkstationNumberField(const QByteArray& workstationNum)
{
    return QByteArray("   ") + (workstationNum.isEmpty() ? ' ' : workstationNum.at(0));
}

QByteArray OperatorField(TPmsEngine& engine, const char* label, const QByteArray& value, int width)
{
    if (value.size() <= width)
        return value;
    const QByteArray cut = value.left(width);
    engine.Log(QByteArray(label) + " \"" + value + "\" is longer than " + QByteArray::number(width) +
               " characters; sent as \"" + cut + "\"");
    return cut;
}

QByteArray RequestHeader(TPmsEngine& engine, const TWorkstation& workstation)
{
    // Cut before padding, because Left would shorten the name without a log line. Four bytes of
    // number and 14 of name make the 18 of the header.
    const QByteArray name = OperatorField(engine, "Workstation", workstation.name, kWorkstationWidth);
    return WorkstationNumberField(workstation.number) + Left(name, kWorkstationWidth);
}

bool RefuseUnfitVerifyRoom(TPmsEngine& engine, const QByteArray& room, int width)
{
    if (FitsField(room, width))
        return false;
    engine.Log("Verify refused: the room number is longer than " + QByteArray::number(width) +
               " characters or holds control characters; nothing sent");
    engine.FinishPendingVerify(false, ResultText::NotFound);
    return true;
}

bool RefuseUnfitPosting(TPmsEngine& engine, const QByteArray& room, int roomWidth, TAmount amount,
                        int amountWidth)
{
    // The amount is measured as the text AmountText makes of it, not by its numeric value.
    if (FitsField(room, roomWidth) && FitsField(AmountText(amount), amountWidth))
        return false;
    engine.Log("Posting refused: the room number or the amount does not fit its field; nothing sent");
    engine.FinishPendingPayment(false, ResultText::ServerError, amount);
    return true;
}

void SendVerify(TPmsEngine& engine, const QByteArray& logPrefix, const QByteArray& message)
{
    // Logged before the send, so the detail log shows the request even when the link refuses it.
    engine.DetailLog(logPrefix + message);
    if (!engine.link().Send(message))
        engine.FinishPendingVerify(false, ResultText::NotConnected);
}

void SendPosting(TPmsEngine& engine, const QByteArray& logPrefix, const QByteArray& message, TAmount amount)
{
    engine.DetailLog(logPrefix + message);
    if (!engine.link().Send(message))
        engine.FinishPendingPayment(false, ResultText::ServerDisconnected, amount);
}

std::optional<TFramedPosting> PostingFor(TPmsEngine& engine, const TWorkstation& workstation, bool linkUp,
                                         const TTempDBEntry& entry, TAmount amount, int roomWidth,
                                         int amountWidth)
{
    // Tested before the fit, so a payment on a dead link is answered as disconnected even if its
    // room is too long.
    if (!linkUp) {
        engine.FinishPendingPayment(false, ResultText::ServerDisconnected, amount);
        return std::nullopt;
    }
    if (RefuseUnfitPosting(engine, entry.Room, roomWidth, amount, amountWidth))
        return std::nullopt;
    // Sequence stays 0 here; the caller has to set it before building the message.
    TFramedPosting p;
    p.Room = entry.Room;
    p.MatchedName = entry.MatchedName;
    p.MatchedSlot = entry.MatchedSlot;
    p.WorkstationNum2 = workstation.number;
    p.Amount = amount;
    return p;
}

void RequestVerify(TPmsEngine& engine, const TWorkstation& workstation, bool linkUp, const QByteArray& room,
                   int roomWidth, TVerifyTextBuilder buildText)
{
    if (!linkUp) {
        engine.FinishPendingVerify(false, ResultText::NotConnected);
        return;
    }
    if (RefuseUnfitVerifyRoom(engine, room, roomWidth))
        return;
    // Reached only with the link up and a fitting room, so buildText need not test either.
    SendVerify(engine, "Request Roomstatus : ", Frame(buildText(RequestHeader(engine, workstation), room)));
}

std::optional<TCompleteAnswer> TakeCompleteAnswer(TPmsEngine& engine, TAnswerMarks& marks)
{
    // Done before the pending test, so ACKs leave the buffer even when no request waits.
    if (marks.ack.In(engine) >= 0) {
        QByteArray buffer = engine.Answer();
        RemoveAcks(buffer);
        engine.ReplaceAnswer(buffer);
    }
    const TPendingKind pending = engine.pendingKind();
    if (pending == TPendingKind::None)
        return std::nullopt;
    if (engine.DetailLogEnabled())
        engine.DetailLog((pending == TPendingKind::Verify ? "PMS VERIFY: " : "PMS PAYMENT: ") +
                         engine.Answer());
    // Without an EOT the bytes stay in the engine's buffer and the next call looks again.
    if (marks.eot.In(engine) < 0)
        return std::nullopt;
    return TCompleteAnswer{pending, engine.TakeAnswer()};
}

void FinishVerify(TPmsEngine& engine, TTempDBEntry& entry, int slot, const QByteArray& matchedName,
                  const QByteArray& answer)
{
    // Slot 0 leaves the entry's earlier name and slot untouched.
    if (slot > 0) {
        entry.MatchedName = matchedName;
        entry.MatchedSlot = slot;
    }
    // One blank guest goes along in both outcomes; the matched name travels in the entry instead.
    TGuestSearchResult result;
    result.Guests.append(TGuestData{});
    engine.FinishPendingVerify(slot > 0, slot > 0 ? ResultText::Found : ResultText::NotFound, result, answer);
}

void FinishPosting(TPmsEngine& engine, const QByteArray& answer)
{
    if (IsErrorStatus(Status(answer)))
        engine.FinishPendingPayment(false, RefusalText(answer));
    else
        engine.FinishPendingPayment(true, ResultText::Success);
}

} // namespace MicrosFraming
