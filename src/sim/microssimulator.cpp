/*
 * Plays the PMS end of a Micros link: AnswerFor checks a frame's checksum, reads its message type
 * and passes it to RoomStatus or Posting. Both rely on the order in which guestsInRoom lists the
 * guests, because a posting names its guest by position in that list. Replies repeat the request's
 * header, and the flavour shapes both the names sent and the names accepted.
 */
#include "sim/microssimulator.h"

#include "sim/microsframe.h"

namespace S = MicrosSimFrame;

TMicrosSimulator::TMicrosSimulator(TMicrosFlavour flavour, QObject* parent)
    : TTcpSimulator(parent), m_flavour(flavour)
{}

void TMicrosSimulator::setPostingRefusal(char status, const QByteArray& text)
{
    m_refusalStatus = status;
    m_refusalText = text;
}

QByteArray TMicrosSimulator::NameFieldOf(const TSimGuest& guest) const
{
    if (m_flavour == TMicrosFlavour::Micros)
        return S::NameFieldOf(guest);
    return (guest.lastName.toUpper() + ' ' + guest.firstName.toUpper()).left(16);
}

int TMicrosSimulator::acksReceived() const
{
    return int(received().count(S::kAck));
}

QList<QByteArray> TMicrosSimulator::TakeRequests(QByteArray& buffer)
{
    return S::TakeFrames(buffer);
}

QByteArray TMicrosSimulator::AnswerFor(const QByteArray& request)
{
    if (!S::ChecksumHolds(request))
        return S::Answer(S::HeaderOf(request), S::StatusPayload('?', "CHECKSUM ERROR"));
    const QByteArray type = S::Field(request, 21, 2);
    if (type == " 1")
        return RoomStatus(request);
    if (type == " 2")
        return Posting(request);
    return S::Answer(S::HeaderOf(request), S::StatusPayload('?', "UNKNOWN MESSAGE"));
}

QByteArray TMicrosSimulator::RoomStatus(const QByteArray& request)
{
    QList<QByteArray> names;
    for (const TSimGuest& g : guestsInRoom(S::Field(request, 24, 4).trimmed()))
        names.append(NameFieldOf(g));
    names = names.mid(0, 4);
    // For an empty room this flavour sends a blank first field and seven spaces with "0" in the
    // second, which NameFields fills to 16.
    if (names.isEmpty() && m_flavour == TMicrosFlavour::IdsMicros)
        names = {QByteArray(), QByteArray("0").rightJustified(8)};
    // Otherwise an empty room still gets one name field, 16 spaces.
    if (names.isEmpty())
        names = {QByteArray()};
    return S::Answer(S::HeaderOf(request), S::NameFields(names));
}

QByteArray TMicrosSimulator::Posting(const QByteArray& request)
{
    const QByteArray header = S::HeaderOf(request);
    // A refusal that is set wins before any guest is looked up.
    if (m_refusalStatus)
        return S::Answer(header, S::StatusPayload(m_refusalStatus, m_refusalText));
    const QList<TSimGuest> guests = guestsInRoom(S::Field(request, 24, 16).trimmed());
    // Slots count from 1; toInt gives 0 for a blank or a letter, which the range check below
    // refuses.
    const int slot = S::Field(request, 60, 1).toInt();
    // Without its padding the name is compared as a prefix, so "SMITH" matches "SMITH,JOHN".
    const QByteArray matchedName = S::Field(request, 44, 16).trimmed();
    // The posting must name the guest at the position the room status listed it.
    if (slot < 1 || slot > guests.size() || matchedName.isEmpty() ||
        !NameFieldOf(guests[slot - 1]).startsWith(matchedName))
        return S::Answer(header, S::StatusPayload('/', "NO SUCH GUEST"));
    return S::Answer(header, S::StatusPayload(' ', "POSTED"));
}
