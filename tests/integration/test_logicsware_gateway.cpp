// Logicsware end to end: hotspot requests through the real endpoint, the engine and the Logicsware driver
// to a simulated call-server web API, or to a scripted stub that records the exact requests and misbehaves.
#include "drivers/logicsware/logicswaremodule.h"
#include "engine/guestcache.h"
#include "sim/logicswaresimulator.h"
#include "support/linkgatewayfixture.h"
#include "support/scriptedhttpserver.h"

#include <ostream>

namespace {

// The device the tests act for. A payment carries only this address and an amount, so the room it
// is charged to comes from an earlier verify of the same device.
const QByteArray kMacA = "AA-00-00-00-00-01";

// Runs the gateway against one of two call servers: the simulator, which applies its own guest and
// charge rules, or the stub, which plays back queued answers. A test picks one with useSim() or
// useStub() before its first request, since the engine has no server address until then.
class LogicswareGateway : public LinkGatewayFixture {
protected:
    void SetUp() override
    {
        LinkGatewayFixture::SetUp();
        sim.setGuests(SampleGuests());
    }
    // Called after listen(), because the port is known only then. The engine and the app's state
    // are set separately and must both name Logicsware.
    void configure(quint16 port)
    {
        ConfigureLogicsware(engine(), "127.0.0.1:" + QByteArray::number(port), true);
        app->state().InterfaceCode = InterfaceCodes::Logicsware;
    }
    void useSim()
    {
        ASSERT_TRUE(sim.listen());
        configure(sim.port());
    }
    void useStub()
    {
        ASSERT_TRUE(stub.listen());
        configure(stub.port());
    }

    TLogicswareSimulator sim;
    // Answers are taken in the order they are queued, one for each request, so a test that
    // verifies and then pays queues the verify's answer first.
    TScriptedHttpServer stub;
};

QByteArray ok(const QByteArray& body)
{
    return TScriptedHttpServer::response(200, "OK", body);
}

// Logicsware compares the name and the reservation number (its guest id), never a birth date.
TEST_F(LogicswareGateway, ABirthDateOrReservationNumberAloneNamesNobody)
{
    useSim();
    expectUnnamedVerifiesNotFound("101", [this] { return sim.requests().size(); },
                                  {.reservationNumber = true});
}

// ---------------------------------------------------------------- verify against the simulator

struct VerifyCase {
    const char* name;
    QByteArray room, first, last, resNo;
    int nameLetters;           // 0: letter check off
    QByteArray guestIdElement; // how the API writes the guest number
    bool checkedOut;
    QByteArray description;
};
// GoogleTest finds this overload through the struct's namespace and prints the case's name;
// without it a failure would show the struct's raw bytes.
void PrintTo(const VerifyCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogicswareVerifyCases : public LogicswareGateway, public ::testing::WithParamInterface<VerifyCase> {};

// Sets up the simulator from the case, sends one verify and checks the hotspot's answer together
// with the single request that reached the call server.
TEST_P(LogicswareVerifyCases, AnswersTheHotspot)
{
    const VerifyCase& c = GetParam();
    useSim();
    // A count of 0 turns the check off, so the cases with 0 compare names without cutting them.
    engine().SetNameCheck(c.nameLetters > 0, c.nameLetters);
    sim.setGuestIdElement(c.guestIdElement);
    if (c.checkedOut)
        sim.setCheckedOut(c.room);
    // The spy has to exist before verify(), as the signal is raised while that call waits for its
    // answer.
    QSignalSpy searches(&engine(), &TPmsEngine::verifyFinished);
    // The parameter is left out altogether when the case has no number, instead of being sent
    // empty.
    const QByteArray answer =
        verify(kMacA, c.room, c.first, c.last, c.resNo.isEmpty() ? "" : "&resno=" + c.resNo);
    EXPECT_EQ(description(answer), c.description) << answer.constData();
    // The request carries the room alone, even when a name or reservation number was given. With
    // "R9" the target is still "Room=101", so the comparison is made in the gateway, and a
    // mismatch sends no second request.
    ASSERT_EQ(sim.requests().size(), 1);
    EXPECT_EQ(sim.requests()[0].target, "/CallserverAPI/Roomstatus.aspx?Room=" + c.room);
    ASSERT_EQ(searches.count(), 1);
    EXPECT_EQ(int(engine().pendingKind()), 0);
}

// With 6 letters the name is cut to "Mr Joh", which has no "smith" in it, so a guest found without
// the check is missed. The reservation cases run with both spellings of the element because "Guest
// ID", having a blank, is not a valid XML name, yet its value must still be compared: "R1001"
// matches and "R9" does not.
INSTANTIATE_TEST_SUITE_P(
    Sim, LogicswareVerifyCases,
    ::testing::Values(
        // The simulator's guest name is "Mr John Smith".
        VerifyCase{"CheckedInFullName", "101", "john", "smith", "", 0, "Guest ID", false, "Found"},
        VerifyCase{"CheckedInLastName", "101", "", "smith", "", 0, "Guest ID", false, "Found"},
        VerifyCase{"LetterCheckCutsTheWholeName", "101", "john", "smith", "", 6, "Guest ID", false,
                   "Not Found"},
        VerifyCase{"OtherName", "101", "", "jones", "", 0, "Guest ID", false, "Not Found"},
        VerifyCase{"CheckedOut", "101", "john", "smith", "", 0, "Guest ID", true, "Not Found"},
        VerifyCase{"RoomWithoutGuests", "999", "", "smith", "", 0, "Guest ID", false, "Not Found"},
        VerifyCase{"GuestIdWithABlankMatches", "101", "", "smith", "R1001", 0, "Guest ID", false, "Found"},
        VerifyCase{"GuestIdWithABlankDiffers", "101", "", "smith", "R9", 0, "Guest ID", false, "Not Found"},
        VerifyCase{"GuestIdMatches", "101", "", "smith", "R1001", 0, "GuestID", false, "Found"},
        VerifyCase{"GuestIdDiffers", "101", "", "smith", "R9", 0, "GuestID", false, "Not Found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogicswareGateway, LetterCheckFindsASurnameFirstName)
{
    useStub();
    engine().SetNameCheck(true, 6);
    // The opposite of the simulator's "Mr John Smith": here the surname lies within the first 6
    // letters, so the same check finds it. The status in small letters must count as checked in
    // too.
    stub.enqueue(TScriptedAnswer::whole(
        ok("<RoomStatus><Status>checkedin</Status><GuestName>SMITH JOHN</GuestName></RoomStatus>")));
    EXPECT_EQ(description(verify(kMacA, "101", "john", "smith")), "Found");
}

// ---------------------------------------------------------------- verify answers from the stub

struct StubVerifyCase {
    const char* name;
    TScriptedAnswer answer;
    QByteArray description;
};
void PrintTo(const StubVerifyCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogicswareStubVerify : public LogicswareGateway,
                             public ::testing::WithParamInterface<StubVerifyCase> {};

// Plays one scripted answer and checks that it ends the verify once, however it was split or
// malformed.
TEST_P(LogicswareStubVerify, RaisesExactlyOneEvent)
{
    useStub();
    stub.enqueue(GetParam().answer);
    QSignalSpy searches(&engine(), &TPmsEngine::verifyFinished);
    EXPECT_EQ(description(verify(kMacA, "101", "", "smith")), GetParam().description);
    // Leaves time for remaining pieces of the answer to arrive; a second event raised by them
    // would be missed if the count were read at once.
    QTest::qWait(50);
    EXPECT_EQ(searches.count(), 1);
}

const QByteArray kSmithCheckedIn =
    "<RoomStatus><Status>CheckedIn</Status><GuestName>Mr John Smith</GuestName><Guest ID>R1001</Guest ID>"
    "</RoomStatus>";

// "Reserved" is neither checked in nor checked out, so it gives no verdict and the verify ends
// with the timeout. In the error page case the body does hold a valid guest, but the HTTP status
// of 500 decides, and the guest must not be found.
INSTANTIATE_TEST_SUITE_P(
    Stub, LogicswareStubVerify,
    ::testing::Values(
        StubVerifyCase{"Whole", TScriptedAnswer::whole(ok(kSmithCheckedIn)), "Found"},
        // The status arrives before the guest's name: judged only once the document is whole.
        StubVerifyCase{"SplitAnswer", TScriptedAnswer::pieces(ok(kSmithCheckedIn), 7, 3), "Found"},
        StubVerifyCase{"OtherStatusIsLeftToTheTimeout",
                       TScriptedAnswer::whole(ok("<RoomStatus><Status>Reserved</Status></RoomStatus>")),
                       "Timeout"},
        StubVerifyCase{
            "HtmlErrorPageFollowedByAnAnswer",
            TScriptedAnswer::pieces(TScriptedHttpServer::response(500, "Internal Server Error",
                                                                  "<html>down</html>" + kSmithCheckedIn),
                                    20, 5),
            "Server Error"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- payments

struct PaymentCase {
    const char* name;
    QByteArray chargeResponse; // the simulator's Response text, empty for its own rule
    int segmentBytes;          // the answer in pieces of this size (0: whole)
    QByteArray description;
};
void PrintTo(const PaymentCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogicswarePayments : public LogicswareGateway, public ::testing::WithParamInterface<PaymentCase> {};

// Verifies the guest, then charges 3 and checks that one answer, one event and one booked charge
// come of it.
TEST_P(LogicswarePayments, AnswersTheHotspot)
{
    const PaymentCase& c = GetParam();
    useSim();
    // A payment from a device that was not verified is refused before it reaches the call server,
    // so this has to succeed first.
    ASSERT_EQ(description(verify(kMacA, "101", "", "smith")), "Found");
    sim.setChargeResponse(c.chargeResponse);
    // Set after the verify, so only the charge's answer is split.
    sim.setSegments(c.segmentBytes);
    QSignalSpy payments(&engine(), &TPmsEngine::paymentFinished);
    EXPECT_EQ(description(pay(kMacA, "3")), c.description);
    QTest::qWait(30);
    EXPECT_EQ(payments.count(), 1);
    // One charge even where the answer is an error: sending it again could bill the guest twice.
    ASSERT_EQ(sim.charges().size(), 1);
    // The verify's request is in the list as well, hence last(). The hotspot's "3" goes out with
    // two decimals, and room 101 is the one just verified.
    EXPECT_EQ(sim.requests().last().target, "/CallserverAPI/Postinternetcharge.aspx?Room=101&amount=3.00");
}

// An empty text leaves the simulator to its own rule. "Done" counts in capitals as well, while
// another text such as "Room not found" becomes a server error. The last case splits the answer
// every 5 bytes, so the tags themselves are broken up.
INSTANTIATE_TEST_SUITE_P(Sim, LogicswarePayments,
                         ::testing::Values(PaymentCase{"Done", "", 0, "Success"},
                                           PaymentCase{"DoneInAnyCase", "DONE", 0, "Success"},
                                           PaymentCase{"OtherResponse", "Room not found", 0, "Server Error"},
                                           PaymentCase{"SplitAnswer", "", 5, "Success"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A booked charge reported as refused makes the guest pay again.
TEST_F(LogicswareGateway, ChargeAnswerSplitAfterTheOpeningResponseIsBooked)
{
    useStub();
    stub.enqueue(TScriptedAnswer::whole(ok(kSmithCheckedIn)));
    ASSERT_EQ(description(verify(kMacA, "101", "", "smith")), "Found");
    const QByteArray whole = ok("<Response>Done</Response>");
    // The opening tag is 10 characters long, so the cut falls right behind it. The first write
    // ends with an element that is open and still empty, and "Done</Response>" follows in the
    // second; judging the first write alone would refuse a booked charge.
    const qsizetype cut = whole.indexOf("<Response>") + 10;
    stub.enqueue(TScriptedAnswer{{{whole.left(cut), 0}, {whole.mid(cut), 30}}, true});
    EXPECT_EQ(description(pay(kMacA, "3")), "Success");
}

TEST_F(LogicswareGateway, GatewayReceivesTheExactUrlsAndLogsThem)
{
    useStub();
    // Switched on before the first request, so that both requests and the charge's answer are in
    // the log when it is searched below.
    app->log().setLogEnabled(true);
    stub.enqueue(TScriptedAnswer::whole(
        ok("<RoomStatus><Status>CheckedIn</Status><GuestName>Ann Lee</GuestName></RoomStatus>")));
    stub.enqueue(TScriptedAnswer::whole(ok("<Response>Done</Response>")));
    // The room decodes to "7 b". It goes out in capitals with its blank encoded again, as "7%20B",
    // and the payment reuses that form from the verify.
    ASSERT_EQ(description(verify(kMacA, "7%20b", "", "lee")), "Found");
    ASSERT_EQ(description(pay(kMacA, "3")), "Success");
    ASSERT_EQ(stub.requests().size(), 2);
    EXPECT_EQ(TScriptedHttpServer::requestLine(stub.requests()[0]).toStdString(),
              "GET /CallserverAPI/Roomstatus.aspx?Room=7%20B HTTP/1.1");
    EXPECT_EQ(TScriptedHttpServer::requestLine(stub.requests()[1]).toStdString(),
              "GET /CallserverAPI/Postinternetcharge.aspx?Room=7%20B&amount=3.00 HTTP/1.1");
    EXPECT_EQ(TScriptedHttpServer::headerValue(stub.requests()[0], "User-Agent"), "Kestrowin HotSpot");
    const QByteArray host = "http://127.0.0.1:" + QByteArray::number(stub.port());
    EXPECT_TRUE(logHas("Request Roomstatus : " + host + "/CallserverAPI/Roomstatus.aspx?Room=7%20B"));
    EXPECT_TRUE(logHas("Request Postinternetcharge : " + host));
    EXPECT_TRUE(logHas("PMS PAYMENT: <Response>Done</Response>"));
}

TEST_F(LogicswareGateway, NeverVerifiedDeviceIsNotCharged)
{
    useSim();
    EXPECT_EQ(description(pay(kMacA, "3")), "Guest not verified");
    // The refusal comes from the gateway itself: without a verified guest there is no room to
    // charge.
    EXPECT_TRUE(sim.charges().isEmpty());
}

// The call server answers a charge after the engine's time-out, on the connection that carried it: the
// hotspot keeps its "Timeout", the log and the journal keep what it said, linked to the timed-out payment,
// and the next verify goes out on a connection of its own and gets its own answer.
TEST_F(LogicswareGateway, AChargeAnsweredAfterTheTimeoutIsRecordedAsLate)
{
    useStub();
    // A late booking and a late refusal both have to be recorded, each with its own text. Both run
    // through the same gateway, so the log keeps growing from one pass to the next.
    const struct {
        QByteArray response;
        QByteArray text;
    } cases[] = {{"Done", "Success"}, {"Room not found", "Server Error"}};
    // Late entries expected so far: 0 before the first pass, 1 after it and 2 after the second.
    int late = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response.constData());
        stub.enqueue(TScriptedAnswer::whole(ok(kSmithCheckedIn)));
        ASSERT_EQ(description(verify(kMacA, "101", "", "smith")), "Found");
        // The charge is received but not answered, so the engine's timeout ends the payment while
        // its connection stays open for the late answer.
        stub.enqueue(TScriptedAnswer::silent());
        const QByteArray answer = pay(kMacA, "3");
        ASSERT_EQ(description(answer), "Timeout") << answer.constData();
        // Read after the timeout and before the next verify, so a connection opened from here on
        // is that verify's.
        const int connections = stub.connectionsAccepted();
        const int linesWithText = logCount("Late PMS answer for room 101: " + c.text);
        // Chunked, in two writes, as a slow server might send it.
        stub.writeToLatest("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n<Res\r\n");
        const QByteArray rest = "ponse>" + c.response + "</Response>";
        // Chunk sizes are hexadecimal: for "Done" the rest is 6 + 4 + 11 = 21 bytes, sent as "15",
        // and for "Room not found" it is 31, sent as "1f". The chunk of size 0 ends the answer.
        stub.writeToLatest(QByteArray::number(rest.size(), 16) + "\r\n" + rest + "\r\n0\r\n\r\n");
        ASSERT_TRUE(QTest::qWaitFor([&] { return logCount("Late PMS answer") > late; }, 5000));
        EXPECT_EQ(logCount("Late PMS answer for room 101: " + c.text), linesWithText + 1);
        expectLateAnswerLinkedToTimeout("101", "3.00", QString::fromLatin1(c.text));

        stub.enqueue(TScriptedAnswer::whole(ok(kSmithCheckedIn)));
        EXPECT_EQ(description(verify(kMacA, "101", "", "smith")), "Found");
        // Exactly one more connection: the verify does not reuse the one that carried the late
        // answer, so the two answers cannot be mixed up.
        EXPECT_EQ(stub.connectionsAccepted(), connections + 1);
        // The increment comes first, so this expects exactly one new late entry for the pass,
        // shows that the verify added none, and sets the threshold for the next pass.
        EXPECT_EQ(logCount("Late PMS answer"), ++late);
    }
}

} // namespace
