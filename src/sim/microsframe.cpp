/*
 * Builds and takes apart the byte frames of the Micros link. Answer joins header, payload and ETX
 * and hands them to Frame; TakeFrames cuts whole frames out of received bytes, and ChecksumHolds
 * and the field readers then work on one frame at a time. Nothing is remembered between calls:
 * unfinished input stays in the caller's buffer.
 */
#include "sim/microsframe.h"

#include "base/textroutines.h"

namespace MicrosSimFrame {

QByteArray Frame(const QByteArray& text)
{
    return kSoh + text + ByteSumHex(text).left(4) + kEot;
}

QList<QByteArray> TakeFrames(QByteArray& buffer)
{
    QList<QByteArray> frames;
    for (;;) {
        const qsizetype start = buffer.indexOf(kSoh);
        if (start < 0) {
            buffer.clear(); // ACKs and noise between frames
            break;
        }
        const qsizetype end = buffer.indexOf(kEot, start);
        if (end < 0) {
            // An unfinished frame stays, now starting at its SOH, until a later call finds its
            // EOT.
            buffer.remove(0, start);
            break;
        }
        frames.append(buffer.mid(start, end + 1 - start));
        buffer.remove(0, end + 1);
    }
    return frames;
}

QByteArray TextOf(const QByteArray& frame)
{
    const qsizetype etx = frame.lastIndexOf(kEtx);
    return etx < 1 ? QByteArray() : frame.mid(1, etx);
}

bool ChecksumHolds(const QByteArray& frame)
{
    const qsizetype etx = frame.lastIndexOf(kEtx);
    // With the ETX at index 22 a whole frame has 28 bytes: 23 up to the ETX, four checksum
    // characters and the EOT.
    if (etx < 1 || frame.size() != etx + 6)
        return false;
    return frame.mid(etx + 1, 4) == ByteSumHex(TextOf(frame)).left(4);
}

QByteArray Field(const QByteArray& frame, int position, int width)
{
    return frame.mid(position - 1, width);
}

QByteArray HeaderOf(const QByteArray& request)
{
    return Field(request, 2, 21);
}

QByteArray DefaultHeader(const QByteArray& messageType)
{
    // 4 + 14 + 1 bytes and a two-character messageType make the 21 bytes that HeaderOf reads back.
    return QByteArray("   1") + QByteArray("CompName").leftJustified(14, ' ') + kStx + messageType;
}

QByteArray Answer(const QByteArray& header, const QByteArray& payload)
{
    return Frame(header + payload + kEtx);
}

QByteArray StatusPayload(char status, const QByteArray& text)
{
    return status + text.leftJustified(15, ' ', true);
}

QByteArray NameFields(const QList<QByteArray>& names)
{
    QByteArray out;
    for (const QByteArray& n : names)
        out += n.leftJustified(16, ' ', true);
    return out;
}

QByteArray NameFieldOf(const TSimGuest& guest)
{
    return (guest.lastName.toUpper() + ',' + guest.firstName.toUpper()).left(16);
}

} // namespace MicrosSimFrame
