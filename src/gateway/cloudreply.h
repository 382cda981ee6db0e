#pragma once
#include "engine/interfacetype.h"

#include <QByteArray>

// The per-request record the cloud reply is built from. Every text is held cut to its bound;
// set them through set() so the bound is never forgotten.
// NUL to 0x1F and DEL: bytes a cloud reply never carries raw in a value the guest or the PMS chose.
inline bool IsControlByte(char c)
{
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

struct TCloudReply {
    enum TKind { None = 0, Verify = 1, Payment = 2 };
    static constexpr int kIsChilli = 10, kIdentity = 50, kInterfaceText = 50, kIp = 50, kMac = 50, kRoom = 50,
                         kName = 100, kStatus = 10, kDescription = 255, kReference = 100, kDiscount = 100,
                         kResNumber = 100, kAmount = 100, kPricePlan = 10, kUamPort = 10, kUamIp = 50,
                         kChallenge = 50, kUserUrl = 255;

    int Kind = None;
    TAnswerVariant Variant = TAnswerVariant::Plain; // which extra values a verify reply carries
    QByteArray IsChilli, Identity, InterfaceText, Ip, Mac, Room, FirstName, LastName, Status, Description,
        Reference1, Reference2, Defref1, Discount, ResNumber, Amount, PricePlan, UamPort, UamIp, Challenge,
        UserUrl;

    static void set(QByteArray& field, const QByteArray& value, int bound) { field = value.left(bound); }
    // For values the PMS or the guest chose: "&", CR and LF would start a forged pair for the receiver,
    // and no control byte (NUL to 0x1F, 0x7F) is passed on raw. Each becomes a blank.
    static void setUntrusted(QByteArray& field, const QByteArray& value, int bound);
};
