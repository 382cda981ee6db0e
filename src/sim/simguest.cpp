#include "sim/simguest.h"

QList<TSimGuest> SampleGuests()
{
    TSimGuest smith;
    smith.room = "101";
    smith.resNo = "R1001";
    smith.firstName = "John";
    smith.lastName = "Smith";
    smith.salutation = "Mr";
    smith.profileId = "P501";
    smith.hotelId = "H1";

    TSimGuest jones = smith;
    jones.room = "102";
    jones.resNo = "R1002";
    jones.firstName = "Mary";
    jones.lastName = "Jones";
    jones.salutation = "Mrs";
    jones.profileId = "P502";

    TSimGuest brown = jones;
    brown.resNo = "R1003";
    brown.firstName = "Peter";
    brown.lastName = "Brown";
    brown.salutation = "Mr";
    brown.profileId = "P503";

    return {smith, jones, brown};
}
