#pragma once
// A commented skeleton of an interface type, compiled with the drivers but registered nowhere: copy this
// folder to src/drivers/<type>/, rename, fill in. It answers every verify "Found" from a PMS that is not
// there, which is exactly what a first test of a new type wants.
//
// What a type is made of today, and where each piece goes:
//   1. The driver (this file pair): the protocol, its records and timers. It talks to the engine only
//      through TPmsDriver's calls and the engine's request API (PendingEntry, FinishPendingVerify,
//      FinishPendingPayment, GuestNameMatches, Answer/ClearAnswer, Log/DetailLog).
//   2. Its row in the one table of types, src/drivers/interfacetypes.cpp: the code, the name, the
//      transport, the behaviour flags the engine and the endpoint read (what a time-out does, the posting
//      frame, which values it compares: guestChecks) and `createDriver = Make<TYourDriver>`.
//   3. Its code in engine/enginetypes.h (InterfaceCodes).
//   4. Its settings: a Configure operation of the engine that stores them, the typed config and binding
//      table in app/core/settingsbindings.*, the settings group in config/settingsmodel.cpp (captions,
//      defaults, kinds: the window, --save, --show and "/sett" read them from there).
//   5. A simulator in src/sim/, tests in tests/integration/test_<type>_gateway.cpp, its section in
//      docs/interfaces.md.
#include "engine/pmsdriver.h"

#include <QByteArray>

class TPrototypeDriver : public TPmsDriver {
public:
    using TPmsDriver::TPmsDriver;

    // The request's cache entry holds what the guest typed (room, names, reservation number, birth date).
    // A real driver sends its request here and finishes when the PMS answers (LinkDataArrived,
    // HttpAnswerPiece/HttpFinished); one that can answer at once may finish inside this call.
    void Verify(TTempDBEntry& entry) override;
    // Called only for a device whose last verify was "Found" and whose guest pays: the engine has run the
    // type's sequence step and precondition already.
    void Post(TTempDBEntry& entry, const QByteArray& description, TAmount amount) override;
    // The engine's request time-out fired; the row's timeoutReport says what the engine reports after.
    void TimedOut() override {}
};
