/*
 * Speaks a protocol of framed records: requests are cut from the stream and checked, parsed into
 * header and fields, and answered with frames built by the same class. Acknowledgements and frames
 * with a wrong check byte are filtered out while cutting, so the base class sees neither. A verify
 * may need several frames; the first is returned to the base class and the rest follow by timer,
 * unless one chunk is asked for.
 */
#include "sim/uhllsimulator.h"

#include "base/textroutines.h"

#include <QTimer>

namespace {
constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
constexpr int kFrameGapMs = 5; // between the messages of one answer, so they arrive apart
} // namespace

QByteArray TUhllSimRecord::field(const QByteArray& code) const
{
    for (const auto& f : fields)
        if (f.first == code)
            return f.second;
    return {};
}

QByteArray TUhllSimulator::Field(const QByteArray& code, const QByteArray& value)
{
    // The length takes three digits, so a value may have at most 999 bytes: code 144 with value 0
    // gives 1440010.
    return code + QByteArray::number(value.size()).rightJustified(3, '0') + value;
}

QByteArray TUhllSimulator::Frame(const QByteArray& type, const QByteArray& dmm, const QByteArray& sequence,
                                 const QByteArray& marker, const QByteArray& fields)
{
    const QByteArray record = type + dmm + "00" + sequence + marker + fields + kEtx;
    return kStx + record + char(XorChecksum(record));
}

TUhllSimRecord TUhllSimulator::Parse(const QByteArray& frame)
{
    const qsizetype etx = frame.lastIndexOf(kEtx);
    const QByteArray body = frame.mid(1, etx < 0 ? -1 : etx - 1);
    TUhllSimRecord r;
    r.type = body.mid(0, 2);
    r.dmm = body.mid(2, 3);
    r.sequence = body.mid(7, 4);
    r.marker = body.mid(11, 4);
    // The header takes 15 bytes, counting the two at offset 5 that are skipped. Each field is a
    // 3-byte code, a 3-digit length and the value, so 1440010 at 15 moves on to 22.
    for (qsizetype at = 15; at + 6 <= body.size();) {
        const int length = body.mid(at + 3, 3).toInt();
        r.fields.append({body.mid(at, 3), body.mid(at + 6, length)});
        at += 6 + length;
    }
    return r;
}

QList<TUhllSimRecord> TUhllSimulator::parsedRequests() const
{
    QList<TUhllSimRecord> parsed;
    for (const QByteArray& r : requests())
        parsed.append(Parse(r));
    return parsed;
}

QList<QByteArray> TUhllSimulator::TakeRequests(QByteArray& buffer)
{
    QList<QByteArray> frames;
    for (;;) {
        const qsizetype start = buffer.indexOf(kStx);
        if (start < 0) {
            buffer.clear();
            break;
        }
        buffer.remove(0, start);
        const qsizetype etx = buffer.indexOf(kEtx);
        // Keeps the partial frame for the next read; the check byte after ETX must have arrived as
        // well.
        if (etx < 0 || etx + 1 >= buffer.size())
            break;
        const QByteArray frame = buffer.left(etx + 2);
        buffer.remove(0, etx + 2);
        // STX sits at 0, so etx bytes from 1 run up to and including ETX, the span Frame() sums.
        if (XorChecksum(frame.mid(1, etx)) != static_cast<quint8>(frame.back())) {
            ++m_badFrames;
            continue;
        }
        const TUhllSimRecord parsed = Parse(frame);
        if (parsed.type == "45")
            m_acks.append(parsed);
        else
            frames.append(frame);
    }
    return frames;
}

QList<QByteArray> TUhllSimulator::VerifyAnswer(const TUhllSimRecord& request) const
{
    const QByteArray room = request.field("175");
    const QList<TSimGuest> inRoom = guestsInRoom(room);
    if (inRoom.isEmpty())
        return {Frame("25", request.dmm, request.sequence, "9999", Field("144", "1") + Field("175", room))};
    QList<QByteArray> frames;
    for (qsizetype i = 0; i < inRoom.size(); ++i) {
        const TSimGuest& g = inRoom[i];
        // Two guests give 0001 then 9999; a single guest gets 9999 straight away.
        const QByteArray marker =
            i + 1 == inRoom.size() ? QByteArray("9999") : QByteArray::number(i + 1).rightJustified(4, '0');
        frames.append(Frame("25", request.dmm, request.sequence, marker,
                            Field("008", g.lastName + ',' + g.firstName) + Field("106", g.resNo) +
                                Field("144", "0") + Field("175", g.room)));
    }
    return frames;
}

QByteArray TUhllSimulator::AnswerFor(const QByteArray& request)
{
    const TUhllSimRecord r = Parse(request);
    QList<QByteArray> frames;
    if (r.type == "37")
        frames = VerifyAnswer(r);
    else if (r.type == "61")
        frames = {Frame("62", r.dmm, r.sequence, "9999",
                        Field("175", r.field("175")) + Field("144", m_postingResult))};
    if (frames.isEmpty())
        return {};
    if (m_oneChunk)
        return frames.join();
    // Frame i leaves i * 5 ms later, so three guests spread over 0, 5 and 10 ms.
    for (qsizetype i = 1; i < frames.size(); ++i)
        QTimer::singleShot(int(i) * kFrameGapMs, this, [this, frame = frames[i]] { sendToAll(frame); });
    return frames.first();
}
