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

// A small hotel for running a simulator by hand: three rooms, one shared by two guests.
QList<TSimGuest> SampleGuests();
