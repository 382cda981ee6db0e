#pragma once
#include "drivers/micros/microsdriver.h"

// IDS-Micros: the Micros protocol over TCP only, with a "0" in name field 2 for a room without guests
// and name fields 2 to 4 read as they stand.
class TIdsMicrosDriver : public TMicrosDriver {
public:
    using TMicrosDriver::TMicrosDriver;

protected:
    bool HasNoGuestMarker() const override { return true; }
    bool ReadsCommasInLaterNames() override { return false; }
};
