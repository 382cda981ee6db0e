// What the hotspot endpoint refuses, and when: a busy engine, a request already waiting, a link that
// is down, and a PMS that does not answer within the wait.
#include "support/hotspotendpointfixture.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST_F(HotspotEndpoint, AnEventRaisedInsideTheEngineCallCompletesTheRequest)
{
    TEngineTestProbe::setPending(engine,
                                 TPendingKind::Verify); // the engine refuses at once with "Server Busy"
    const auto r = get("/verify?room=1&lastname=x&mac=m");
    ASSERT_TRUE(r);
    EXPECT_EQ(tagValue(r->body, "Status"), "5");
    EXPECT_EQ(tagValue(r->body, "Description"), "Server Busy");
    EXPECT_FALSE(state.Busy);
}

TEST_F(HotspotEndpoint, NoEngineResultWithinTheWaitGivesStatusSixAndFreesTheEndpoint)
{
    TTimings t = timings();
    t.requestWaitMs = 300;
    t.keepAliveMs = 100; // a waiting request is not an idle connection
    ScopedTimings shorter(t);
    TRawHttpClient client(port());
    client.get("/verify?room=1&lastname=x&mac=m");
    const auto r = client.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(tagValue(r->body, "Status"), "6");
    EXPECT_EQ(tagValue(r->body, "Description"), "Timeout");
    EXPECT_FALSE(state.Busy);
    // A late PMS answer changes nothing for the next request.
    engine.FinishPendingVerify(true, "Found");
    QTest::qWait(20);
    const auto next = get("/unknown");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "");
}

// The time test decides first: a result that arrives after the limit has passed, before the wait
// noticed, still answers "Timeout".
TEST_F(HotspotEndpoint, AResultAfterTheLimitStillCountsAsTimeout)
{
    TTimings t = timings();
    t.requestWaitMs = 150;
    ScopedTimings shorter(t);
    TRawHttpClient client(port());
    client.get("/verify?room=1&lastname=x&mac=m");
    ASSERT_TRUE(waitUntilWaiting());
    std::this_thread::sleep_for(std::chrono::milliseconds(250)); // the event loop does not run meanwhile
    engine.FinishPendingVerify(true, "Found");
    const auto r = client.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(tagValue(r->body, "Status"), "6");
    EXPECT_EQ(tagValue(r->body, "Description"), "Timeout");
}

TEST_F(HotspotEndpoint, WhileOneRequestWaitsOthersAreRefusedButSettingsAndUnknownPathsAreServed)
{
    api.setSettingsRoute(&settingsRoute);
    verifyGuest("aa", "101", "smith");
    TRawHttpClient waiting(port());
    waiting.get("/addpayment?mac=aa&amount=5&desc=Web");
    ASSERT_TRUE(waitUntilWaiting());

    struct Case {
        QByteArray target;
        QByteArray body;
    } cases[] = {
        {"/verify?room=1&lastname=x&mac=b", kBusy},
        {"/cloudverify?room=1&lastname=x&mac=b", kBusy}, // plain text, not a cloud reply
        {"/addpayment?mac=b&amount=1", kBusy},
        {"/cloudpayment?mac=b&amount=1", kBusy},
        {"/sett?interface=3&address=h", "SETTINGS-DOC"},
        {"/nothing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.constData());
        TRawHttpClient client(port());
        client.get(c.target);
        const auto r = client.next();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, c.body);
        EXPECT_EQ(r->header("Connection"), "Keep-Alive");
        EXPECT_FALSE(r->hasHeader("Access-Control-Allow-Origin"));
    }
    ASSERT_EQ(settingsRoute.calls.size(), 1);
    EXPECT_EQ(settingsRoute.calls[0], (QList<QByteArray>{"interface=3", "address=h"}));
    EXPECT_FALSE(waiting.hasPendingBytes());
    EXPECT_TRUE(state.Busy);
}

TEST_F(HotspotEndpoint, ProtelOrInnQuestWithTheLinkDownRefuseEverythingButSettings)
{
    api.setSettingsRoute(&settingsRoute);
    for (int code : {InterfaceCodes::Protel, InterfaceCodes::InnQuest}) {
        SCOPED_TRACE(code);
        state.InterfaceCode = code;
        emit engine.onConnState(TConnEnumState::connecting);
        for (const QByteArray target : {"/verify?room=1&mac=a", "/cloudverify?room=1&mac=a",
                                        "/addpayment?mac=a&amount=1", "/cloudpayment?mac=a&amount=1", "/x"})
            EXPECT_EQ(get(target)->body, kNotConnected) << target.constData();
        EXPECT_EQ(get("/sett")->body, "SETTINGS-DOC");
    }
    emit engine.onConnState(TConnEnumState::connected);
    TRawHttpClient client(port());
    client.get("/verify?room=1&lastname=x&mac=a");
    EXPECT_TRUE(waitUntilWaiting());
}

} // namespace
