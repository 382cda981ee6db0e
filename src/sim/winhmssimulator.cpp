/*
 * Answers pipe-separated requests framed by STX, ETX and a check byte. The number of fields alone
 * tells a verify from a posting; other counts get no answer. ACK bytes are counted while frames
 * are cut from the stream, before the base class records and answers those frames.
 */
#include "sim/winhmssimulator.h"

#include "base/clock.h"
#include "base/textroutines.h"

namespace {
constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
constexpr char kAck = '\x06';

QByteArray Stamp()
{
    // Fourteen digits, day first, unlike the year-first arrival and departure of a guest.
    return TClock::now().toString(QStringLiteral("ddMMyyyyHHmmss")).toLatin1();
}
} // namespace

QByteArray TWinhmsSimulator::Frame(const QList<QByteArray>& fields)
{
    QByteArray body;
    for (const QByteArray& f : fields)
        body += f + '|';
    body += kEtx;
    return kStx + body + char(XorChecksum(body));
}

QList<QByteArray> TWinhmsSimulator::Fields(const QByteArray& frame)
{
    QByteArray body = frame;
    if (body.startsWith(kStx))
        body.remove(0, 1);
    const qsizetype etx = body.indexOf(kEtx);
    if (etx >= 0)
        body.truncate(etx);
    QList<QByteArray> fields = body.split('|');
    // Removes just one empty piece, so empty fields at the end survive: a|| yields a and an empty
    // field.
    if (!fields.isEmpty() && fields.last().isEmpty())
        fields.removeLast();
    return fields;
}

bool TWinhmsSimulator::CheckByteMatches(const QByteArray& frame)
{
    // The shortest frame is STX, ETX and check byte; the sum covers what lies between STX and the
    // check byte, ETX included.
    if (frame.size() < 3 || !frame.startsWith(kStx) || frame.at(frame.size() - 2) != kEtx)
        return false;
    return XorChecksum(frame.mid(1, frame.size() - 2)) == static_cast<quint8>(frame.back());
}

QList<QList<QByteArray>> TWinhmsSimulator::parsedRequests() const
{
    QList<QList<QByteArray>> parsed;
    for (const QByteArray& r : requests())
        parsed.append(Fields(r));
    return parsed;
}

QList<QByteArray> TWinhmsSimulator::TakeRequests(QByteArray& buffer)
{
    QList<QByteArray> frames;
    for (;;) {
        const qsizetype start = buffer.indexOf(kStx);
        const QByteArray before = start < 0 ? buffer : buffer.left(start);
        // Counted only outside frames, as a check byte can also have the value of ACK; the counted
        // bytes are then dropped, so the next read does not count them twice.
        m_acks += int(before.count(kAck));
        if (start < 0) {
            buffer.clear();
            break;
        }
        buffer.remove(0, start);
        const qsizetype etx = buffer.indexOf(kEtx);
        if (etx < 0 || etx + 1 >= buffer.size())
            break; // the rest (or its check byte) is on its way
        frames.append(buffer.left(etx + 2));
        buffer.remove(0, etx + 2);
    }
    return frames;
}

QByteArray TWinhmsSimulator::AnswerFor(const QByteArray& request)
{
    const QList<QByteArray> f = Fields(request);
    if (f.size() == 2) {
        const QList<TSimGuest> inRoom = guestsInRoom(f.at(1));
        if (inRoom.isEmpty())
            return Frame({Stamp(), f.at(1), "1", "", ""});
        const TSimGuest& g = inRoom.first();
        // Last name first: the gateway's letter check reads the first letters of this field.
        return Frame({Stamp(), f.at(1), "0", g.lastName + ' ' + g.firstName, g.resNo});
    }
    if (f.size() == 8)
        return Frame({Stamp(), f.at(1), f.at(4), m_postingResult});
    return {};
}
