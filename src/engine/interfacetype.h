#pragma once
#include <QList>
#include <memory>

class TPmsEngine;
class TPmsDriver;

// How an interface type reaches its PMS.
enum class TTransport { None, Link, Http, Soap, Database, Files };

// What the engine's request time-out does besides freeing the engine.
enum class TTimeoutReport {
    Nothing,       // the engine becomes idle; the endpoint ends its own wait
    PendingResult, // the pending verify or payment is reported as "Timeout"
};

// What the request time-out closes before it reports.
enum class TTimeoutClose { Nothing, Link, HttpClients };

// The sequence step run before a posting goes to the driver.
enum class TSequenceStep { None, AdvanceBeforePosting };

// What a payment needs of the guest's cache entry before the driver is called.
enum class TPostingPrecondition {
    None,
    RoomOrReservation, // else "Guest not verified"
    RoomOrWait,        // else nothing is called and the request ends by the time-out
};

// What a type's driver compares, besides the room, to tell that the guest is the one staying there.
// Only these name a guest: a value the hotspot sent that the driver never looks at must not unlock
// the room (a made-up birth date would otherwise verify anyone who knows a room number).
struct TGuestChecks {
    bool names = true;
    bool reservationNumber = false;
    bool birthDate = false;
};

// What "/health" calls a usable PMS for this type.
enum class THealthRule {
    LinkConnected, // the link is connected (or its serial port open)
    NoHttpOutage,  // the PMS's HTTP server is not in an outage
    NoPms,         // there is no PMS to use
    Configured,    // nothing to watch once configured (the driver reports its own failures)
};

// Which extra values the hotspot's verify answer carries.
enum class TAnswerVariant { Plain, OperaReferences, DiscountAndResNumber };

// One interface type: everything the engine, the request processor and the settings code need to
// know about it, so that none of them asks "is this type XYZ". Listed once, in one table
// (each type's module, listed in drivers/typeregistry.cpp); a type without a driver has a row without a
// factory.
struct TInterfaceType {
    using TDriverFactory = std::unique_ptr<TPmsDriver> (*)(TPmsEngine&);

    int code = 0;
    const char* name = "";
    TTransport transport = TTransport::None;
    THealthRule health = THealthRule::NoPms;
    bool postingFrame = false; // PostCharge serves it; without it a payment is ignored
    TSequenceStep sequenceStep = TSequenceStep::None;
    TPostingPrecondition postingPrecondition = TPostingPrecondition::None;
    TTimeoutReport timeoutReport = TTimeoutReport::Nothing;
    TTimeoutClose timeoutCloses = TTimeoutClose::Nothing;
    bool refusedWhileLinkDown = false; // the endpoint refuses requests while the PMS link is down
    bool busyException = false;        // the driver may admit a verify while one is pending
    bool keepsTypedLastName = false;   // the posting uses the last name the guest typed
    bool upperCasesNames = false;      // the endpoint hands the names over upper-cased
    bool logsNameComparisons = false;  // every name comparison is an operator-log entry
    bool dropsLinkOnClose = false;     // closing the program drops the link first
    bool appliesNameCheck = true;      // Save and start-up hand the letter check to the engine
    TGuestChecks guestChecks;
    TAnswerVariant answerVariant = TAnswerVariant::Plain;
    TDriverFactory createDriver = nullptr;
};

// The rows of every interface type, looked up by code. A code without a row gets the row of an
// unknown type: no driver, no posting frame, a time-out that only frees the engine.
class TInterfaceTable {
public:
    explicit TInterfaceTable(QList<TInterfaceType> rows) : m_rows(std::move(rows)) {}

    const TInterfaceType& row(int code) const;
    const QList<TInterfaceType>& rows() const { return m_rows; }

private:
    QList<TInterfaceType> m_rows;
};
