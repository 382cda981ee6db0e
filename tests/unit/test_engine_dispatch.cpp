// Dispatch rules of the engine: busy test, guest cache, payment frame, time-outs, configuration.
#include "drivers/cmnet/cmnetmodule.h"
#include "drivers/genericxml/genericxmldriver.h"
#include "drivers/genericxml/genericxmlmodule.h"
#include "drivers/innquest/innquestdriver.h"
#include "drivers/micros/microsdriver.h"
#include "drivers/micros/microsmodule.h"
#include "drivers/operaxmlpos/operaxmlposmodule.h"
#include "drivers/protel/proteldriver.h"
#include "drivers/protel/protelmodule.h"
#include "drivers/typeregistry.h"
#include "drivers/uhll/uhlldriver.h"
#include "drivers/uhll/uhllmodule.h"
#include "engine/pmsengine.h"
#include "engine/pmslink.h"
#include "engine/transactionlog.h"
#include "log/operatorlog.h"
#include "support/driversettings.h"
#include "support/engineprobe.h"
#include "support/recordingdriver.h"
#include "support/temphome.h"
#include "support/testamount.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// At 17 characters this stays below the 20 that an entry keeps of a MAC, so it is stored uncut.
const QByteArray kMac = "AA-BB-CC-DD-EE-01";

// Googletest builds a new fixture for each test, so the cache, the pending kind and the spies
// start fresh. Member order matters: the engine takes the home path and a pointer to the log, so
// both are declared before it and destroyed after it, and the spies need a constructed engine to
// connect to.
class EngineDispatch : public ::testing::Test {
protected:
    TempHome home;
    TOperatorLog log;
    TPmsEngine engine{home.path(), &log, BuiltInInterfaceTypes()};
    QSignalSpy searches{&engine, &TPmsEngine::verifyFinished};
    QSignalSpy payments{&engine, &TPmsEngine::paymentFinished};

    // Registers a recording driver under a code and makes that code active.
    RecordingDriver* activate(int code)
    {
        // The engine takes ownership through the unique_ptr, and the raw pointer is kept so that a
        // test can read what the driver recorded. It dangles once another driver is registered
        // under the same code or the engine is gone.
        auto* d = new RecordingDriver(engine);
        engine.ReplaceDriver(code, std::unique_ptr<TPmsDriver>(d));
        // The probe selects the code without a Configure call. Whether guests pay is a separate
        // setting that starts as false, so tests that expect a posting switch it on themselves.
        TEngineTestProbe::setInterface(engine, code);
        return d;
    }
    // The three flags say whether a first name, a last name and a reservation number are given.
    // Flagging the last name makes this a named verify, which reaches the driver even while
    // room-only verification is off.
    void verify(const QByteArray& mac, const QByteArray& room = "101", const QByteArray& last = "SMITH")
    {
        engine.VerifyGuest(mac, false, true, false, room, "", "", last, "", QDate());
    }
    // Reads the newest outcome, so at least one must have been raised: last() on an empty spy is
    // not allowed.
    QByteArray lastSearchText() const { return searches.last().at(0).value<TVerifyOutcome>().resultText; }
    QByteArray lastPaymentText() const { return payments.last().at(0).value<TPaymentOutcome>().resultText; }
};

TEST_F(EngineDispatch, FreshEngineHasDocumentedDefaults)
{
    EXPECT_EQ(engine.nameLetters(), 6);
    EXPECT_FALSE(engine.nameCheck());
    EXPECT_FALSE(engine.guestPays());
    EXPECT_EQ(engine.interfaceId(), 0);
    EXPECT_TRUE(engine.cache().isEmpty());
    EXPECT_EQ(int(engine.pendingKind()), 0);
    // This starting value is the base for the sequence test below, where codes that take a new
    // number show 2 and the others still show 1.
    EXPECT_EQ(engine.FSequence(), 1);
}

TEST_F(EngineDispatch, VerifyWhilePaymentPendingIsBusyAndLeavesCacheAlone)
{
    RecordingDriver* d = activate(InterfaceCodes::GenericXml);
    TEngineTestProbe::setGuestPays(engine, true);
    verify(kMac);
    // The verify has to end as found before the charge. While it is pending the payment would be
    // refused as busy, and without a found guest it would be refused as not verified.
    engine.FinishPendingVerify(true, "Found", {}, "");
    engine.PostCharge(kMac, "internet", AmountOf("5"));
    ASSERT_EQ(d->postings.size(), 1);
    // The pending kind reads 0 when the engine is idle, 1 while a verify waits and 2 while a
    // payment waits.
    ASSERT_EQ(int(engine.pendingKind()), 2);

    // The refusal comes before anything is stored or passed on: the second outcome carries the new
    // MAC, but the cache keeps its one entry and the driver has still seen one verify.
    verify("OTHER-MAC");
    ASSERT_EQ(searches.size(), 2);
    EXPECT_EQ(lastSearchText(), "Server Busy");
    EXPECT_FALSE(searches.last().at(0).value<TVerifyOutcome>().success);
    EXPECT_EQ(searches.last().at(0).value<TVerifyOutcome>().mac, "OTHER-MAC");
    EXPECT_TRUE(searches.last().at(0).value<TVerifyOutcome>().result.Guests.isEmpty());
    EXPECT_EQ(engine.cache().size(), 1);
    EXPECT_EQ(d->verifiedMacs.size(), 1);
}

// A refused payment still looks up the device's entry, so the outcome can name room 204 and JONES.
// Its amount is zero, not the 5 that was asked for, because nothing was charged.
TEST_F(EngineDispatch, PaymentWhileBusyReportsTheEntrysRoomAndNames)
{
    activate(InterfaceCodes::GenericXml);
    verify(kMac, "204", "JONES");
    engine.PostCharge(kMac, "internet", AmountOf("5"));
    ASSERT_EQ(payments.size(), 1);
    EXPECT_EQ(payments.last().at(0).value<TPaymentOutcome>().room, "204");
    EXPECT_EQ(payments.last().at(0).value<TPaymentOutcome>().lastName, "JONES");
    EXPECT_FALSE(payments.last().at(0).value<TPaymentOutcome>().success);
    EXPECT_EQ(payments.last().at(0).value<TPaymentOutcome>().amount, TAmount());
    EXPECT_EQ(lastPaymentText(), "Server Busy");
    EXPECT_EQ(int(engine.pendingKind()), 1); // the verify still waits
}

TEST_F(EngineDispatch, UhllLetsASecondVerifyThroughOnlyWhileItsDriverAdmitsIt)
{
    RecordingDriver* d = activate(InterfaceCodes::ComtrolUhll);
    verify("M1");
    verify("M2");
    // Both verifies reach the driver, and no outcome appears because the recording driver does not
    // answer by itself.
    EXPECT_EQ(d->verifiedMacs, QByteArrayList({"M1", "M2"}));
    EXPECT_TRUE(searches.isEmpty());

    d->admitsWhileBusy = false; // the driver holds records of the verify in progress
    verify("M3");
    EXPECT_EQ(d->verifiedMacs.size(), 2);
    EXPECT_EQ(lastSearchText(), "Server Busy");

    // Payments have no such exception.
    d->admitsWhileBusy = true;
    engine.PostCharge("M1", "x", AmountOf("1"));
    EXPECT_EQ(lastPaymentText(), "Server Busy");
}

// A repeated verify overwrites what the guest typed and resets the marks and the amount, but keeps
// what was learned from the PMS: guest id, reservation id and matched slot. A new entry in its
// place would lose those three.
TEST_F(EngineDispatch, SecondVerifyOfAMacReusesItsEntry)
{
    RecordingDriver* d = activate(InterfaceCodes::GenericXml);
    TEngineTestProbe::setGuestPays(engine, true);
    verify(kMac, "101", "SMITH");
    // These fields are set by hand to values that a fresh entry would not hold, so finding them
    // again after the second verify proves that the entry was reused.
    engine.cache().at(0).PmsGuestId = 77;
    engine.cache().at(0).OperaReservationId = "R-9";
    engine.cache().at(0).MatchedSlot = 3;
    engine.FinishPendingVerify(true, "Found", {}, "");
    engine.PostCharge(kMac, "x", AmountOf("12.5"));
    // Ending the payment, even as failed, makes the engine idle. Otherwise the second verify would
    // be answered with "Server Busy" and the entry would stay as it was.
    engine.FinishPendingPayment(false, "Server Error", TAmount());
    engine.cache().at(0).PaymentPending = true; // left over by a driver that never answered

    verify(kMac, "102", "JONES");
    ASSERT_EQ(engine.cache().size(), 1);
    const TTempDBEntry& e = engine.cache().at(0);
    EXPECT_EQ(e.Room, "102");
    EXPECT_EQ(e.LastName, "JONES");
    EXPECT_TRUE(e.VerifyPending);
    EXPECT_FALSE(e.PaymentPending);
    EXPECT_EQ(e.Amount, TAmount());
    EXPECT_EQ(e.PmsGuestId, 77);
    EXPECT_EQ(e.OperaReservationId, "R-9");
    EXPECT_EQ(e.MatchedSlot, 3);
    EXPECT_EQ(d->verifiedMacs.size(), 2);
}

TEST_F(EngineDispatch, TextsAreCutToTheirCapacitiesWhenStored)
{
    activate(InterfaceCodes::GenericXml);
    // Each text except the birth date is longer than its field: the room is cut from 14 characters
    // to 10, the reservation number from 30 to 20, both names from 60 to 50, and the check number
    // from 13 to 10, which leaves "CHK-123456".
    engine.VerifyGuest(kMac, true, true, true, "12345678901234", QByteArray(30, 'r'), QByteArray(60, 'f'),
                       QByteArray(60, 'l'), "CHK-123456789", QDate(1980, 2, 3));
    const TTempDBEntry& e = engine.cache().at(0);
    EXPECT_EQ(e.Room, "1234567890");
    EXPECT_EQ(e.ResNo.size(), 20);
    EXPECT_EQ(e.FirstName.size(), 50);
    EXPECT_EQ(e.LastName.size(), 50);
    EXPECT_EQ(e.ChkNumber, "CHK-123456");
    EXPECT_EQ(e.BirthDate, QDate(1980, 2, 3));
    EXPECT_TRUE(e.HasFirstName && e.HasLastName && e.HasResNo);
}

// A MAC longer than its capacity is compared cut, so it finds its own entry again.
TEST_F(EngineDispatch, LongMacFindsItsOwnEntry)
{
    RecordingDriver* d = activate(InterfaceCodes::GenericXml);
    TEngineTestProbe::setGuestPays(engine, true);
    const QByteArray longMac = "AA:BB:CC:DD:EE:FF:00:11:22";
    // The MAC has 26 characters and is stored as its first 20. If the lookup compared the uncut
    // text with the stored one, each round would miss and add an entry, giving three instead of
    // one.
    for (int i = 0; i < 3; ++i) {
        verify(longMac);
        engine.FinishPendingVerify(true, "Found", {}, "");
    }
    EXPECT_EQ(engine.cache().size(), 1);
    EXPECT_EQ(engine.cache().at(0).MAC, longMac.left(20));

    // The payment lookup has to cut the MAC in the same way, or the charge would be refused as not
    // verified instead of reaching the driver with room 101.
    engine.PostCharge(longMac, "internet", AmountOf("3"));
    ASSERT_EQ(d->postings.size(), 1);
    EXPECT_EQ(d->postings[0].room, "101");
    EXPECT_TRUE(payments.isEmpty());
}

// When guests do not pay, a charge for a found guest ends inside PostCharge: success with a zero
// amount instead of 9.5, no driver call, no time-out left running and no new sequence number, even
// for codes 1 and 13, which take one for a real posting.
TEST_F(EngineDispatch, GuestsNotPayingSucceedAtOnceWithoutThePms)
{
    for (int code : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 16}) {
        SCOPED_TRACE(code);
        // Each code gets its own home directory and engine, so no transaction log, cache entry or
        // sequence number carries over from the code before.
        TempHome h;
        TPmsEngine e(h.path(), nullptr, BuiltInInterfaceTypes());
        QSignalSpy spy(&e, &TPmsEngine::paymentFinished);
        auto* d = new RecordingDriver(e);
        e.ReplaceDriver(code, std::unique_ptr<TPmsDriver>(d));
        TEngineTestProbe::setInterface(e, code);
        TEngineTestProbe::setGuestPays(e, false);
        e.VerifyGuest(kMac, false, true, false, "101", "", "", "SMITH", "", QDate());
        e.FinishPendingVerify(true, "Found", {}, "");
        e.PostCharge(kMac, "internet", AmountOf("9.5"));
        ASSERT_EQ(spy.size(), 1);
        EXPECT_TRUE(spy.last().at(0).value<TPaymentOutcome>().success);
        EXPECT_EQ(spy.last().at(0).value<TPaymentOutcome>().amount, TAmount());
        EXPECT_EQ(spy.last().at(0).value<TPaymentOutcome>().resultText, "Success");
        EXPECT_EQ(spy.last().at(0).value<TPaymentOutcome>().room, "101");
        EXPECT_TRUE(d->postings.isEmpty());
        EXPECT_EQ(int(e.pendingKind()), 0);
        EXPECT_FALSE(e.timeoutActive());
        EXPECT_FALSE(e.cache().at(0).PaymentPending);
        EXPECT_EQ(e.FSequence(), 1);
    }
}

// The refusal repeats the MAC it was given and leaves the room empty, since there is no entry to
// read it from. The engine never becomes busy, so no time-out is started either.
TEST_F(EngineDispatch, PaymentForAnUnknownMacIsNotVerified)
{
    RecordingDriver* d = activate(InterfaceCodes::Protel);
    TEngineTestProbe::setGuestPays(engine, true);
    engine.PostCharge("NEVER-SEEN", "internet", AmountOf("4"));
    ASSERT_EQ(payments.size(), 1);
    EXPECT_EQ(payments.last().at(0).value<TPaymentOutcome>().mac, "NEVER-SEEN");
    EXPECT_TRUE(payments.last().at(0).value<TPaymentOutcome>().room.isEmpty());
    EXPECT_EQ(lastPaymentText(), "Guest not verified");
    EXPECT_EQ(int(engine.pendingKind()), 0);
    EXPECT_FALSE(engine.timeoutActive());
    EXPECT_TRUE(d->postings.isEmpty());
}

TEST_F(EngineDispatch, CmnetNeedsARoomOrAReservationNumber)
{
    RecordingDriver* d = activate(InterfaceCodes::Cmnet);
    TEngineTestProbe::setGuestPays(engine, true);
    const struct {
        QByteArray room, resNo;
        bool posted;
    } cases[] = {{"101", "", true}, {"", "R77", true}, {"", "", false}};
    for (const auto& c : cases) {
        // The same MAC is used in each round, so its one entry is overwritten. In the last round
        // both room and reservation number are empty, and the payment is refused although the
        // verify ended as "Found".
        engine.VerifyGuest(kMac, false, true, !c.resNo.isEmpty(), c.room, c.resNo, "", "SMITH", "", QDate());
        engine.FinishPendingVerify(true, "Found", {}, "");
        // Postings add up over the rounds, so the check looks for growth rather than a fixed
        // count.
        const auto before = d->postings.size();
        engine.PostCharge(kMac, "x", AmountOf("2"));
        EXPECT_EQ(d->postings.size() > before, c.posted);
        // A posted payment stays pending until someone ends it, so the test does that to free the
        // engine for the next round. A refused one has already left it idle.
        if (c.posted)
            engine.FinishPendingPayment(true, "Success", AmountOf("2"));
        else
            EXPECT_EQ(lastPaymentText(), "Guest not verified");
        EXPECT_EQ(int(engine.pendingKind()), 0);
    }
}

// Unlike Cmnet, which accepts a reservation number in place of the room, Fidelio posts nothing
// without a room. The payment is not refused either: it stays pending with no outcome raised.
TEST_F(EngineDispatch, FidelioWithoutRoomCallsNothingAndWaits)
{
    RecordingDriver* d = activate(InterfaceCodes::Fidelio);
    TEngineTestProbe::setGuestPays(engine, true);
    engine.VerifyGuest(kMac, false, true, true, "", "R1", "", "SMITH", "", QDate());
    engine.FinishPendingVerify(true, "Found", {}, "");
    engine.PostCharge(kMac, "x", AmountOf("2"));
    EXPECT_TRUE(d->postings.isEmpty());
    EXPECT_TRUE(payments.isEmpty());
    EXPECT_EQ(int(engine.pendingKind()), 2);
}

// Opera and Protel take a new sequence number before the posting is built; the others leave it.
TEST_F(EngineDispatch, PostingSequenceStepPerCode)
{
    const struct {
        int code;
        qint32 sequenceAfter;
    } cases[] = {{13, 2}, {1, 2}, {6, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {12, 1}, {10, 1}, {11, 1}, {16, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TempHome h;
        TPmsEngine e(h.path(), nullptr, BuiltInInterfaceTypes());
        auto* d = new RecordingDriver(e);
        qint32 seenByDriver = 0;
        // The callback runs inside PostCharge, so it catches the sequence number at the moment the
        // driver builds its posting. Reading it afterwards could not tell an advance made before
        // the driver call from one made after it.
        d->onPost = [&](TTempDBEntry&, TAmount) { seenByDriver = e.FSequence(); };
        e.ReplaceDriver(c.code, std::unique_ptr<TPmsDriver>(d));
        TEngineTestProbe::setInterface(e, c.code);
        TEngineTestProbe::setGuestPays(e, true);
        e.VerifyGuest(kMac, false, true, false, "101", "", "", "SMITH", "", QDate());
        e.FinishPendingVerify(true, "Found", {}, "");
        e.PostCharge(kMac, "x", AmountOf("1.25"));
        ASSERT_EQ(d->postings.size(), 1);
        EXPECT_EQ(d->postings[0].amount.Cents(), 125);
        EXPECT_EQ(seenByDriver, c.sequenceAfter);
        // A second log object reads the file while the engine is still alive, so for codes 1 and
        // 13 the new number 2 must already be on disk, not just in the engine's memory.
        TTransactionLog onDisk(h.dataFile("PMSTransactionLog.txt"));
        onDisk.Load();
        EXPECT_EQ(onDisk.Sequence(), c.sequenceAfter); // every advance is saved at once
    }
}

TEST_F(EngineDispatch, EventRaisedInsideVerifyCompletesAtOnce)
{
    RecordingDriver* d = activate(InterfaceCodes::Icg);
    // The driver answers before VerifyGuest has returned. This works only if the engine has set
    // its pending kind and the entry's mark before calling the driver, and does not leave the
    // time-out running after the call.
    d->onVerify = [this](TTempDBEntry&) {
        TGuestSearchResult r;
        r.Guests.append({1, "MR", "JOHN", "SMITH"});
        engine.FinishPendingVerify(true, "Found", r, "raw");
    };
    verify(kMac);
    ASSERT_EQ(searches.size(), 1);
    EXPECT_TRUE(searches.last().at(0).value<TVerifyOutcome>().success);
    EXPECT_EQ(searches.last().at(0).value<TVerifyOutcome>().result.Guests.at(0).Surname, "SMITH");
    EXPECT_EQ(int(engine.pendingKind()), 0);
    EXPECT_FALSE(engine.cache().at(0).VerifyPending);
    EXPECT_FALSE(engine.timeoutActive());
}

// Only Protel, Clarity, Logicsware, InnQuest and Generic XML report a time-out; for every code the engine
// becomes idle again.
TEST_F(EngineDispatch, TimeoutPerCode)
{
    // The shortened time-out of 5 ms holds while this object is in scope. The 30 ms wait further
    // down has to stay longer than it, or the checks would run before the time-out fires.
    ScopedTimings fast([] {
        TTimings t;
        t.engineTimeoutMs = 5;
        return t;
    }());
    const struct {
        int code;
        bool reports;
    } cases[] = {{0, false}, {1, true},  {2, true},   {3, true},   {4, true},   {5, false},  {6, true},
                 {8, false}, {9, false}, {10, false}, {11, false}, {12, false}, {13, false}, {16, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Kind 1 lets a verify run into the time-out. Kind 2 first ends the verify as found, so
        // that the payment is the request that times out.
        for (quint8 kind : {1, 2}) {
            TempHome h;
            TPmsEngine e(h.path(), nullptr, BuiltInInterfaceTypes());
            QSignalSpy s(&e, &TPmsEngine::verifyFinished);
            QSignalSpy p(&e, &TPmsEngine::paymentFinished);
            RecordingDriver* d = nullptr;
            if (c.code != 0) { // code 0 has no driver at all
                d = new RecordingDriver(e);
                e.ReplaceDriver(c.code, std::unique_ptr<TPmsDriver>(d));
            }
            TEngineTestProbe::setInterface(e, c.code);
            TEngineTestProbe::setGuestPays(e, true);
            e.VerifyGuest(kMac, false, true, false, "101", "", "", "SMITH", "", QDate());
            if (kind == 2) {
                if (c.code == 0)
                    TEngineTestProbe::setPending(
                        e, TPendingKind::None); // code 0 has no posting frame: nothing to wait for
                else
                    e.FinishPendingVerify(true, "Found", {}, "");
                // Ending the verify raised an outcome of its own. Clearing the spy leaves nothing
                // in it from before the time-out.
                s.clear();
                e.PostCharge(kMac, "x", AmountOf("3"));
            }
            // Puts part of an answer into the engine's buffer. A time-out reported for a verify
            // must hand over this text as pmsText.
            e.ReplaceAnswer("partial");
            // This has to be read before the wait, because the time-out resets the pending kind.
            // For code 0 with kind 2 it is false: nothing is waiting, so no report is expected.
            const bool pendingBefore = int(e.pendingKind()) != 0;
            QTest::qWait(30);
            EXPECT_EQ(int(e.pendingKind()), 0);
            EXPECT_FALSE(e.timeoutActive());
            QSignalSpy& spy = kind == 1 ? s : p;
            const bool reported = pendingBefore && c.reports;
            ASSERT_EQ(spy.size(), reported ? 1 : 0) << "kind " << int(kind);
            if (!reported)
                continue;
            if (kind == 1) {
                EXPECT_EQ(s.last().at(0).value<TVerifyOutcome>().pmsText, "partial");
                EXPECT_EQ(s.last().at(0).value<TVerifyOutcome>().resultText, "Timeout");
                EXPECT_FALSE(e.cache().at(0).VerifyPending);
            } else {
                EXPECT_EQ(p.last().at(0).value<TPaymentOutcome>().room, "101");
                EXPECT_EQ(p.last().at(0).value<TPaymentOutcome>().resultText, "Timeout");
                EXPECT_FALSE(e.cache().at(0).PaymentPending);
            }
            // The rounds that get this far expect a report, which code 0 never does, so a driver
            // must exist. It is new in each round, hence exactly one time-out call.
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->timeouts, 1);
        }
    }
}

TEST_F(EngineDispatch, WithoutConfigurationAPaymentRaisesNothing)
{
    verify(kMac);
    EXPECT_EQ(int(engine.pendingKind()), 1); // waits for the time-out
    // Frees the engine by hand. With the verify still pending the payment could be turned away as
    // busy, and the test would not reach the case of an engine without an interface.
    TEngineTestProbe::setPending(engine, TPendingKind::None);
    engine.PostCharge(kMac, "x", AmountOf("1"));
    EXPECT_TRUE(payments.isEmpty());
    EXPECT_TRUE(searches.isEmpty());
    EXPECT_EQ(int(engine.pendingKind()), 0);
}

// The names the PMS completed are kept in the guest's entry for the posting; Opera posts the last name
// as the guest typed it.
TEST_F(EngineDispatch, AFinishedVerifyKeepsTheCompletedNamesButOperaKeepsTheTypedLastName)
{
    const struct {
        int code;
        QByteArray lastAfter;
    } cases[] = {{InterfaceCodes::OperaXmlPos, "smithson"}, {InterfaceCodes::Protel, "SMITHSON"}};
    TGuestSearchResult result;
    result.Guests.append({0, "", "John", "Smithson"});
    for (const auto& c : cases) {
        activate(c.code);
        TEngineTestProbe::setPending(engine, TPendingKind::None);
        // Both rounds use one MAC, so the lower-case names typed here replace what the first round
        // left in the entry. The PMS then answers "John" and "Smithson": the outcome carries both
        // in capitals for either code, while the entry's last name stays "smithson" for Opera.
        engine.VerifyGuest(kMac, true, true, false, "101", "", "john", "smithson", "", QDate());
        engine.FinishPendingVerify(true, "Found", result);
        const TVerifyOutcome outcome = searches.last().at(0).value<TVerifyOutcome>();
        EXPECT_EQ(outcome.firstName, "JOHN");
        EXPECT_EQ(outcome.lastName, "SMITHSON");
        EXPECT_EQ(engine.cache().at(0).FirstName, "JOHN");
        EXPECT_EQ(engine.cache().at(0).LastName, c.lastAfter);
    }
}

// Disconnecting drops the pending request silently: the caller gets no outcome for it, and the
// link is no longer wanted.
TEST_F(EngineDispatch, DisconnectFreesTheEngineWithoutAnEvent)
{
    activate(InterfaceCodes::Protel);
    verify(kMac);
    engine.DisconnectPms();
    EXPECT_EQ(int(engine.pendingKind()), 0);
    EXPECT_TRUE(searches.isEmpty());
    EXPECT_FALSE(engine.link().LinkWanted());
}

TEST_F(EngineDispatch, ConfigureOperationsStoreTheirSettings)
{
    ConfigureUhll(engine, "10.0.0.5", "4600", "DMM1");
    EXPECT_EQ(engine.interfaceId(), 16);
    EXPECT_TRUE(engine.guestPays());
    EXPECT_EQ(DriverSettings<TUhllDriver>(engine, InterfaceCodes::ComtrolUhll).dmmId, "DMM1");

    ConfigureProtel(engine, "h", "5006", 1, 2, 3, 4, false);
    EXPECT_EQ(engine.interfaceId(), 1);
    const TProtelSettings& protel = DriverSettings<TProtelDriver>(engine, InterfaceCodes::Protel);
    EXPECT_EQ(protel.productGroup, 1);
    EXPECT_EQ(protel.taxClass, 2);
    EXPECT_EQ(protel.outlet, 3);
    EXPECT_EQ(protel.user, 4);
    EXPECT_FALSE(engine.guestPays());
    // The UHLL settings are read again after Protel was configured, because each driver keeps its
    // own settings and switching the interface must not wipe them.
    EXPECT_EQ(DriverSettings<TUhllDriver>(engine, InterfaceCodes::ComtrolUhll).dmmId,
              "DMM1"); // nothing else is cleared

    // The kind picks the interface: 0 gives code 4 (InnQuest), 1 gives 5 (Micros) and 2 gives 12
    // (IDS Micros).
    const struct {
        int kind, code;
    } kinds[] = {{0, 4}, {1, 5}, {2, 12}};
    for (const auto& k : kinds) {
        // The payment method is given with blanks and a tab around it and must be stored trimmed,
        // as "CASH".
        ConfigureMicros(engine, k.kind, "h", "91", "WS", "3", true, true, "ttyS9", 6, "  CASH \t");
        EXPECT_EQ(engine.interfaceId(), k.code);
        EXPECT_TRUE(engine.link().LinkWanted());
    }
    EXPECT_EQ(DriverSettings<TInnQuestDriver>(engine, InterfaceCodes::InnQuest).workstationNum, "3");
    EXPECT_EQ(DriverSettings<TMicrosDriver>(engine, InterfaceCodes::Micros).paymentMethod, "CASH");
    EXPECT_EQ(DriverSettings<TMicrosDriver>(engine, InterfaceCodes::IdsMicros).workstationNum, "3");
    // Name checking belongs to the engine, not to a driver, so setting it leaves the interface at
    // 12, the last one configured in the loop.
    engine.SetNameCheck(true, 4);
    EXPECT_TRUE(engine.nameCheck());
    EXPECT_EQ(engine.nameLetters(), 4);
    EXPECT_EQ(engine.interfaceId(), 12);

    ConfigureGenericXml(engine, "127.0.0.1", "85", "/verify?room=*", "/addpayment?room=*", true);
    EXPECT_EQ(engine.interfaceId(), 6);
    EXPECT_EQ(DriverSettings<TGenericXmlDriver>(engine, InterfaceCodes::GenericXml).verifyTemplate,
              "/verify?room=*");
}

TEST_F(EngineDispatch, ConfigurationTellsTheDriverWhetherItIsTheFirstOfItsType)
{
    auto* d = new RecordingDriver(engine);
    engine.ReplaceDriver(InterfaceCodes::Cmnet, std::unique_ptr<TPmsDriver>(d));
    ConfigureCmnet(engine, "/x/OUTFRONT.TXT", "/x/INFRONT.TXT", true);
    ConfigureGenericXml(engine, "127.0.0.1", "85", "/v", "/p", true);
    ConfigureCmnet(engine, "/y/OUTFRONT.TXT", "/y/INFRONT.TXT", false);
    // The second Cmnet configuration gets false although Generic XML was active in between: what
    // counts is whether the type was configured before, not whether the interface has just
    // changed.
    EXPECT_EQ(d->configured, QList<bool>({true, false}));
    // The cast needs the exact settings type and throws otherwise. The path shows that the driver
    // holds the settings of its latest configuration.
    EXPECT_EQ(std::any_cast<TCmnetSettings>(d->settings).guestFile, "/y/OUTFRONT.TXT");
}

TEST_F(EngineDispatch, OperaAndUhllConfigurationSayPleaseWait)
{
    ConfigureOperaXmlPos(engine, "127.0.0.1", "1", "WS", "RC", "W", "PM", true);
    ASSERT_GE(log.lines().size(), 2);
    // The message is the line before the last, as one more line is logged after it. The size check
    // above keeps this index from going below zero.
    EXPECT_TRUE(log.lines().at(log.lines().size() - 2).endsWith("]  Please wait...."));
}

} // namespace

namespace {

// A time-out that only frees the engine must not leave the first device marked: the next device's
// answer belongs to the next device.
TEST_F(EngineDispatch, TheNextRequestNeverTakesTheMarkOfATimedOutOne)
{
    ScopedTimings t{[] {
        TTimings s;
        s.engineTimeoutMs = 20;
        return s;
    }()};
    activate(InterfaceCodes::OperaXmlPos); // its time-out reports nothing
    verify("M1", "101", "SMITH");
    // Polls until the time-out has freed the engine. The 2000 ms are just an upper limit; the
    // time-out itself is set to 20 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.pendingKind() == TPendingKind::None; }, 2000));
    EXPECT_FALSE(engine.cache().find("M1")->VerifyPending);
    verify("M2", "101", "JONES");
    // The waiting entry is found by its mark. Had M1 kept its own, there would be two candidates,
    // and the answer for M2 could be credited to M1.
    EXPECT_EQ(engine.PendingEntry()->MAC, "M2");
    engine.FinishPendingVerify(true, "Found");
    ASSERT_EQ(searches.size(), 1);
    EXPECT_EQ(searches.last().at(0).value<TVerifyOutcome>().mac, "M2");
    EXPECT_FALSE(engine.cache().find("M1")->VerifiedFound);
}

// Marks left behind by a request the engine gave up on (DisconnectPms) are cleared by the next one.
TEST_F(EngineDispatch, AcceptingARequestClearsStaleMarks)
{
    activate(InterfaceCodes::GenericXml);
    verify("M1");
    engine.DisconnectPms();
    verify("M2");
    EXPECT_FALSE(engine.cache().find("M1")->VerifyPending);
    EXPECT_EQ(engine.PendingEntry()->MAC, "M2");
    const QByteArray room = "101";
    // With a room given, the entry must be both marked and in that room. M1 is in room 101 as
    // well, so the mark decides for M2; room 999 matches nobody and gives null.
    EXPECT_EQ(engine.PendingEntry(&room)->MAC, "M2");
    const QByteArray other = "999";
    EXPECT_EQ(engine.PendingEntry(&other), nullptr);
}

// Only a device whose last verify was "Found" may pay, whether guests pay or not.
TEST_F(EngineDispatch, OnlyAFoundDeviceMayPay)
{
    RecordingDriver* d = activate(InterfaceCodes::GenericXml);
    // Running both settings shows that the check for a found guest comes before the shortcut for
    // guests who do not pay. Otherwise the second round would report success.
    for (bool pays : {true, false}) {
        SCOPED_TRACE(pays);
        TEngineTestProbe::setGuestPays(engine, pays);
        verify(kMac);
        engine.FinishPendingVerify(false, "Not Found");
        engine.PostCharge(kMac, "x", AmountOf("2"));
        EXPECT_EQ(lastPaymentText(), "Guest not verified");
        EXPECT_EQ(int(engine.pendingKind()), 0);
        EXPECT_FALSE(engine.cache().find(kMac)->PaymentPending);
    }
    EXPECT_TRUE(d->postings.isEmpty());
}

// A driver that throws ends the request at once; inside the hotspot's call the error goes back to it.
TEST_F(EngineDispatch, AThrowingDriverEndsTheRequestAtOnce)
{
    RecordingDriver* d = activate(InterfaceCodes::Protel);
    d->onVerify = [](TTempDBEntry&) { throw std::runtime_error("bad record"); };
    // The error reaches the caller, but the engine cleans up first: it is idle again, the time-out
    // is stopped and the entry's mark is removed.
    EXPECT_THROW(verify("M1"), std::runtime_error);
    EXPECT_EQ(int(engine.pendingKind()), 0);
    EXPECT_FALSE(engine.timeoutActive());
    EXPECT_FALSE(engine.cache().find("M1")->VerifyPending);

    // An answer arriving later (on the link) is reported as the time-out would report it.
    d->onVerify = nullptr;
    d->onLinkData = [] { throw std::runtime_error("'x1' is not a valid integer value"); };
    verify("M2");
    // No hotspot call is waiting here, so the error must not leave this function. It goes to the
    // operator log, and the pending verify ends with an outcome reading "Timeout".
    engine.LinkDataArrived("garbage");
    ASSERT_EQ(searches.size(), 1);
    EXPECT_EQ(searches.last().at(0).value<TVerifyOutcome>().mac, "M2");
    EXPECT_EQ(lastSearchText(), "Timeout");
    EXPECT_EQ(int(engine.pendingKind()), 0);
    EXPECT_FALSE(engine.timeoutActive());
    EXPECT_TRUE(log.lines().join('\n').contains("=== EXCEPTION: 'x1' is not a valid integer value"));
}

// Only what a type's driver compares names a guest: a birth date or reservation number it never looks at
// leaves the verify unnamed, answered Not Found without the driver while room-only verification is off.
TEST_F(EngineDispatch, AVerifyIsNamedOnlyByWhatTheTypeCompares)
{
    namespace C = InterfaceCodes;
    struct Compared {
        int code;
        bool reservationNumber, birthDate;
    };
    const QList<Compared> types = {
        {C::Protel, true, false},       {C::Clarity, true, false},    {C::Logicsware, true, false},
        {C::InnQuest, false, false},    {C::Micros, false, false},    {C::GenericXml, false, false},
        {C::Cmnet, false, false},       {C::Fidelio, false, true},    {C::Icg, false, false},
        {C::Winhms, false, false},      {C::IdsMicros, false, false}, {C::OperaXmlPos, false, false},
        {C::ComtrolUhll, false, false},
    };
    // Walks the registry so that the table above cannot fall behind: a type that gains a driver
    // fails here until someone states what it compares.
    for (const TInterfaceType& row : BuiltInInterfaceTypes().rows()) {
        if (!row.createDriver)
            continue;
        const auto stated =
            std::find_if(types.begin(), types.end(), [&](const Compared& t) { return t.code == row.code; });
        ASSERT_NE(stated, types.end()) << row.name << " has a driver but no line here";
    }
    for (const Compared& t : types) {
        SCOPED_TRACE(BuiltInInterfaceTypes().row(t.code).name);
        RecordingDriver* d = activate(t.code);
        // Answering at once keeps the engine idle between the calls. Without it, the second verify
        // that reaches the driver could be refused as busy.
        d->onVerify = [this](TTempDBEntry&) { engine.FinishPendingVerify(false, "Not Found"); };
        const QDate birth(1999, 2, 1);
        // Each of the three verifies offers just one thing besides the room: a birth date, a
        // reservation number or a last name. Which MACs reach the driver therefore shows what the
        // type accepts as a name.
        engine.VerifyGuest("BD", false, false, false, "101", "", "", "", "", birth);
        engine.VerifyGuest("RN", false, false, true, "101", "anything", "", "", "", QDate());
        engine.VerifyGuest("NM", false, true, false, "101", "", "", "SMITH", "", QDate());
        // The expected list follows the call order BD, RN, NM. For Protel, RN goes in at index 0,
        // before NM, giving RN, NM; for Fidelio, BD is put in front, giving BD, NM.
        QByteArrayList reached = {"NM"};
        if (t.birthDate)
            reached.prepend("BD");
        if (t.reservationNumber)
            reached.insert(reached.size() - 1, "RN");
        EXPECT_EQ(d->verifiedMacs, reached);
        EXPECT_EQ(int(engine.pendingKind()), 0);
        engine.SetRoomOnlyVerification(true);
        engine.VerifyGuest("RO", false, false, false, "101", "", "", "", "", QDate());
        // The same engine serves the next type in the loop, so the setting is switched off again.
        // Left on, it would let the unnamed verifies of the next round through to the driver.
        engine.SetRoomOnlyVerification(false);
        EXPECT_EQ(d->verifiedMacs.last(), "RO");
    }
}

} // namespace
