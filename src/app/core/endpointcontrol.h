#pragma once
#include <QString>

// Stopping and starting the hotspot endpoint, as Save needs it.
class TEndpointControl {
public:
    virtual ~TEndpointControl() = default;
    virtual void stop() = 0;
    virtual bool start() = 0; // false when it cannot listen
};
