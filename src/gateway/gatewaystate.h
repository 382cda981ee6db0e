#pragma once
#include <QByteArray>
#include <QString>

// The process-wide values where the request processor, the application and the engine's event
// handlers meet. Touched only on the main thread. Detail logging is not mirrored here: the operator
// log's LogEnabled() is the one switch.
struct GatewayState {
    enum TPhase { Idle = 0, Waiting = 1, Done = 2 };

    int InterfaceCode = 0;
    bool PmsConnected = false;
    TPhase Phase = Idle;
    bool Busy = false;
    bool VerifyFound = false;
    bool PaymentDone = false;
    QByteArray ResultText;
    QByteArray FirstName;
    QByteArray LastName;
    QByteArray PaidRoom;
    QByteArray PaidFirstName;
    QByteArray PaidLastName;
    QByteArray Reference1;
    QByteArray Reference2;
    QByteArray Defref1;
    QByteArray Discount = "0.00";
    QByteArray ResNumber;
    bool GuestPays = true;
    QString DataFolder; // with a trailing separator
};
