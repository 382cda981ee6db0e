#pragma once
// A commented skeleton of an interface type, compiled with the drivers but registered nowhere: copy this
// folder to src/drivers/<type>/, rename, fill in. It answers every verify "Found" from a PMS that is not
// there, which is exactly what a first test of a new type wants.
//
// A type is this one folder:
//   - the driver (this file pair): the protocol, its records and timers. It talks to the engine only
//     through TPmsDriver's calls and the engine's request API (PendingEntry, FinishPendingVerify,
//     FinishPendingPayment, GuestNameMatches, Answer/ClearAnswer, Log/DetailLog), and reads its own
//     settings struct through settings();
//   - the module (prototypemodule.*): its code, its settings struct, its row (what a time-out does, the
//     posting frame, which values it compares, its health rule, the driver factory), its entry in the
//     window's list, its settings group (captions, defaults, kinds: the window, --save, --show and "/sett"
//     read them), its binding table (where each field is stored) and how the settings reach the engine
//     (its Configure operation).
// Then one line in drivers/typeregistry.cpp, a simulator in src/sim/ and tests when the protocol needs
// them, and its section in docs/interfaces.md.
#include "drivers/prototype/prototypemodule.h"
#include "engine/pmsdriver.h"

#include <QByteArray>

class TPrototypeDriver : public TConfiguredDriver<TPrototypeSettings> {
public:
    using TConfiguredDriver::TConfiguredDriver;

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
