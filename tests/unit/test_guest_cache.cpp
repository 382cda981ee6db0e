// The guest cache's limits through the engine: devices unused for the keep time and the least recently
// used beyond the count are forgotten, never one whose request is pending; a forgotten device pays as
// one never verified.
#include "drivers/typeregistry.h"
#include "engine/pmsengine.h"
#include "log/operatorlog.h"
#include "support/engineprobe.h"
#include "support/recordingdriver.h"
#include "support/scopedclock.h"
#include "support/temphome.h"
#include "support/testamount.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QDateTime kStart(QDate(2024, 3, 1), QTime(12, 0));

class GuestCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        driver = new RecordingDriver(engine);
        engine.ReplaceDriver(InterfaceCodes::GenericXml, std::unique_ptr<TPmsDriver>(driver));
        TEngineTestProbe::setInterface(engine, InterfaceCodes::GenericXml);
        TEngineTestProbe::setGuestPays(engine, true);
    }
    void verify(const QByteArray& mac)
    {
        engine.VerifyGuest(mac, false, true, false, "101", "", "", "SMITH", "", QDate());
    }
    void verifyFound(const QByteArray& mac)
    {
        verify(mac);
        engine.FinishPendingVerify(true, "Found");
    }
    bool remembers(const QByteArray& mac) { return engine.cache().find(mac) != nullptr; }
    // The text the payment was answered with; empty when it reached the PMS.
    QByteArray payAndAnswer(const QByteArray& mac)
    {
        const qsizetype postedBefore = driver->postings.size();
        const qsizetype answeredBefore = payments.size();
        engine.PostCharge(mac, "Internet", AmountOf("2"));
        if (driver->postings.size() > postedBefore) {
            engine.FinishPendingPayment(true, "Success");
            return {};
        }
        return payments.size() > answeredBefore ? payments.last().at(0).value<TPaymentOutcome>().resultText
                                                : "<no answer>";
    }

    ScopedClock clock{kStart};
    TempHome home;
    TOperatorLog log;
    TPmsEngine engine{home.path(), &log, BuiltInInterfaceTypes()};
    RecordingDriver* driver = nullptr;
    QSignalSpy searches{&engine, &TPmsEngine::verifyFinished};
    QSignalSpy payments{&engine, &TPmsEngine::paymentFinished};
};

struct AgeCase {
    const char* name;
    qint64 usedAgainAfterSecs; // 0: not used again
    qint64 checkedAfterSecs;
    bool remembered;
};
void PrintTo(const AgeCase& c, std::ostream* os)
{
    *os << c.name;
}

class GuestCacheAge : public GuestCache, public ::testing::WithParamInterface<AgeCase> {};

// With the default 30 days: the device verified at the start, then another device's verify (which drops
// what is due) and the first device's payment.
TEST_P(GuestCacheAge, ForgetsADeviceUnusedForTheKeepTime)
{
    const AgeCase& c = GetParam();
    verifyFound("AA-01");
    if (c.usedAgainAfterSecs > 0) {
        clock.set(kStart.addSecs(c.usedAgainAfterSecs));
        verifyFound("AA-01");
    }
    clock.set(kStart.addSecs(c.checkedAfterSecs));
    verifyFound("AA-02");

    EXPECT_EQ(remembers("AA-01"), c.remembered);
    EXPECT_EQ(payAndAnswer("AA-01"), c.remembered ? QByteArray() : QByteArray("Guest not verified"));
    EXPECT_EQ(payAndAnswer("AA-02"), QByteArray());
}

constexpr qint64 kDay = 24 * 3600;
INSTANTIATE_TEST_SUITE_P(Days, GuestCacheAge,
                         ::testing::Values(AgeCase{"KeptJustUnderTheKeepTime", 0, 30 * kDay - 1, true},
                                           AgeCase{"ForgottenAtTheKeepTime", 0, 30 * kDay, false},
                                           AgeCase{"ForgottenLongAfter", 0, 400 * kDay, false},
                                           AgeCase{"AVerifyRenewsTheKeepTime", 20 * kDay, 40 * kDay, true},
                                           AgeCase{"ARenewedOneIsForgottenInItsTurn", 20 * kDay, 50 * kDay,
                                                   false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The payment alone, with no verify of another device in between, finds an expired device forgotten.
TEST_F(GuestCache, APaymentAfterTheKeepTimeIsNotVerified)
{
    engine.SetCacheLimits(7, 1000);
    verifyFound("AA-01");
    clock.set(kStart.addDays(7));
    EXPECT_EQ(payAndAnswer("AA-01"), "Guest not verified");
    EXPECT_TRUE(driver->postings.isEmpty());
    EXPECT_FALSE(remembers("AA-01"));
}

TEST_F(GuestCache, KeepsMaxEntriesTheLeastRecentlyUsedGoFirst)
{
    engine.SetCacheLimits(30, 3);
    for (const QByteArray mac : {"AA-01", "AA-02", "AA-03"})
        verifyFound(mac);
    ASSERT_EQ(payAndAnswer("AA-01"), QByteArray()); // a payment is a use too
    verifyFound("AA-04");
    verifyFound("AA-03");
    verifyFound("AA-05");

    EXPECT_EQ(engine.cache().size(), 3);
    EXPECT_FALSE(remembers("AA-02"));
    EXPECT_FALSE(remembers("AA-01"));
    EXPECT_TRUE(remembers("AA-03") && remembers("AA-04") && remembers("AA-05"));
    EXPECT_EQ(payAndAnswer("AA-02"), "Guest not verified");
    EXPECT_EQ(payAndAnswer("AA-04"), QByteArray());
}

// Verifies admitted while one is pending push past the count; the pending ones stay, and the answer
// reaches the device that asked, past the keep time and a sweep too.
TEST_F(GuestCache, NeverDropsAnEntryWhoseVerifyIsPending)
{
    TEngineTestProbe::setInterface(engine, InterfaceCodes::ComtrolUhll);
    engine.ReplaceDriver(InterfaceCodes::ComtrolUhll, std::make_unique<RecordingDriver>(engine));
    engine.SetCacheLimits(30, 1);
    verify("AA-01");
    verify("AA-02");
    ASSERT_TRUE(searches.isEmpty()); // both admitted
    EXPECT_TRUE(remembers("AA-01") && remembers("AA-02"));

    clock.set(kStart.addDays(31));
    engine.SetCacheLimits(30, 1); // sweeps
    EXPECT_TRUE(remembers("AA-01") && remembers("AA-02"));

    engine.FinishPendingVerifyOf(*engine.cache().find("AA-01"), true, "Found");
    ASSERT_EQ(searches.size(), 1);
    EXPECT_EQ(searches.last().at(0).value<TVerifyOutcome>().mac, "AA-01");
    EXPECT_TRUE(engine.cache().find("AA-01")->VerifiedFound);
}

TEST_F(GuestCache, NeverDropsAnEntryWhosePaymentIsPending)
{
    engine.SetCacheLimits(30, 1);
    verifyFound("AA-01");
    engine.PostCharge("AA-01", "Internet", AmountOf("2"));
    ASSERT_EQ(driver->postings.size(), 1);

    clock.set(kStart.addDays(31));
    engine.SetCacheLimits(30, 1); // sweeps
    ASSERT_TRUE(remembers("AA-01"));
    engine.FinishPendingPayment(true, "Success");
    ASSERT_EQ(payments.size(), 1);
    EXPECT_EQ(payments.last().at(0).value<TPaymentOutcome>().mac, "AA-01");
    EXPECT_EQ(payments.last().at(0).value<TPaymentOutcome>().room,
              "101"); // the entry's room: it was still there
}

// A much lower count is not worked off in one call: the sweep timer goes on in batches.
TEST_F(GuestCache, ALowerCountIsWorkedOffInBatches)
{
    for (int i = 0; i < 5000; ++i)
        verifyFound("AA-" + QByteArray::number(i));
    engine.SetCacheLimits(30, 10);
    EXPECT_GT(engine.cache().size(), 10);
    verifyFound("BB-01");
    EXPECT_GT(engine.cache().size(), 10); // a verify drops a few at most
    EXPECT_TRUE(remembers("BB-01"));

    EXPECT_TRUE(QTest::qWaitFor([&] { return engine.cache().size() == 10; }, 10000));
    EXPECT_TRUE(remembers("BB-01"));
    EXPECT_TRUE(remembers("AA-4999"));
    EXPECT_FALSE(remembers("AA-4990"));
}

// The index for MaxEntries devices (hundreds of kilobytes at the default) is made for the first device
// the gateway caches, not at start-up: an idle gateway does not carry it. Once made, it holds the whole
// count, and a higher count set later grows it at once.
struct IndexCase {
    int maxEntries;
    int raisedTo;
};

class GuestCacheIndex : public GuestCache, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(GuestCacheIndex, IsSizedByTheFirstDeviceNotBefore)
{
    const IndexCase c = GetParam();
    engine.SetCacheLimits(30, c.maxEntries);
    EXPECT_EQ(engine.cache().indexCapacity(), 0);

    verifyFound("AA-01");
    ASSERT_TRUE(remembers("AA-01"));
    EXPECT_GE(engine.cache().indexCapacity(), c.maxEntries);

    engine.SetCacheLimits(30, c.raisedTo);
    EXPECT_GE(engine.cache().indexCapacity(), c.raisedTo);
    EXPECT_TRUE(remembers("AA-01"));

    engine.cache().clear();
    EXPECT_EQ(engine.cache().indexCapacity(), 0);
    verifyFound("AA-02");
    EXPECT_GE(engine.cache().indexCapacity(), c.raisedTo);
}

INSTANTIATE_TEST_SUITE_P(Counts, GuestCacheIndex,
                         ::testing::Values(IndexCase{1, 10}, IndexCase{1000, 5000},
                                           IndexCase{TCacheLimits::kDefaultMaxEntries, 300000}));

} // namespace
