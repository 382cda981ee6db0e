// Stopping the gateway while a guest waits for the PMS: the endpoint takes no one new, the waiting
// request is answered (by the PMS, or at the latest after the engine's time-out as a time-out answers)
// and journaled, and only then does the gateway end.
#include "app/core/gatewayapp.h"
#include "drivers/genericxml/genericxmlmodule.h"
#include "engine/pmsengine.h"
#include "gateway/hotspothttpserver.h"
#include "journal/postingjournal.h"
#include "support/daemonprocess.h"
#include "support/freeport.h"
#include "support/rawhttpclient.h"
#include "support/scriptedhttpserver.h"
#include "support/temphome.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace {

const QByteArray kFound = "<Response><Status>Occupied</Status><Room>100</Room>"
                          "<Guest><FullName>John Smith</FullName><GuestID>1</GuestID></Guest></Response>";
const QByteArray kVerify = "/verify?room=100&lastname=Smith&mac=AA-BB-CC-DD-EE-07&ip=10.0.0.5";

QByteArray Element(const QByteArray& doc, const QByteArray& name)
{
    const qsizetype from = doc.indexOf("<" + name + ">");
    if (from < 0)
        return "<missing>";
    const qsizetype start = from + name.size() + 2;
    return doc.mid(start, doc.indexOf("</" + name + ">", start) - start);
}

class OrderlyStop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pms.listen());
        TGatewayOptions options;
        options.home = home.path();
        options.port = 0;
        options.listen = QHostAddress::LocalHost;
        options.logToStderr = false;
        app = std::make_unique<TGatewayApp>(options);
        ASSERT_TRUE(app->start());
        ConfigureGenericXml(*app->engine(), "127.0.0.1", QByteArray::number(pms.port()), "/verify?room=*",
                            "/addpayment?room=*&guestid=*&amount=*", true);
        app->state().InterfaceCode = InterfaceCodes::GenericXml;
        client = std::make_unique<TRawHttpClient>(app->server().serverPort());
    }

    // Sends the verify and waits until the PMS has it.
    void verifyReachesThePms()
    {
        client->get(kVerify);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pms.requests().isEmpty(); }, 5000));
    }

    std::optional<TRawResponse> stopAndTakeAnswer()
    {
        app->stopServing([&] { ++stopped; });
        EXPECT_EQ(stopped, 0) << "stopped before the waiting guest was answered";
        EXPECT_FALSE(app->server().isListening());
        return client->next(5000);
    }

    TTimings Short()
    {
        TTimings t;
        t.engineTimeoutMs = 300;
        t.requestWaitMs = 8000;
        return t;
    }
    ScopedTimings timings{Short()};
    TempHome home;
    TScriptedHttpServer pms;
    std::unique_ptr<TGatewayApp> app;
    std::unique_ptr<TRawHttpClient> client;
    int stopped = 0;
};

TEST_F(OrderlyStop, ThePmsAnswerArrivingMeanwhileIsTheGuestsAnswer)
{
    pms.enqueue({{{TScriptedHttpServer::response(200, "OK", kFound), 150}}, true});
    verifyReachesThePms();
    const auto answer = stopAndTakeAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(Element(answer->body, "Description"), "Found") << answer->body.constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped == 1; }, 2000));
    ASSERT_NE(app->journal(), nullptr);
    const QList<TJournalRow> rows = app->journal()->Rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].pmsText, "Found");
}

// A PMS that stays silent: the guest gets the time-out answer once the engine's time-out has passed (not
// the endpoint's longer wait), with its journal row; nobody new gets in meanwhile.
TEST_F(OrderlyStop, ASilentPmsGivesTheTimeoutAnswerAfterTheEnginesTimeout)
{
    pms.setDefaultAnswer(TScriptedAnswer::silent());
    verifyReachesThePms();
    QElapsedTimer clock;
    clock.start();
    const auto answer = stopAndTakeAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(Element(answer->body, "Status"), "6") << answer->body.constData();
    EXPECT_EQ(Element(answer->body, "Description"), "Timeout");
    EXPECT_LT(clock.elapsed(), 6000) << "waited for the endpoint's own limit";
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped == 1; }, 2000));
    TRawHttpClient late(app->server().serverPort(), 300);
    EXPECT_FALSE(late.isConnected());
    const QList<TJournalRow> rows = app->journal()->Rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].result, "timeout");
}

// Nothing waits: the stop is at once.
TEST_F(OrderlyStop, WithNothingWaitingItStopsAtOnce)
{
    app->stopServing([&] { ++stopped; });
    EXPECT_EQ(stopped, 1);
}

// The real daemon on SIGTERM: the guest still gets the PMS's answer and the journal keeps the row;
// before, the process ended in milliseconds and the hotspot got an empty reply.
TEST(RoomgatedStop, SigtermAnswersTheWaitingVerifyAndJournalsIt)
{
    TempHome home;
    TScriptedHttpServer pms;
    ASSERT_TRUE(pms.listen());
    pms.enqueue({{{TScriptedHttpServer::response(200, "OK", kFound), 400}}, true});
    ASSERT_EQ(RunDaemonToEnd({"--home", home.path(), "--save", "Generic XML", "Edit_Addr=127.0.0.1",
                              "Edit_KWXML_Port=" + QString::number(pms.port())})
                  .exitCode,
              0);
    const quint16 port = FreePort();
    QProcess daemon;
    daemon.start(kDaemonProgram,
                 {"--home", home.path(), "--port", QString::number(port), "--listen", "127.0.0.1"});
    QByteArray err;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            err += daemon.readAllStandardError();
            return err.contains("]  STARTING API INTERFACE");
        },
        10000))
        << err.constData();
    TRawHttpClient client(port);
    client.get(kVerify);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pms.requests().isEmpty(); }, 5000));
    ::kill(pid_t(daemon.processId()), SIGTERM);
    const auto answer = client.next(10000);
    ASSERT_TRUE(answer) << "no answer; log: " << err.constData();
    EXPECT_EQ(Element(answer->body, "Description"), "Found") << answer->body.constData();
    // waitForFinished is false for a process that has ended already.
    ASSERT_TRUE(daemon.state() == QProcess::NotRunning || daemon.waitForFinished(10000));
    EXPECT_EQ(daemon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.exitCode(), 0);
    err += daemon.readAllStandardError();
    EXPECT_TRUE(err.contains("Stopping: answering the request that waits for the PMS first"))
        << err.constData();
    const TDaemonRun journal = RunDaemonToEnd({"--home", home.path(), "--journal", "--csv"});
    EXPECT_TRUE(journal.out.contains(",verify,6,Generic XML,AA-BB-CC-DD-EE-07,100,"))
        << journal.out.constData();
}

} // namespace
