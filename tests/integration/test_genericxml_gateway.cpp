// Generic XML end to end: a hotspot request over HTTP to the gateway's endpoint, through the engine and the
// Generic XML driver to a PMS over HTTP (the built-in test PMS, or a scripted stub PMS that records the exact
// requests and can misbehave), and the answer back to the hotspot.
#include "app/core/gatewayapp.h"
#include "drivers/genericxml/genericxmlmodule.h"
#include "engine/guestcache.h"
#include "engine/pmsengine.h"
#include "gateway/hotspothttpserver.h"
#include "log/operatorlog.h"
#include "support/latejournal.h"
#include "support/scopedclock.h"
#include "support/scriptedhttpserver.h"
#include "support/temphome.h"
#include "support/testfiles.h"
#include "support/unnamedverify.h"
#include "testserver/testpmsserver.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

const QByteArray kSmithIn100 =
    "<Response><Status>Occupied</Status><Room>100</Room><Guest><FullName>John Smith"
    "</FullName></Guest></Response>";

// Long waits, so that "at once" cannot be mistaken for the time-out on a loaded machine.
TTimings slowTimeouts()
{
    TTimings t;
    t.engineTimeoutMs = 8000;
    t.requestWaitMs = 12000;
    return t;
}

TTimings shortTimings()
{
    TTimings t;
    t.engineTimeoutMs = 300;
    t.requestWaitMs = 900;
    return t;
}

QByteArray elementText(const QByteArray& doc, const QByteArray& name)
{
    const QByteArray open = "<" + name + ">";
    const qsizetype from = doc.indexOf(open);
    if (from < 0)
        return "<missing " + name + ">";
    const qsizetype start = from + open.size();
    return doc.mid(start, doc.indexOf("</" + name + ">", start) - start);
}

const QByteArray kMacA = "AA-00-00-00-00-01";
const QByteArray kMacB = "AA-00-00-00-00-02";

class GenericXmlGateway : public ::testing::Test {
protected:
    void SetUp() override
    {
        TGatewayOptions options;
        options.home = home.path();
        options.port = 0;
        options.listen = QHostAddress::LocalHost;
        options.testServer = true;
        options.testServerPort = 0;
        options.logToStderr = false;
        app = std::make_unique<TGatewayApp>(options);
        ASSERT_TRUE(app->start());
        ASSERT_NE(app->testPms(), nullptr);
        ASSERT_TRUE(app->testPms()->isRunning());
        pointAtPms(app->testPms()->serverPort());
    }

    TPmsEngine& engine() { return *app->engine(); }
    TTestPmsServer& testPms() { return *app->testPms(); }

    void pointAtPms(quint16 port)
    {
        ConfigureGenericXml(engine(), "127.0.0.1", QByteArray::number(port), "/verify?room=*",
                            "/addpayment?room=*&guestid=*&amount=*", true);
        app->state().InterfaceCode = InterfaceCodes::GenericXml;
    }

    void useStubPms()
    {
        ASSERT_TRUE(stub.listen());
        pointAtPms(stub.port());
    }

    // One hotspot request; the answer body (empty when none came within the limit).
    QByteArray hotspotGet(const QByteArray& pathAndQuery)
    {
        const QUrl url = QUrl::fromEncoded(
            "http://127.0.0.1:" + QByteArray::number(app->server().serverPort()) + pathAndQuery);
        QNetworkReply* reply = hotspot.get(QNetworkRequest(url));
        QSignalSpy done(reply, &QNetworkReply::finished);
        const bool finished = done.wait(5000);
        const QByteArray body = finished ? reply->readAll() : QByteArray();
        reply->deleteLater();
        return body;
    }

    QByteArray verify(const QByteArray& mac, const QByteArray& room, const QByteArray& first,
                      const QByteArray& last)
    {
        return hotspotGet("/verify?ip=10.0.0.5&mac=" + mac + "&room=" + room + "&firstname=" + first +
                          "&lastname=" + last);
    }

    QByteArray pay(const QByteArray& mac, const QByteArray& amount)
    {
        return hotspotGet("/addpayment?ip=10.0.0.5&mac=" + mac + "&desc=Internet&amount=" + amount);
    }

    bool logHas(const QByteArray& text) const
    {
        for (const QByteArray& line : app->log().lines())
            if (line.contains(text))
                return true;
        return false;
    }
    // The texts of the log entries that hold marker, from the marker on, in order.
    QList<QByteArray> logEntries(const QByteArray& marker) const
    {
        QList<QByteArray> entries;
        for (const QByteArray& line : app->log().lines())
            if (const qsizetype at = line.indexOf(marker); at >= 0)
                entries << line.mid(at);
        return entries;
    }
    int logIndex(const QByteArray& text) const
    {
        const QList<QByteArray>& lines = app->log().lines();
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text))
                return i;
        return -1;
    }
    int logCount(const QByteArray& text) const
    {
        int n = 0;
        for (const QByteArray& line : app->log().lines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    ScopedTimings timings{shortTimings()};
    TempHome home;
    std::unique_ptr<TGatewayApp> app;
    TScriptedHttpServer stub;
    QNetworkAccessManager hotspot;
};

// ---------------------------------------------------------------- verify against the test PMS

struct VerifyCase {
    const char* name;
    QByteArray room, first, last;
    bool nameCheck;
    QString guest1; // empty: the default "John Smith"
    QByteArray status, description;
    bool cacheKept; // an earlier verified guest survives this verify (a failed verify forgets only its own
                    // device)
};
void PrintTo(const VerifyCase& c, std::ostream* os)
{
    *os << c.name;
}

class GenericXmlVerifyCases : public GenericXmlGateway, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(GenericXmlVerifyCases, AnswersTheHotspot)
{
    const VerifyCase& c = GetParam();
    // A guest verified before, so the test can tell whether the verify emptied the cache.
    ASSERT_EQ(elementText(verify(kMacA, "100", "", "smith"), "Status"), "1");
    engine().SetNameCheck(c.nameCheck, 6);
    if (!c.guest1.isEmpty())
        testPms().fields().setGuest1Name(c.guest1);

    const QByteArray answer = verify(kMacB, c.room, c.first, c.last);

    EXPECT_EQ(elementText(answer, "Status"), c.status) << answer.constData();
    EXPECT_EQ(elementText(answer, "Description"), c.description);
    const TTempDBEntry* earlier = engine().cache().find(kMacA);
    EXPECT_EQ(earlier && earlier->VerifiedFound, c.cacheKept);
    EXPECT_EQ(int(engine().pendingKind()), 0);
    EXPECT_TRUE(testPms().logLines().contains("room=" + QString::fromLatin1(c.room)));
}

INSTANTIATE_TEST_SUITE_P(
    TestPms, GenericXmlVerifyCases,
    ::testing::Values(
        VerifyCase{"FoundByLastName", "100", "", "smith", false, {}, "1", "Found", true},
        VerifyCase{
            "FoundByFullNameInAnyOrder", "100", "lozano", "pedro%20ivan", false, {}, "1", "Found", true},
        VerifyCase{"WrongNameKeepsOtherGuests", "100", "", "jones", false, {}, "3", "Not Found", true},
        VerifyCase{"LetterCheckCutsTheFullName", "100", "", "smith", true, {}, "3", "Not Found", true},
        VerifyCase{"LetterCheckSurnameFirst", "100", "", "smith", true, "Smith John", "1", "Found", true},
        VerifyCase{"LetterCheckSmithsonSmithsonian", "100", "", "smithson", true, "Smithsonian", "1", "Found",
                   true},
        VerifyCase{"LetterCheckSmithSmithers", "100", "", "smith", true, "Smithers", "3", "Not Found", true},
        VerifyCase{"LettersOutsideAToZ", "100", "", "m%C3%BCller", false,
                   QString::fromUtf8("M\u00fcller Anna"), "1", "Found", true},
        VerifyCase{"LettersOutsideAToZWithLetterCheck", "100", "", "m%C3%BCller", true,
                   QString::fromUtf8("M\u00fcller Anna"), "1", "Found", true},
        VerifyCase{"EmptyRoomKeepsTheCache", "101", "", "smith", false, {}, "3", "Not Found", true},
        VerifyCase{"UnknownRoom102", "102", "", "smith", false, {}, "3", "Not Found", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GenericXmlGateway, DetailLogTracesRequestAndAnswer)
{
    app->log().setLogEnabled(true);
    ASSERT_EQ(elementText(verify(kMacA, "100", "", "smith"), "Status"), "1");
    ASSERT_EQ(elementText(pay(kMacA, "2.5"), "Status"), "1");
    EXPECT_TRUE(logHas("Request Roomstatus : http://127.0.0.1/verify?room=100"));
    EXPECT_TRUE(logHas("PMS VERIFY: <Response><Status>Occupied</Status><Room>100</Room>"));
    EXPECT_TRUE(logHas("LOG COMPARE: from HS -  SMITH, from PMS - JOHN SMITH "));
    EXPECT_TRUE(
        logHas("Request Postinternetcharge : http://127.0.0.1/addpayment?room=100&guestid=1&amount=2.50"));
    EXPECT_TRUE(logHas("PMS PAYMENT: <Response>Success</Response>"));
}

// ---------------------------------------------------------------- payments

TEST_F(GenericXmlGateway, PaymentOfAVerifiedGuestIsBooked)
{
    ASSERT_EQ(elementText(verify(kMacA, "100", "", "smith"), "Status"), "1");
    const QByteArray answer = pay(kMacA, "2.5");
    EXPECT_EQ(elementText(answer, "Status"), "1");
    EXPECT_EQ(elementText(answer, "Description"), "Success");
    EXPECT_EQ(elementText(answer, "Room"), "100");
    const QStringList log = testPms().logLines();
    EXPECT_TRUE(log.contains("HTTP Request addpayment : "));
    EXPECT_TRUE(log.contains("amount=2.50"));
    EXPECT_TRUE(log.contains("guestid=1")); // John Smith is guest 1 of the test PMS
}

// A failed verify forgets only the device that asked: the guest verified before still pays, the device
// that was not found is refused before anything reaches the PMS.
TEST_F(GenericXmlGateway, AFailedVerifyLogsOutOnlyItsOwnDevice)
{
    ASSERT_EQ(elementText(verify(kMacA, "100", "", "smith"), "Status"), "1");
    ASSERT_EQ(elementText(verify(kMacB, "100", "", "jones"), "Description"), "Not Found");
    const QByteArray refused = pay(kMacB, "2.5");
    EXPECT_EQ(elementText(refused, "Description"), "Guest not verified");
    EXPECT_FALSE(testPms().logLines().contains("HTTP Request addpayment : "));
    const QByteArray booked = pay(kMacA, "2.5");
    EXPECT_EQ(elementText(booked, "Description"), "Success");
    EXPECT_EQ(elementText(booked, "Room"), "100");
    EXPECT_EQ(testPms().logLines().count("HTTP Request addpayment : "), 1);
}

// A device that verified once and then was not found must not pay on its earlier verify.
TEST_F(GenericXmlGateway, PaymentAfterTheDevicesOwnNotFoundIsRefused)
{
    ASSERT_EQ(elementText(verify(kMacA, "100", "", "smith"), "Status"), "1");
    ASSERT_EQ(elementText(verify(kMacA, "100", "", "jones"), "Description"), "Not Found");
    EXPECT_EQ(elementText(pay(kMacA, "2.5"), "Description"), "Guest not verified");
    EXPECT_FALSE(testPms().logLines().contains("HTTP Request addpayment : "));
}

// A device the cache has forgotten (beyond the count, or unused for the keep time) pays as one never
// verified; a device still remembered pays.
struct ForgottenCase {
    const char* name;
    QByteArray pmsIni;
    int secondVerifiedOnDay, paidOnDay;
};
void PrintTo(const ForgottenCase& c, std::ostream* os)
{
    *os << c.name;
}

class GenericXmlForgottenDevice : public GenericXmlGateway,
                                  public ::testing::WithParamInterface<ForgottenCase> {};

TEST_P(GenericXmlForgottenDevice, PaysAsOneNeverVerified)
{
    const ForgottenCase& c = GetParam();
    WriteFileBytes(home.dataFile("pmsini.ini"), c.pmsIni);
    ASSERT_TRUE(app->reloadSettings());
    pointAtPms(app->testPms()->serverPort());
    const QDateTime start(QDate(2024, 5, 1), QTime(9, 0));
    ScopedClock clock(start);

    ASSERT_EQ(elementText(verify(kMacA, "100", "", "smith"), "Status"), "1");
    clock.set(start.addDays(c.secondVerifiedOnDay));
    ASSERT_EQ(elementText(verify(kMacB, "100", "", "smith"), "Status"), "1");
    clock.set(start.addDays(c.paidOnDay));

    EXPECT_EQ(elementText(pay(kMacA, "2.5"), "Description"), "Guest not verified");
    EXPECT_FALSE(testPms().logLines().contains("HTTP Request addpayment : "));
    EXPECT_EQ(elementText(pay(kMacB, "2.5"), "Description"), "Success");
    EXPECT_EQ(testPms().logLines().count("HTTP Request addpayment : "), 1);
}

INSTANTIATE_TEST_SUITE_P(
    TestPms, GenericXmlForgottenDevice,
    ::testing::Values(ForgottenCase{"BeyondMaxEntries", "[Cache]\r\nMaxEntries=1\r\n", 0, 0},
                      ForgottenCase{"UnusedForKeepDays", "[Cache]\r\nKeepDays=10\r\n", 5, 10},
                      ForgottenCase{"UnusedForTheDefaultThirtyDays", "", 20, 30}),
    [](const auto& info) { return std::string(info.param.name); });

struct StubPaymentCase {
    const char* name;
    TScriptedAnswer paymentAnswer;
    QByteArray description;
    bool requestFails = false; // the GET itself fails (error status, or closed by the engine time-out)
};
void PrintTo(const StubPaymentCase& c, std::ostream* os)
{
    *os << c.name;
}

const QByteArray kOccupied200 = "<Response><Status>Occupied</Status><Room>200</Room><Guest><FullName>Ann Lee"
                                "</FullName><GuestID>9</GuestID></Guest></Response>";

class GenericXmlStubPayments : public GenericXmlGateway,
                               public ::testing::WithParamInterface<StubPaymentCase> {};

TEST_P(GenericXmlStubPayments, AnswersTheHotspot)
{
    useStubPms();
    app->log().setLogEnabled(true);
    stub.enqueue(TScriptedAnswer::whole(TScriptedHttpServer::response(200, "OK", kOccupied200)));
    ASSERT_EQ(elementText(verify(kMacA, "200", "", "lee"), "Status"), "1");
    stub.enqueue(GetParam().paymentAnswer);
    const QByteArray answer = pay(kMacA, "3");
    EXPECT_EQ(elementText(answer, "Description"), GetParam().description) << answer.constData();
    EXPECT_EQ(int(engine().pendingKind()), 0);
    EXPECT_EQ(logHas("Exception 2 : "), GetParam().requestFails);
}

INSTANTIATE_TEST_SUITE_P(
    Stub, GenericXmlStubPayments,
    ::testing::Values(
        StubPaymentCase{
            "Refused",
            TScriptedAnswer::whole(TScriptedHttpServer::response(200, "OK", "<Response>Failed</Response>")),
            "Server Error"},
        StubPaymentCase{"HtmlErrorPage",
                        TScriptedAnswer::whole(TScriptedHttpServer::response(
                            500, "Internal Server Error", "<html><body>Internal error</body></html>")),
                        "Server Error", true},
        StubPaymentCase{
            "SuccessInAnyCase",
            TScriptedAnswer::whole(TScriptedHttpServer::response(200, "OK", "<RESPONSE>success</RESPONSE>")),
            "Success"},
        // Judged once the closing tag is there, so a split inside "Success" is still a booking.
        StubPaymentCase{"SplitAnswer",
                        TScriptedAnswer::pieces(
                            TScriptedHttpServer::response(200, "OK", "<Response>Success</Response>"), 8, 15),
                        "Success"},
        // Only "<Response>" makes a payment answer; a closing tag alone decides nothing.
        StubPaymentCase{"ResponseWithAttributesIsNoAnswer",
                        TScriptedAnswer::whole(TScriptedHttpServer::response(
                            200, "OK", "<Response id=\"1\">Success</Response>")),
                        "Timeout"},
        StubPaymentCase{"Silent", TScriptedAnswer::silent(), "Timeout", true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- misbehaving PMS (stub)

TEST_F(GenericXmlGateway, HtmlErrorPageDuringAVerifyIsAServerError)
{
    useStubPms();
    app->log().setLogEnabled(true);
    stub.enqueue(TScriptedAnswer::whole(TScriptedHttpServer::response(
        500, "Internal Server Error", "<HTML><body>Internal error</body></HTML>")));
    const QByteArray answer = verify(kMacA, "100", "", "smith");
    EXPECT_EQ(elementText(answer, "Status"), "4");
    EXPECT_EQ(elementText(answer, "Description"), "Server Error");
    EXPECT_TRUE(logHas("Exception 1 : "));
    EXPECT_EQ(int(engine().pendingKind()), 0);
}

TEST_F(GenericXmlGateway, SplitVerifyAnswerIsJudgedWhole)
{
    useStubPms();
    app->log().setLogEnabled(true);
    // Cut into small pieces: the room arrives long before its guests do.
    const QByteArray body = "<Response><Status>Occupied</Status><Room>100</Room>"
                            "<Guest><FullName>John Smith</FullName><GuestID>1</GuestID></Guest></Response>";
    stub.enqueue(TScriptedAnswer::pieces(TScriptedHttpServer::response(200, "OK", body), 16, 15));
    const QByteArray answer = verify(kMacA, "100", "", "smith");
    EXPECT_EQ(elementText(answer, "Description"), "Found");
    EXPECT_GT(logCount("PMS VERIFY: "), 1) << "the answer did not arrive in pieces";
}

TEST_F(GenericXmlGateway, CompleteBodyWithoutClosingResponseIsJudgedAsItIs)
{
    useStubPms();
    stub.enqueue(TScriptedAnswer::whole(TScriptedHttpServer::response(
        200, "OK",
        "<Response><Status>Occupied</Status><Room>100</Room><Guest><FullName>John Smith</FullName>")));
    EXPECT_EQ(elementText(verify(kMacA, "100", "", "smith"), "Description"), "Found");
}

TEST_F(GenericXmlGateway, AnswerAfterTheClosingResponseIsCutOff)
{
    useStubPms();
    stub.enqueue(TScriptedAnswer::whole(
        TScriptedHttpServer::response(200, "OK",
                                      "<Response><Status>Occupied</Status><Room>100</Room></"
                                      "Response><Guest><FullName>Smith</FullName></Guest>")));
    EXPECT_EQ(elementText(verify(kMacA, "100", "", "smith"), "Description"), "Not Found");
}

// An answer about another room than the one asked can only mean the guest is not found: answered at
// once, not after the wait limit.
TEST_F(GenericXmlGateway, OccupiedAnswerForAnotherRoomIsNotFoundAtOnce)
{
    ScopedTimings slow{slowTimeouts()};
    useStubPms();
    QSignalSpy searches(&engine(), &TPmsEngine::verifyFinished);
    stub.enqueue(TScriptedAnswer::whole(TScriptedHttpServer::response(
        200, "OK",
        "<Response><Status>Occupied</Status><Room>102</Room><Guest><FullName>John Smith</FullName>"
        "</Guest></Response>")));
    QElapsedTimer clock;
    clock.start();
    const QByteArray answer = verify(kMacB, "101", "", "smith");
    EXPECT_EQ(elementText(answer, "Description"), "Not Found");
    EXPECT_LT(clock.elapsed(), slowTimeouts().engineTimeoutMs);
    ASSERT_EQ(searches.count(), 1);
    EXPECT_EQ(searches.at(0).at(0).value<TVerifyOutcome>().mac, kMacB);
    EXPECT_EQ(int(engine().pendingKind()), 0);
}

// A throwing answer ends the request at once instead of leaving the engine busy until its time-out;
// the hotspot still reads "Timeout", and the next guest is served.
TEST_F(GenericXmlGateway, GuestIdThatIsNoNumberEndsTheVerifyAtOnce)
{
    ScopedTimings slow{slowTimeouts()};
    useStubPms();
    stub.enqueue(TScriptedAnswer::whole(
        TScriptedHttpServer::response(200, "OK",
                                      "<Response><Status>Occupied</Status><Room>100</"
                                      "Room><Guest><GuestID>x1</GuestID></Guest></Response>")));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(elementText(verify(kMacA, "100", "", "smith"), "Description"), "Timeout");
    EXPECT_LT(clock.elapsed(), slowTimeouts().engineTimeoutMs);
    EXPECT_TRUE(logHas("=== EXCEPTION: "));
    EXPECT_EQ(int(engine().pendingKind()), 0);
    EXPECT_FALSE(engine().timeoutActive());
    EXPECT_FALSE(engine().cache().find(kMacA)->VerifyPending);
    stub.enqueue(TScriptedAnswer::whole(TScriptedHttpServer::response(200, "OK", kSmithIn100)));
    EXPECT_EQ(elementText(verify(kMacB, "100", "", "smith"), "Description"), "Found");
}

TEST_F(GenericXmlGateway, UnreachablePmsEndsByTheEngineTimeout)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    pointAtPms(port);
    app->log().setLogEnabled(true);
    QSignalSpy searches(&engine(), &TPmsEngine::verifyFinished);
    const QByteArray answer = verify(kMacA, "100", "", "smith");
    EXPECT_EQ(elementText(answer, "Status"), "6");
    EXPECT_EQ(elementText(answer, "Description"), "Timeout");
    ASSERT_EQ(searches.count(), 1);
    EXPECT_EQ(searches.at(0).at(0).value<TVerifyOutcome>().resultText,
              "Timeout"); // raised by the engine, not the endpoint's limit
    EXPECT_TRUE(logHas("Exception 1 : "));
}

TEST_F(GenericXmlGateway, SilentPmsIsClosedByTheEngineTimeout)
{
    useStubPms();
    stub.enqueue(TScriptedAnswer::silent());
    QSignalSpy closed(&stub, &TScriptedHttpServer::connectionClosed);
    EXPECT_EQ(elementText(verify(kMacA, "100", "", "smith"), "Description"), "Timeout");
    EXPECT_TRUE(closed.count() > 0 || closed.wait(2000));
}

TEST_F(GenericXmlGateway, FailedRequestIsLoggedAfterItsBodyWasJudged)
{
    useStubPms();
    app->log().setLogEnabled(true);
    stub.enqueue(TScriptedAnswer::whole(TScriptedHttpServer::response(
        404, "Not Found",
        "<Response><Status>Occupied</Status><Room>100</Room><Guest><FullName>John Smith</FullName>")));
    EXPECT_EQ(elementText(verify(kMacA, "100", "", "smith"), "Description"), "Found");
    const int compared = logIndex("LOG COMPARE: ");
    const int failed = logIndex("Exception 1 : ");
    ASSERT_GE(compared, 0);
    EXPECT_GT(failed, compared);
}

// ---------------------------------------------------------------- the name comparisons the driver makes

struct CompareCase {
    const char* name;
    bool nameCheck;
    QByteArray first, last;
    QString guest1; // empty: the default "John Smith"
    QList<QByteArray> comparisons;
    QByteArray description;
};
void PrintTo(const CompareCase& c, std::ostream* os)
{
    *os << c.name;
}

class GenericXmlComparisons : public GenericXmlGateway, public ::testing::WithParamInterface<CompareCase> {};

// Every comparison is logged, detail log or not, and the guests are tried in order until one matches.
TEST_P(GenericXmlComparisons, ComparesTheNamesInOrder)
{
    const CompareCase& c = GetParam();
    engine().SetNameCheck(c.nameCheck, 6);
    if (!c.guest1.isEmpty())
        testPms().fields().setGuest1Name(c.guest1);
    EXPECT_EQ(elementText(verify(kMacA, "100", c.first, c.last), "Description"), c.description);
    EXPECT_EQ(logEntries("LOG COMPARE: "), c.comparisons);
}

INSTANTIATE_TEST_SUITE_P(
    TestPms, GenericXmlComparisons,
    ::testing::Values(
        CompareCase{"FullNamesGuestByGuest",
                    false,
                    "ivan",
                    "lozano",
                    {},
                    {"LOG COMPARE: from HS - IVAN LOZANO, from PMS - JOHN SMITH ",
                     "LOG COMPARE: from HS - IVAN LOZANO, from PMS - PEDRO ANDRES TOMAS IVAN LOZANO "},
                    "Found"},
        CompareCase{"LetterCheckTriesSurnameThenFullName",
                    true,
                    "",
                    "lozano",
                    {},
                    {"LOG COMPARE: from HS - LOZANO, from PMS - ",
                     "LOG COMPARE: from HS - LOZANO, from PMS - JOHN S",
                     "LOG COMPARE: from HS - LOZANO, from PMS - ",
                     "LOG COMPARE: from HS - LOZANO, from PMS - PEDRO "},
                    "Not Found"},
        CompareCase{
            "LetterCheckStopsAtTheFirstMatch",
            true,
            "",
            "smith",
            "Smith John",
            {"LOG COMPARE: from HS - SMITH, from PMS - ", "LOG COMPARE: from HS - SMITH, from PMS - SMITH "},
            "Found"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- which cache entry an answer goes to

struct EntryCase {
    const char* name;
    QByteArray answer;      // the raw HTTP answer of the stub PMS
    QByteArray staleRoom;   // room of an earlier entry (kMacA) whose verify flag outlived its request
    QByteArray room;        // the room of the verify in progress (kMacB, last name Smith)
    QByteArray eventMac;    // whose verify the answer ends; empty: nobody's
    QByteArray description; // the result text of that event
    bool cacheKept;
};
void PrintTo(const EntryCase& c, std::ostream* os)
{
    *os << c.name;
}

QByteArray okAnswer(const QByteArray& body)
{
    return TScriptedHttpServer::response(200, "OK", body);
}

class GenericXmlAnswerEntry : public GenericXmlGateway, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(GenericXmlAnswerEntry, EndsTheRightVerify)
{
    const EntryCase& c = GetParam();
    useStubPms();
    // An entry whose verify flag outlived its request must never take the answer of a later verify.
    TTempDBEntry stale;
    stale.MAC = kMacA;
    stale.Room = c.staleRoom;
    stale.LastName = "JONES";
    stale.VerifyPending = true;
    engine().cache().append(stale);
    stub.enqueue(TScriptedAnswer::whole(c.answer));
    QSignalSpy searches(&engine(), &TPmsEngine::verifyFinished);

    verify(kMacB, c.room, "", "smith");

    if (c.eventMac.isEmpty()) {
        EXPECT_EQ(searches.count(), 0);
    } else {
        ASSERT_EQ(searches.count(), 1);
        EXPECT_EQ(searches.at(0).at(0).value<TVerifyOutcome>().mac, c.eventMac);
        EXPECT_EQ(searches.at(0).at(0).value<TVerifyOutcome>().resultText, c.description);
        EXPECT_EQ(searches.at(0).at(0).value<TVerifyOutcome>().success, c.description == "Found");
    }
    EXPECT_EQ(engine().cache().find(kMacA) != nullptr, c.cacheKept);
    EXPECT_EQ(int(engine().pendingKind()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Stub, GenericXmlAnswerEntry,
    ::testing::Values(EntryCase{"OccupiedRoomOfAStaleMarkGoesToTheVerifyInProgress", okAnswer(kSmithIn100),
                                "100", "100", kMacB, "Found", true},
                      EntryCase{"OccupiedPassesOverEntriesOfOtherRooms", okAnswer(kSmithIn100), "200", "100",
                                kMacB, "Found", true},
                      EntryCase{"EmptyRoomGoesToThePendingEntryOfThatRoom",
                                okAnswer("<Response><Status>Empty</Status><Room>101</Room></Response>"),
                                "100", "101", kMacB, "Not Found", true},
                      EntryCase{"EmptyRoomNobodyAskedForIsNotFoundAtOnce",
                                okAnswer("<Response><Status>Empty</Status><Room>105</Room></Response>"),
                                "100", "101", kMacB, "Not Found", true},
                      EntryCase{"OccupiedWithoutRoomIsNotFound",
                                okAnswer("<Response><Status>Occupied</Status></Response>"), "200", "100",
                                kMacB, "Not Found", true},
                      EntryCase{"EmptyWithoutRoomIsNotFound",
                                okAnswer("<Response><Status>Empty</Status></Response>"), "200", "100", kMacB,
                                "Not Found", true},
                      EntryCase{"HtmlPageIsAServerErrorOfTheVerifyInProgress",
                                TScriptedHttpServer::response(500, "Internal Server Error",
                                                              "<html><body>down</body></html>"),
                                "200", "100", kMacB, "Server Error", true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- what the PMS receives

TEST_F(GenericXmlGateway, PmsReceivesTheExactUrls)
{
    useStubPms();
    stub.enqueue(TScriptedAnswer::whole(TScriptedHttpServer::response(200, "OK", "<Response></Response>")));
    stub.enqueue(TScriptedAnswer::whole(TScriptedHttpServer::response(200, "OK", kOccupied200)));
    stub.enqueue(
        TScriptedAnswer::whole(TScriptedHttpServer::response(200, "OK", "<Response>Success</Response>")));
    ASSERT_EQ(elementText(verify(kMacB, "7%20b%23", "", "lee"), "Description"), "Not Found");
    ASSERT_EQ(elementText(verify(kMacA, "200", "", "lee"), "Status"), "1");
    ASSERT_EQ(elementText(pay(kMacA, "2.5"), "Status"), "1");

    ASSERT_EQ(stub.requests().size(), 3);
    EXPECT_EQ(TScriptedHttpServer::requestLine(stub.requests()[0]), "GET /verify?room=7%20B%23 HTTP/1.1");
    EXPECT_EQ(TScriptedHttpServer::requestLine(stub.requests()[1]), "GET /verify?room=200 HTTP/1.1");
    EXPECT_EQ(TScriptedHttpServer::requestLine(stub.requests()[2]),
              "GET /addpayment?room=200&guestid=9&amount=2.50 HTTP/1.1");
    for (const QByteArray& request : stub.requests()) {
        EXPECT_EQ(TScriptedHttpServer::headerValue(request, "User-Agent"), "Kestrowin HotSpot");
        EXPECT_EQ(TScriptedHttpServer::headerValue(request, "Host"),
                  "127.0.0.1:" + QByteArray::number(stub.port()));
    }
}

// The payment names the guest whose name matched, not the first of the room; a guest without a GuestID
// is posted as 0.
TEST_F(GenericXmlGateway, APaymentPostsToTheGuestTheVerifyFound)
{
    useStubPms();
    const QByteArray twoGuests = "<Response><Status>Occupied</Status><Room>200</Room>"
                                 "<Guest><FullName>Ann Lee</FullName><GuestID>4</GuestID></Guest>"
                                 "<Guest><FullName>Bob Kim</FullName><GuestID>7</GuestID></Guest>"
                                 "<Guest><FullName>Cy Fox</FullName></Guest></Response>";
    struct Case {
        QByteArray lastName, guestId;
    } cases[] = {{"kim", "7"}, {"lee", "4"}, {"fox", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastName.constData());
        stub.enqueue(TScriptedAnswer::whole(TScriptedHttpServer::response(200, "OK", twoGuests)));
        stub.enqueue(
            TScriptedAnswer::whole(TScriptedHttpServer::response(200, "OK", "<Response>Success</Response>")));
        ASSERT_EQ(elementText(verify(kMacA, "200", "", c.lastName), "Description"), "Found");
        ASSERT_EQ(elementText(pay(kMacA, "1"), "Description"), "Success");
        EXPECT_EQ(TScriptedHttpServer::requestLine(stub.requests().last()),
                  "GET /addpayment?room=200&guestid=" + c.guestId + "&amount=1.00 HTTP/1.1");
    }
}

TEST_F(GenericXmlGateway, CustomTemplatesAreFilledIn)
{
    useStubPms();
    ConfigureGenericXml(engine(), "127.0.0.1", QByteArray::number(stub.port()), "/pms/room/*/status",
                        "/pms/charge?AMOUNT=*&Room=*", true);
    stub.enqueue(TScriptedAnswer::whole(TScriptedHttpServer::response(200, "OK", kOccupied200)));
    stub.enqueue(
        TScriptedAnswer::whole(TScriptedHttpServer::response(200, "OK", "<Response>Success</Response>")));
    ASSERT_EQ(elementText(verify(kMacA, "200", "", "lee"), "Status"), "1");
    ASSERT_EQ(elementText(pay(kMacA, "10"), "Status"), "1");
    ASSERT_EQ(stub.requests().size(), 2);
    EXPECT_EQ(TScriptedHttpServer::requestLine(stub.requests()[0]), "GET /pms/room/200/status HTTP/1.1");
    EXPECT_EQ(TScriptedHttpServer::requestLine(stub.requests()[1]),
              "GET /pms/charge?amount=10.00&room=200 HTTP/1.1");
}

} // namespace

namespace {

// A verify naming nobody (no first name, last name, reservation number or birth date) would let anyone
// who knows a room number charge it: refused without asking the PMS unless the operator allows it.
// A PMS that stores names without accents while guests type them.
TEST_F(GenericXmlGateway, AccentsCountOnlyWhileTheOptionIsOff)
{
    struct Case {
        const char* stored;
        QByteArray typedLast;
        bool foundOff, foundOn;
    } cases[] = {
        {"Hans Muller", "M%C3%BCller", false, true},
        {"Hans MULLER", "MULLER", true, true},
        {"Hans M\xC3\xBCller", "Muller", false, true},
        {"Hans Strasse", "Stra%C3%9Fe", true, true}, // full upper-casing already spells ß as SS
        {"Hans Mailer", "M%C3%BCller", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        testPms().fields().setGuest1Name(QString::fromUtf8(c.stored));
        for (bool on : {false, true}) {
            engine().SetIgnoreAccents(on);
            const QByteArray answer = verify(kMacA, "100", "Hans", c.typedLast);
            EXPECT_EQ(elementText(answer, "Status") == "1", on ? c.foundOn : c.foundOff) << "option " << on;
        }
    }
}

TEST_F(GenericXmlGateway, RoomOnlyVerificationIsRefusedUnlessAllowed)
{
    const QByteArray refused = verify(kMacA, "100", "", "");
    EXPECT_EQ(elementText(refused, "Status"), "3");
    EXPECT_EQ(elementText(refused, "Description"), "Not Found");
    EXPECT_FALSE(testPms().logLines().contains("room=100"));
    EXPECT_TRUE(logHas("names no guest"));
    EXPECT_EQ(elementText(pay(kMacA, "1"), "Description"), "Guest not verified");

    engine().SetRoomOnlyVerification(true);
    EXPECT_EQ(elementText(verify(kMacA, "100", "", ""), "Description"), "Found");
    EXPECT_TRUE(testPms().logLines().contains("room=100"));
}

// Generic XML compares names only: a birth date or reservation number without a name names nobody.
TEST_F(GenericXmlGateway, ABirthDateOrReservationNumberAloneNamesNobody)
{
    for (const TUnnamedVerify& c : UnnamedVerifies("100", kMacB)) {
        SCOPED_TRACE(c.what);
        const QByteArray answer = hotspotGet(c.query);
        EXPECT_EQ(elementText(answer, "Status"), "3") << answer.constData();
        EXPECT_EQ(elementText(answer, "Description"), "Not Found");
        EXPECT_EQ(elementText(pay(kMacB, "4.20"), "Description"), "Guest not verified");
        EXPECT_FALSE(testPms().logLines().contains("room=100"));
        EXPECT_FALSE(testPms().logLines().contains("HTTP Request addpayment : "));
    }
}

// The PMS receives the amount rounded from the decimal the hotspot wrote, half away from zero, and an
// amount of any size: a day of internet costs millions in some currencies.
TEST_F(GenericXmlGateway, AmountsReachThePmsRoundedFromTheirDecimalText)
{
    useStubPms();
    struct Case {
        QByteArray sent, posted;
    } cases[] = {{"2.675", "2.68"},
                 {"1.005", "1.01"},
                 {"0", "0.00"},
                 {"1234567.891", "1234567.89"},
                 {"25000000", "25000000.00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.constData());
        stub.enqueue(TScriptedAnswer::whole(TScriptedHttpServer::response(200, "OK", kOccupied200)));
        stub.enqueue(
            TScriptedAnswer::whole(TScriptedHttpServer::response(200, "OK", "<Response>Success</Response>")));
        ASSERT_EQ(elementText(verify(kMacA, "200", "", "lee"), "Status"), "1");
        ASSERT_EQ(elementText(pay(kMacA, c.sent), "Description"), "Success");
        EXPECT_EQ(TScriptedHttpServer::requestLine(stub.requests().last()),
                  "GET /addpayment?room=200&guestid=9&amount=" + c.posted + " HTTP/1.1");
    }
}

// A negative amount (a credit to the room) is refused at the endpoint; so is one above the highest amount
// a property set in pmsini.ini, and only while it is set.
TEST_F(GenericXmlGateway, NegativeAmountsAndAmountsAboveTheHighestNeverReachThePms)
{
    ASSERT_EQ(elementText(verify(kMacA, "100", "", "smith"), "Status"), "1");
    const auto posted = [this] { return testPms().logLines().filter("HTTP Request addpayment : ").size(); };
    const auto useMaxAmount = [this](const QByteArray& line) {
        WriteFileBytes(home.dataFile(QStringLiteral("pmsini.ini")), "[Verification]\r\n" + line + "\r\n");
        ASSERT_TRUE(app->reloadSettings());
        pointAtPms(app->testPms()->serverPort());
    };
    EXPECT_EQ(pay(kMacA, "-5"), "ERROR: '-5' is a negative amount");
    EXPECT_EQ(pay(kMacA, "-0.001"), "ERROR: '-0.001' is a negative amount");
    EXPECT_EQ(posted(), 0);
    EXPECT_EQ(elementText(pay(kMacA, "25000000"), "Description"), "Success");
    EXPECT_EQ(posted(), 1);

    useMaxAmount("MaxAmount=100");
    EXPECT_EQ(pay(kMacA, "100.005"), "ERROR: '100.005' is more than the highest amount allowed, 100.00");
    EXPECT_EQ(pay(kMacA, "25000000"), "ERROR: '25000000' is more than the highest amount allowed, 100.00");
    EXPECT_EQ(posted(), 1);
    EXPECT_EQ(elementText(pay(kMacA, "100.004"), "Description"), "Success");
    EXPECT_EQ(posted(), 2);

    useMaxAmount("MaxAmount=");
    EXPECT_EQ(elementText(pay(kMacA, "25000000"), "Description"), "Success");
    EXPECT_EQ(posted(), 3);
}

} // namespace

namespace {

// A PMS that answers every request with the given head and body start and then streams filler without
// end, as fast as the gateway reads. Bounded for the test: it stops at kBound bytes.
class TEndlessPms : public QObject {
public:
    static constexpr qint64 kBound = qint64(512) << 20;

    explicit TEndlessPms(QByteArray start) : m_start(std::move(start))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                m_socket = s;
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    s->readAll();
                    if (m_sent == 0)
                        feed(s, m_start);
                });
                connect(s, &QTcpSocket::bytesWritten, this, [this, s] { feed(s, QByteArray()); });
                connect(s, &QTcpSocket::disconnected, this, [this] { m_closedByPeer = true; });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return m_server.serverPort(); }
    qint64 sent() const { return m_sent; }
    bool closedByPeer() const { return m_closedByPeer; }
    void stop()
    {
        m_stopped = true;
        if (m_socket)
            m_socket->abort();
    }

private:
    void feed(QTcpSocket* s, const QByteArray& first)
    {
        if (m_stopped || s->state() != QAbstractSocket::ConnectedState)
            return;
        if (!first.isEmpty()) {
            m_sent += s->write(first);
            return;
        }
        static const QByteArray filler(64 * 1024, ' ');
        while (s->bytesToWrite() < 256 * 1024 && m_sent < kBound)
            m_sent += s->write(filler);
    }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_start;
    qint64 m_sent = 0;
    bool m_closedByPeer = false;
    bool m_stopped = false;
};

const QByteArray kEndlessHead = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n";

// Past the answer cap the request ends as failed at once, with one log line, and the gateway stops
// reading; a request that has ended reads nothing more of its reply. Under a long engine time-out, so
// "at once" cannot be the time-out.
TEST_F(GenericXmlGateway, EndlessAnswersAreCutOffAndEndTheRequest)
{
    ScopedTimings slow(slowTimeouts());
    struct EndlessCase {
        const char* what;
        QByteArray bodyStart;
        QByteArray description; // what the hotspot gets
    } cases[] = {
        {"never completes", "<Response><Status>Occupied</Status><Room>100</Room>", "Timeout"},
        {"completes, then goes on", kSmithIn100, "Found"},
    };
    for (const EndlessCase& c : cases) {
        SCOPED_TRACE(c.what);
        TEndlessPms pms(kEndlessHead + c.bodyStart);
        pointAtPms(pms.port());
        const int linesBefore = logCount("answer buffer emptied");
        QElapsedTimer clock;
        clock.start();
        const QByteArray answer = verify(kMacA, "100", "", "smith");
        EXPECT_EQ(elementText(answer, "Description"), c.description);
        EXPECT_LT(clock.elapsed(), slowTimeouts().engineTimeoutMs);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pms.closedByPeer(); }, 5000)) << pms.sent() << " bytes sent";
        EXPECT_LT(pms.sent(), TEndlessPms::kBound);
        const qint64 sentAtClose = pms.sent();
        QTest::qWait(50);
        EXPECT_EQ(pms.sent(), sentAtClose);
        EXPECT_LE(logCount("answer buffer emptied") - linesBefore, 1);
        pms.stop();
    }
    EXPECT_EQ(logCount("answer buffer emptied"), 1); // only the answer that never completed passed the cap
    // Unknown paths are served meanwhile and afterwards.
    EXPECT_EQ(hotspotGet("/nothing"), "");
}

// ---------------------------------------------------------------- answers after the time-out (stub)

// The PMS answers a charge after the engine's time-out, on the connection that carried it: the hotspot
// keeps its "Timeout", the log and the journal keep what the PMS said, linked to the timed-out payment,
// and the next request goes out on a connection of its own and gets its own answer.
TEST_F(GenericXmlGateway, AChargeAnsweredAfterTheTimeoutIsRecordedAsLate)
{
    useStubPms();
    const struct {
        const char* name;
        QByteArray answer;
        QByteArray text; // what the log and the journal keep
    } cases[] = {
        {"booked", TScriptedHttpServer::response(200, "OK", "<Response>Success</Response>"), "Success"},
        {"refused", TScriptedHttpServer::response(200, "OK", "<Response>Failed</Response>"), "Server Error"},
        {"error page",
         TScriptedHttpServer::response(500, "Internal Server Error", "<html><body>down</body></html>"),
         "Server Error"},
    };
    int late = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stub.enqueue(TScriptedAnswer::whole(TScriptedHttpServer::response(200, "OK", kOccupied200)));
        ASSERT_EQ(elementText(verify(kMacA, "200", "", "lee"), "Status"), "1");
        stub.enqueue(TScriptedAnswer::silent());
        const QByteArray answer = pay(kMacA, "3");
        ASSERT_EQ(elementText(answer, "Description"), "Timeout") << answer.constData();
        const int connections = stub.connectionsAccepted();
        const int linesWithText = logCount("Late PMS answer for room 200: " + c.text);
        stub.writeToLatest(c.answer);
        ASSERT_TRUE(QTest::qWaitFor([&] { return logCount("Late PMS answer") > late; }, 5000));
        EXPECT_EQ(logCount("Late PMS answer for room 200: " + c.text), linesWithText + 1);
        ExpectLateAnswerLinkedToTimeout(JournalRowsOf(*app), "200", "3.00", QString::fromLatin1(c.text));

        stub.enqueue(TScriptedAnswer::whole(TScriptedHttpServer::response(200, "OK", kOccupied200)));
        EXPECT_EQ(elementText(verify(kMacB, "200", "", "lee"), "Description"), "Found");
        EXPECT_EQ(stub.connectionsAccepted(), connections + 1);
        EXPECT_EQ(logCount("Late PMS answer"), ++late);
    }
}

// A late answer that never comes or never ends holds its connection only for a while, and one longer than
// an answer may be is not read to its end: the connection is closed, nothing is recorded, and the gateway
// serves the next guest.
TEST_F(GenericXmlGateway, ALateAnswerThatNeverEndsOrRunsTooLongIsGivenUp)
{
    useStubPms();
    const struct {
        const char* name;
        QByteArray written; // after the time-out
    } cases[] = {
        {"silent", {}},
        {"half an answer", TScriptedHttpServer::responseHead(200, "OK", 100) + "<Response>Succ"},
        {"longer than an answer may be",
         TScriptedHttpServer::response(200, "OK",
                                       QByteArray((1 << 20) + 4096, ' ') + "<Response>Success</Response>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stub.enqueue(TScriptedAnswer::whole(TScriptedHttpServer::response(200, "OK", kOccupied200)));
        ASSERT_EQ(elementText(verify(kMacA, "200", "", "lee"), "Status"), "1");
        stub.enqueue(TScriptedAnswer::silent());
        ASSERT_EQ(elementText(pay(kMacA, "3"), "Description"), "Timeout");
        if (!c.written.isEmpty())
            stub.writeToLatest(c.written);
        EXPECT_TRUE(QTest::qWaitFor([&] { return stub.openConnections() == 0; }, 5000));
        stub.enqueue(TScriptedAnswer::whole(TScriptedHttpServer::response(200, "OK", kOccupied200)));
        EXPECT_EQ(elementText(verify(kMacB, "200", "", "lee"), "Description"), "Found");
    }
    EXPECT_EQ(logCount("Late PMS answer"), 0);
}

} // namespace
