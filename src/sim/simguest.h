#pragma once
#include <QByteArray>
#include <QList>

// One guest of a simulated PMS. Each simulator uses the fields its protocol carries.
struct TSimGuest {
    QByteArray room;
    QByteArray resNo;
    QByteArray firstName;
    QByteArray lastName;
    QByteArray salutation;
    QByteArray profileId;
    QByteArray hotelId;
    QByteArray reference1;
    QByteArray reference2;
    QByteArray defref1;
    QByteArray arrival = "202401011400";   // YYYYMMDDHHNN
    QByteArray departure = "202401051100"; // YYYYMMDDHHNN
    double creditLimit = 500;
    double balance = 0;
};

// A small hotel for tests and for running a simulator by hand: room 101 John Smith (R1001), room 102
// Mary Jones (R1002) and Peter Brown (R1003), each with its own profile, credit limit and references.
QList<TSimGuest> SampleGuests();
