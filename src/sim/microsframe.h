#pragma once
#include "sim/simguest.h"

#include <QByteArray>
#include <QList>

// The PMS side of the framing the Micros family shares: SOH, text up to ETX, four checksum characters,
// EOT. Positions are 1-based and count the SOH, as the PMS documentation does.
namespace MicrosSimFrame {

constexpr char kSoh = '\x01';
constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
constexpr char kEot = '\x04';
constexpr char kAck = '\x06';

// SOH + text + checksum + EOT.
QByteArray Frame(const QByteArray& text);
// Takes the complete frames out of a buffer; ACK bytes and stray bytes in front of an SOH are dropped.
QList<QByteArray> TakeFrames(QByteArray& buffer);
// Do the four characters before EOT hold the byte sum of the text?
bool ChecksumHolds(const QByteArray& frame);
// The text of a frame (from position 2 to the ETX).
QByteArray TextOf(const QByteArray& frame);
// Bytes of a frame at a 1-based position.
QByteArray Field(const QByteArray& frame, int position, int width);
// The header an answer repeats from its request: positions 2-22 (workstation, STX, message type).
QByteArray HeaderOf(const QByteArray& request);
// The header of a request from workstation "CompName", number 1, message type " 1" or " 2".
QByteArray DefaultHeader(const QByteArray& messageType);
// An answer: the header, then from position 23 on the payload, then ETX, framed.
QByteArray Answer(const QByteArray& header, const QByteArray& payload);
// A status character and its 15-character text.
QByteArray StatusPayload(char status, const QByteArray& text);
// 16-character name fields, space-filled.
QByteArray NameFields(const QList<QByteArray>& names);
// How these PMS write a guest: "SMITH,JOHN", upper case, cut to 16.
QByteArray NameFieldOf(const TSimGuest& guest);

} // namespace MicrosSimFrame
