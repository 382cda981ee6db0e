/*
 * Answers room status and posting frames from the simulator's guest list. Requests are cut from
 * the receive buffer, and one whose checksum holds is told apart by the length of its text alone:
 * 166 bytes ask for a room, 209 book a charge. Each answer reuses the header of its request. A
 * refusal set beforehand is sent before a posting's guest, slot or amounts are looked at.
 */
#include "sim/innquestsimulator.h"

#include "sim/microsframe.h"

namespace S = MicrosSimFrame;

namespace {
constexpr int kVerifyTextLength = 166;
constexpr int kPostingTextLength = 209;
} // namespace

void TInnQuestSimulator::setPostingRefusal(char status, const QByteArray& text)
{
    m_refusalStatus = status;
    m_refusalText = text;
}

QList<QByteArray> TInnQuestSimulator::TakeRequests(QByteArray& buffer)
{
    return S::TakeFrames(buffer);
}

QByteArray TInnQuestSimulator::AnswerFor(const QByteArray& request)
{
    const QByteArray header = S::HeaderOf(request);
    if (!S::ChecksumHolds(request))
        return S::Answer(header, S::StatusPayload('!', "CHECKSUM ERROR"));
    const qsizetype length = S::TextOf(request).size();
    if (length == kVerifyTextLength)
        return RoomStatus(request);
    if (length == kPostingTextLength)
        return Posting(request);
    return S::Answer(header, S::StatusPayload('!', "UNKNOWN MESSAGE"));
}

QByteArray TInnQuestSimulator::RoomStatus(const QByteArray& request)
{
    QList<QByteArray> names;
    for (const TSimGuest& g : guestsInRoom(S::Field(request, 24, 4).trimmed()))
        names.append(S::NameFieldOf(g));
    // The answer carries exactly eight name fields: two guests give two names and six empty ones,
    // and a ninth guest is cut off.
    while (names.size() < 8)
        names.append(QByteArray());
    return S::Answer(S::HeaderOf(request), S::StatusPayload('?', {}) + S::NameFields(names.mid(0, 8)));
}

QByteArray TInnQuestSimulator::Posting(const QByteArray& request)
{
    const QByteArray header = S::HeaderOf(request);
    if (m_refusalStatus)
        return S::Answer(header, S::StatusPayload(m_refusalStatus, m_refusalText));
    const QList<TSimGuest> guests = guestsInRoom(S::Field(request, 24, 6).trimmed());
    // Slots count from 1. Text that is no number becomes 0, so the range test refuses it before
    // guests[slot - 1] is read.
    const int slot = S::Field(request, 50, 1).toInt();
    const QByteArray matchedName = S::Field(request, 34, 16);
    const bool amountsAgree = S::Field(request, 80, 10) == S::Field(request, 90, 10);
    if (slot < 1 || slot > guests.size() ||
        matchedName != S::NameFieldOf(guests[slot - 1]).leftJustified(16) || !amountsAgree)
        return S::Answer(header, S::StatusPayload('/', "NO SUCH GUEST"));
    return S::Answer(header, S::StatusPayload(' ', "POSTED"));
}
