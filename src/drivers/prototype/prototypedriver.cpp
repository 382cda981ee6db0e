#include "drivers/prototype/prototypedriver.h"

#include "engine/driverkit.h"
#include "engine/guestcache.h"
#include "engine/pmsengine.h"

void TPrototypeDriver::Verify(TTempDBEntry& entry)
{
    // The result the hotspot's answer is built from: the room as the PMS knows it and its guests.
    TGuestSearchResult result;
    result.Number = cutField(entry.Room, TGuestSearchResult::kNumber);
    TGuestData guest;
    guest.FirstName = entry.FirstName;
    guest.Surname = entry.LastName;
    result.Guests.append(guest);
    // A real driver compares the PMS's names with engine().GuestNameMatches(entry, first, last) and
    // answers ResultText::NotFound when they differ; "Found" lets the device pay.
    engine().FinishPendingVerify(true, ResultText::Found, result);
}

void TPrototypeDriver::Post(TTempDBEntry&, const QByteArray&, TAmount amount)
{
    // A real driver sends the posting and answers from the PMS's reply: ResultText::Success, or the
    // PMS's own text on failure.
    engine().FinishPendingPayment(true, ResultText::Success, amount);
}
