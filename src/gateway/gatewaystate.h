#pragma once
#include <QByteArray>
#include <QString>

// The process-wide values where the request processor, the settings code and the application meet.
// Touched only on the main thread. A request's own values (its outcome, the guest's names) travel with
// the request, not here. Detail logging is not mirrored here: the operator log's LogEnabled() is the one
// switch.
struct GatewayState {
    enum TPhase { Idle = 0, Waiting = 1, Done = 2 };

    int InterfaceCode = 0; // the operator's chosen type: what the hotspot's answers and the health route name
    bool PmsConnected = false;
    TPhase Phase = Idle;
    bool Busy = false;
    bool GuestPays = true;
    QString DataFolder; // with a trailing separator
};
