#pragma once
#include "engine/driverkit.h"

#include <QByteArray>
#include <optional>

class TPmsEngine;
struct TTempDBEntry;
enum class TPendingKind : quint8;

// The framing Micros, IDS-Micros and InnQuest share: SOH, a fixed-width space-padded text that ends
// with ETX, the first four characters of the text's byte sum in hexadecimal, EOT. Answers are read at
// fixed positions counted from 1 at the first byte of the receive buffer.
namespace MicrosFraming {

constexpr char kSoh = '\x01';
constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
constexpr char kEot = '\x04';
constexpr char kAck = '\x06';

// Position of an answer's status character (the first character of name 1 on a Micros guest list).
constexpr int kStatusPosition = 23;
constexpr int kNameWidth = 16;
constexpr int kErrorTextWidth = 15;
constexpr int kWorkstationWidth = 14;

// SOH + text + checksum + EOT.
QByteArray Frame(const QByteArray& text);
// The four checksum characters of a text.
QByteArray Checksum(const QByteArray& text);

// A value placed left-aligned (or right-aligned) in a field of width, filled with spaces. The caller
// has made sure the value fits.
QByteArray Left(const QByteArray& value, int width);
QByteArray Right(const QByteArray& value, int width);

// Bytes that would break the framing or the fixed positions if a value carried them.
bool HasFramingBytes(const QByteArray& value);
// Can a value the guest typed go into a field of this width unchanged?
bool FitsField(const QByteArray& value, int width);

// Removes every ACK byte; true when there was one.
bool RemoveAcks(QByteArray& buffer);

// Bytes at a 1-based position of an answer (fewer, or none, when the answer is shorter).
QByteArray At(const QByteArray& answer, int position, int width);
// The status character of an answer; 0 when the answer is too short to have one.
char Status(const QByteArray& answer);
// "?", "/" and "!": the PMS refused the request; its text follows.
bool IsErrorStatus(char status);
// The PMS's text after the status character, trimmed.
QByteArray ErrorText(const QByteArray& answer);
// The result text of a refused request: the PMS's text, "Server Error" when it sent none.
QByteArray RefusalText(const QByteArray& answer);

// The first four positions of every request: three spaces and the first character of the
// workstation number.
QByteArray WorkstationNumberField(const QByteArray& workstationNum);
// An operator setting cut to its field; a cut is written to the operator log, since the PMS then sees
// another value than the one typed in the window.
QByteArray OperatorField(TPmsEngine& engine, const char* label, const QByteArray& value, int width);
// Positions 1-18 of every request: the workstation number and the workstation name.
// The workstation a request names (the operator's settings).
struct TWorkstation {
    QByteArray name, number;
};
QByteArray RequestHeader(TPmsEngine& engine, const TWorkstation& workstation);

// A room the guest typed that would not fit the verify's room field would shift every field after it
// (the PMS could read another room): the verify is answered "Not Found" and nothing is sent. True when
// the verify was refused.
bool RefuseUnfitVerifyRoom(TPmsEngine& engine, const QByteArray& room, int width);
// Likewise for a posting's room and amount, answered "Server Error".
bool RefuseUnfitPosting(TPmsEngine& engine, const QByteArray& room, int roomWidth, TAmount amount,
                        int amountWidth);
// What every framed posting carries besides the request header: the guest the verify matched.
struct TFramedPosting {
    QByteArray Room;
    QByteArray MatchedName;
    qint32 MatchedSlot = 0;
    QByteArray WorkstationNum2;
    qint32 Sequence = 0;
    TAmount Amount;
};
// The posting for the guest a verify matched (no sequence number yet), or nothing when it must not go
// out: on a link that is down ("Server Disconnected"), or for a room or amount that does not fit its
// field ("Server Error"); the payment has then been answered.
std::optional<TFramedPosting> PostingFor(TPmsEngine& engine, const TWorkstation& workstation, bool linkUp,
                                         const TTempDBEntry& entry, TAmount amount, int roomWidth,
                                         int amountWidth);

// Sends a framed request with its detail line; a link that takes nothing ends the request at once.
void SendVerify(TPmsEngine& engine, const QByteArray& logPrefix, const QByteArray& message);
void SendPosting(TPmsEngine& engine, const QByteArray& logPrefix, const QByteArray& message, TAmount amount);

// The verify of a room: "Not connected" at once while the link is down, "Not Found" for a room that does
// not fit its field, otherwise the text buildText makes from the request header and the room, framed.
using TVerifyTextBuilder = QByteArray (*)(const QByteArray& header, const QByteArray& room);
void RequestVerify(TPmsEngine& engine, const TWorkstation& workstation, bool linkUp, const QByteArray& room,
                   int roomWidth, TVerifyTextBuilder buildText);

// What the link has brought while a request waits: ACK bytes are dropped (an answer in the same buffer
// stays), the rest is logged; once it holds the EOT it is taken from the engine's buffer and returned
// with the kind of request it answers.
struct TCompleteAnswer {
    TPendingKind kind;
    QByteArray bytes;
};
// Where the ACK and EOT bytes are, searched only in what arrived since the last look; one per driver.
struct TAnswerMarks {
    TAnswerSearch ack{QByteArray(1, kAck)};
    TAnswerSearch eot{QByteArray(1, kEot)};
};
std::optional<TCompleteAnswer> TakeCompleteAnswer(TPmsEngine& engine, TAnswerMarks& marks);

// A guest list answered: the device's entry keeps the matched name and slot when a slot matched (0: none),
// and the verify ends "Found" or "Not Found".
void FinishVerify(TPmsEngine& engine, TTempDBEntry& entry, int slot, const QByteArray& matchedName,
                  const QByteArray& answer);
// A posting answered: booked unless the status is an error one.
void FinishPosting(TPmsEngine& engine, const QByteArray& answer);

} // namespace MicrosFraming
