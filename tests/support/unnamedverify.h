#pragma once
// Verifies that name the guest of a room by nothing but a birth date or a reservation number. A type
// whose driver never compares the value must answer them as a verify that names nobody: Not Found
// (room-only verification is off), so the device cannot pay.
#include <QByteArray>
#include <QList>

struct TUnnamedVerify {
    const char* what;
    QByteArray query; // path and query of the hotspot's GET
    bool byBirthDate = false;
    bool byReservationNumber = false;
};

inline QList<TUnnamedVerify> UnnamedVerifies(const QByteArray& room, const QByteArray& mac)
{
    const QByteArray base = "/verify?ip=10.0.0.5&mac=" + mac + "&room=" + room;
    return {
        {"birth date only", base + "&birth_day=1&birth_month=2&birth_year=1999", true, false},
        {"reservation number only", base + "&resno=anything", false, true},
        {"both, no name", base + "&resno=anything&birth_day=1&birth_month=2&birth_year=1999", true, true},
    };
}
