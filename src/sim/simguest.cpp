/*
 * Builds the fixed guest list that a simulator can be given, filling each record through one
 * helper that derives the three references from the reservation number.
 */
#include "sim/simguest.h"

namespace {
TSimGuest Guest(const QByteArray& room, const QByteArray& resNo, const QByteArray& salutation,
                const QByteArray& firstName, const QByteArray& lastName, const QByteArray& profileId,
                const QByteArray& hotelId, double creditLimit)
{
    TSimGuest g;
    g.room = room;
    g.resNo = resNo;
    g.salutation = salutation;
    g.firstName = firstName;
    g.lastName = lastName;
    g.profileId = profileId;
    g.hotelId = hotelId;
    g.creditLimit = creditLimit;
    // Opera hands these back to the hotspot; one per reservation shows which guest they came from.
    g.reference1 = resNo + "-1";
    g.reference2 = resNo + "-2";
    g.defref1 = resNo + "-D";
    return g;
}
} // namespace

QList<TSimGuest> SampleGuests()
{
    // Room 102 appears twice on purpose of lookup by room: it yields R1002 and then R1003, who
    // belong to different hotels.
    return {Guest("101", "R1001", "Mr", "John", "Smith", "P501", "H1", 500),
            Guest("102", "R1002", "Mrs", "Mary", "Jones", "P502", "H1", 300),
            Guest("102", "R1003", "Mr", "Peter", "Brown", "P503", "H2", 250)};
}
