// Clarity end to end: hotspot requests through the real endpoint, the engine and the Clarity driver to a
// simulated Clarity web gateway (plain HTTP and HTTPS with certificates made for the test) or to a scripted
// stub that records the exact bytes and misbehaves.
#include "drivers/clarity/claritymodule.h"
#include "engine/guestcache.h"
#include "sim/claritysimulator.h"
#include "sim/simcertificates.h"
#include "support/linkgatewayfixture.h"
#include "support/scriptedhttpserver.h"

#include <QFile>
#include <QTemporaryDir>
#include <ostream>

namespace {

// Sends hotspot verifies and payments through a running gateway and checks three sides of each
// exchange: the answer to the hotspot, the events of the engine and what reached the far end. A
// test first calls useSim or useStub (or serve for HTTPS), which starts the server and points the
// driver at its port; only then can verify and pay work. The two calls are linked by the guest
// cache: a found verify leaves its reservation number under the device's MAC, and a payment for
// that MAC is posted to that number. A payment test therefore needs a found verify before it,
// unless the lack of one is its subject.
const QByteArray kMacA = "AA-00-00-00-00-01";
const QByteArray kMacB = "AA-00-00-00-00-02";

class ClarityGateway : public LinkGatewayFixture {
protected:
    // Gives the simulator its guests and credentials but does not start it, so a test can still
    // set up TLS or keep-alive before the first connection.
    void SetUp() override
    {
        LinkGatewayFixture::SetUp();
        sim.setGuests(SampleGuests());
        sim.setCredentials("Test", "secret");
    }

    // Can be called again in the middle of a test while the same server runs on: the payment cases
    // change the password that way and the TLS tests the CA file. The default password is the one
    // the simulator was given in SetUp.
    void configure(quint16 port, bool ssl, const QByteArray& password = "secret",
                   const QByteArray& caFile = {})
    {
        ConfigureClarity(engine(), "127.0.0.1:" + QByteArray::number(port), ssl, 9999, "LIVXML", "CENTRAL1",
                         "XML1", "Test", password, true, caFile);
        app->state().InterfaceCode = InterfaceCodes::Clarity;
    }
    // Listens first, because the port handed to the driver is the one the simulator is listening
    // on.
    void useSim(bool ssl = false)
    {
        ASSERT_TRUE(sim.listen());
        configure(sim.port(), ssl);
    }
    void useStub()
    {
        ASSERT_TRUE(stub.listen());
        configure(stub.port(), false);
    }

    QByteArray verifyWithResNo(const QByteArray& mac, const QByteArray& room, const QByteArray& last,
                               const QByteArray& resNo)
    {
        return verify(mac, room, "", last, resNo.isEmpty() ? QByteArray() : "&resno=" + resNo);
    }
    // The text for a missing entry differs from an empty number, so a test that expects "" also
    // proves that the verify left an entry.
    QByteArray resNoOf(const QByteArray& mac)
    {
        const TTempDBEntry* e = engine().cache().find(mac);
        return e ? e->ResNo : "<no entry>";
    }
    // Counts charges that arrived, whether or not they were booked; the simulator's request list
    // holds the GETs of the verifies as well. Together with bookedCount() it tells "sent but
    // refused" from "not sent".
    int postsAtSim() const
    {
        int n = 0;
        for (const THttpRequest& r : sim.requests())
            n += r.method == "POST" ? 1 : 0;
        return n;
    }

    TClaritySimulator sim;
    TScriptedHttpServer stub;
};

QByteArray ok(const QByteArray& body)
{
    return TScriptedHttpServer::response(200, "OK", body);
}

// The basic good answer for room 101. Tests that vary it work on a QByteArray copy, since
// replace() edits in place and this one is const.
const QByteArray kSmithIn101 =
    R"(<?xml version="1.0" encoding="UTF-8"?><PHMXML><Room><Number>101</Number><RoomStatus>Occupied</RoomStatus>)"
    "<Reservation><Reference>R1001</Reference><ArrivalDate>20211109</ArrivalDate><Guests><Guest>"
    "<GuestNumber>1</GuestNumber><FirstName>John</FirstName><Surname>Smith</Surname></Guest></Guests>"
    "</Reservation></Room></PHMXML>";

// Clarity compares names and the reservation number, never a birth date.
TEST_F(ClarityGateway, ABirthDateOrReservationNumberAloneNamesNobody)
{
    useSim();
    // The lambda lets the shared check see how many requests have reached the simulator so far.
    expectUnnamedVerifiesNotFound("101", [this] { return sim.requests().size(); },
                                  {.reservationNumber = true});
}

// ---------------------------------------------------------------- verify against the simulator

struct VerifyCase {
    const char* name;
    QByteArray room, first, last, resNo;
    int nameLetters; // 0: letter check off
    QByteArray description;
    QByteArray resNoAfter; // the entry's reservation number after the verify
};
// GoogleTest finds this overload by the argument's type and prints the case's name in a failure
// instead of a dump of the struct's bytes. The other case types below have one for the same
// reason.
void PrintTo(const VerifyCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClarityVerifyCases : public ClarityGateway, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(ClarityVerifyCases, AnswersTheHotspot)
{
    const VerifyCase& c = GetParam();
    useSim();
    // 0 letters switches the check off; the case with 5 switches it on to show that the result
    // stays the same.
    engine().SetNameCheck(c.nameLetters > 0, c.nameLetters);
    const QByteArray answer =
        verify(kMacA, c.room, c.first, c.last, c.resNo.isEmpty() ? "" : "&resno=" + c.resNo);
    EXPECT_EQ(description(answer), c.description) << answer.constData();
    EXPECT_EQ(resNoOf(kMacA), c.resNoAfter);
    ASSERT_EQ(sim.requests().size(), 1);
    // ROOM is the last parameter, so nothing of the guest's name or reservation number follows it:
    // the gateway is asked for the room, and the match is made on this side.
    EXPECT_TRUE(sim.requests()[0].target.endsWith("&XML=ROOMS&ROOM=" + c.room));
    // 0 means that no request is left open in the engine, whether the guest was found or not.
    EXPECT_EQ(int(engine().pendingKind()), 0);
}

// The last column shows where the entry's number comes from. A found verify stores the one from
// the answer (smith in 101 gives R1001), while a failed one leaves what the guest typed: R9 stays
// R9, and no number stays empty. The lambda at the end turns the case's name into part of the
// test's name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Sim, ClarityVerifyCases,
    ::testing::Values(
        VerifyCase{"FoundByLastName", "101", "", "smith", "", 0, "Found", "R1001"},
        VerifyCase{"FoundByFullNameInAnyOrder", "101", "smith", "john", "", 0, "Found", "R1001"},
        VerifyCase{"FoundWithItsReservationNumber", "101", "john", "smith", "R1001", 0, "Found", "R1001"},
        VerifyCase{"SecondGuestByLastNameOnly", "102", "", "brown", "", 0, "Found", "R1002"},
        // The letter check plays no part: SMITHSON is not SMITH, whatever the letters.
        VerifyCase{"LetterCheckIgnored", "101", "", "smithson", "", 5, "Not Found", ""},
        VerifyCase{"WrongName", "101", "", "jones", "", 0, "Not Found", ""},
        // Another guest's reservation must not end up in the entry.
        VerifyCase{"WrongReservationNumber", "101", "", "smith", "R9", 0, "Not Found", "R9"},
        VerifyCase{"UnknownRoom", "999", "", "smith", "", 0, "Not Found", ""}),
    [](const auto& info) { return std::string(info.param.name); });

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

class ClarityStubVerify : public ClarityGateway, public ::testing::WithParamInterface<StubVerifyCase> {};

TEST_P(ClarityStubVerify, RaisesExactlyOneEvent)
{
    useStub();
    stub.enqueue(GetParam().answer);
    // The spy is connected before the verify, or it would miss the event that ends it.
    QSignalSpy searches(&engine(), &TPmsEngine::verifyFinished);
    EXPECT_EQ(description(verify(kMacA, "101", "", "smith")), GetParam().description);
    QTest::qWait(50); // anything still arriving must not raise a second event
    EXPECT_EQ(searches.count(), 1);
}

// Replaces the whole element, not just its text: "<Reference></Reference>" leaves an empty
// reference and "" leaves none. Both must end as Not Found although name and room match, since a
// payment would have no reservation to go to.
QByteArray WithReference(const QByteArray& reference)
{
    QByteArray body = kSmithIn101;
    return body.replace("<Reference>R1001</Reference>", reference);
}

// Both error pages must be told from an answer. The one with status 500 carries a complete,
// matching answer behind its HTML, so a driver that searched the body without heeding the status
// would report Found. The guest number "x" gives Timeout and not Server Error: that answer raises
// no event of its own, and the engine's timer ends the verify.
INSTANTIATE_TEST_SUITE_P(
    Stub, ClarityStubVerify,
    ::testing::Values(
        StubVerifyCase{"Whole", TScriptedAnswer::whole(ok(kSmithIn101)), "Found"},
        // The room arrives long before its guests: judged only once the document is whole.
        StubVerifyCase{"SplitAnswer", TScriptedAnswer::pieces(ok(kSmithIn101), 9, 3), "Found"},
        StubVerifyCase{"EmptyReference", TScriptedAnswer::whole(ok(WithReference("<Reference></Reference>"))),
                       "Not Found"},
        StubVerifyCase{"NoReference", TScriptedAnswer::whole(ok(WithReference(""))), "Not Found"},
        StubVerifyCase{"HtmlErrorPageFollowedByAnAnswer",
                       TScriptedAnswer::pieces(
                           TScriptedHttpServer::response(500, "Internal Server Error",
                                                         "<html><body>down</body></html>" + kSmithIn101),
                           40, 5),
                       "Server Error"},
        StubVerifyCase{"HtmlErrorPageWithStatus200",
                       TScriptedAnswer::whole(ok("<HTML><body>maintenance</body></HTML>")), "Server Error"},
        // A guest list sized by the PMS: a huge number is not believed, the verify is still decided.
        StubVerifyCase{
            "HugeGuestNumberIgnored",
            TScriptedAnswer::whole(
                ok(QByteArray(kSmithIn101)
                       .replace("</Guests>",
                                "<Guest><GuestNumber>2000000000</GuestNumber><Surname>X</Surname></Guest>"
                                "</Guests>"))),
            "Found"},
        StubVerifyCase{
            "GuestNumberThatIsNoNumber",
            TScriptedAnswer::whole(ok(QByteArray(kSmithIn101).replace("<GuestNumber>1<", "<GuestNumber>x<"))),
            "Timeout"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClarityGateway, AnswerForARoomNobodyAskedForRaisesNothing)
{
    useStub();
    // Only the room number is changed. Smith would still match by name, so the room is the one
    // thing that can make the driver pass over this answer.
    stub.enqueue(TScriptedAnswer::whole(ok(QByteArray(kSmithIn101).replace("<Number>101<", "<Number>102<"))));
    QSignalSpy searches(&engine(), &TPmsEngine::verifyFinished);
    EXPECT_EQ(description(verify(kMacA, "101", "", "smith")), "Timeout");
    // The single event is the engine's own time-out; the stray answer has added none.
    ASSERT_EQ(searches.count(), 1);
    EXPECT_EQ(searches.at(0).at(0).value<TVerifyOutcome>().resultText, "Timeout");
}

TEST_F(ClarityGateway, ResultCarriesTheReservationDetails)
{
    useStub();
    stub.enqueue(TScriptedAnswer::whole(ok(kSmithIn101)));
    QSignalSpy searches(&engine(), &TPmsEngine::verifyFinished);
    verify(kMacA, "101", "", "smith");
    ASSERT_EQ(searches.count(), 1);
    const auto result = searches.at(0).at(0).value<TVerifyOutcome>().result;
    EXPECT_EQ(result.Number, "101");
    EXPECT_EQ(result.Reference, "R1001");
    // The answer's 20211109 is read as year, month and day, with the time set to midnight.
    EXPECT_EQ(result.ArrivalDate, QDateTime(QDate(2021, 11, 9), QTime(0, 0)));
    ASSERT_EQ(result.Guests.size(), 1);
    EXPECT_EQ(result.Guests[0].Surname, "Smith");
    EXPECT_EQ(searches.at(0).at(0).value<TVerifyOutcome>().pmsText, kSmithIn101); // the raw answer goes along
}

// ---------------------------------------------------------------- payments

struct PaymentCase {
    const char* name;
    QByteArray password;      // the gateway's setting (the simulator expects "secret")
    QByteArray postingStatus; // the simulator's answer Status, empty for its own rule
    QByteArray description;
    int booked;
};
void PrintTo(const PaymentCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClarityPayments : public ClarityGateway, public ::testing::WithParamInterface<PaymentCase> {};

TEST_P(ClarityPayments, AnswersTheHotspot)
{
    const PaymentCase& c = GetParam();
    useSim();
    // useSim has already configured the right password; this second call puts the case's own in
    // its place.
    configure(sim.port(), false, c.password);
    sim.setPostingStatus(c.postingStatus);
    // Found even in the case with the wrong password, because the GET of a verify carries no
    // credentials. The refusal can then show only in the payment.
    ASSERT_EQ(description(verify(kMacA, "102", "", "brown")), "Found");
    const QByteArray answer = pay(kMacA, "2.5");
    EXPECT_EQ(description(answer), c.description) << answer.constData();
    // The simulator records a posting even when it refuses it, so the fields below can be checked
    // in every case.
    ASSERT_EQ(sim.postings().size(), 1);
    EXPECT_EQ(sim.bookedCount(), c.booked);
    const TClaritySimulator::TPosting& p = sim.postings()[0];
    EXPECT_EQ(p.reference, "R1002"); // the reference the verify found, not what the guest typed
    // The amount goes out with two decimals: 2.5 becomes 2.50.
    EXPECT_EQ(p.amount, "2.50");
    EXPECT_EQ(p.category, "9999");
    EXPECT_EQ(p.guestNumber, "0");
    EXPECT_EQ(int(engine().pendingKind()), 0);
}

// UNSUCCESSFUL contains the letters SUCCESS, so a mere search for that word would report a refused
// charge as paid. In the last case the simulator is told which status to send and books nothing
// itself, hence Success with 0 booked.
INSTANTIATE_TEST_SUITE_P(
    Sim, ClarityPayments,
    ::testing::Values(PaymentCase{"Accepted", "secret", "", "Success", 1},
                      PaymentCase{"RefusedForTheCredentials", "wrong", "", "Server Error", 0},
                      PaymentCase{"Unsuccessful", "secret", "UNSUCCESSFUL", "Server Error", 0},
                      PaymentCase{"SuccessInAnyCase", "secret", "Success", "Success", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClarityGateway, MisbehavingGatewayChargesNothing)
{
    useSim();
    ASSERT_EQ(description(verify(kMacA, "101", "", "smith")), "Found");
    sim.setMode(THttpSimMode::HtmlErrorPage);
    EXPECT_EQ(description(pay(kMacA, "2")), "Server Error");
    sim.setMode(THttpSimMode::Silent);
    // No second verify is needed: a failed payment leaves the device verified, so this one is
    // posted too and ends with the time-out.
    EXPECT_EQ(description(pay(kMacA, "2")), "Timeout");
    // Two payments, two POSTs: neither the error page nor the silence led to a repeat.
    EXPECT_EQ(postsAtSim(), 2);
    EXPECT_EQ(sim.bookedCount(), 0);
}

TEST_F(ClarityGateway, DevicesWithoutAFoundVerifyAreNotCharged)
{
    useSim();
    EXPECT_EQ(description(pay(kMacA, "2")), "Guest not verified"); // never verified
    // This device does get a cache entry, and it even holds the typed number R9. That must not be
    // enough to charge; the verify has to have found the guest.
    ASSERT_EQ(description(verify(kMacB, "101", "", "smith", "&resno=R9")), "Not Found");
    EXPECT_EQ(description(pay(kMacB, "2")), "Guest not verified");
    // Both payments were turned down before anything was sent.
    EXPECT_EQ(postsAtSim(), 0);
}

struct StubPaymentCase {
    const char* name;
    TScriptedAnswer answer;
    QByteArray description;
};
void PrintTo(const StubPaymentCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClarityStubPayments : public ClarityGateway, public ::testing::WithParamInterface<StubPaymentCase> {};

TEST_P(ClarityStubPayments, RaiseExactlyOneEvent)
{
    useStub();
    // The scripted answers are used up in order: this one serves the verify, the case's own answer
    // the payment.
    stub.enqueue(TScriptedAnswer::whole(ok(kSmithIn101)));
    ASSERT_EQ(description(verify(kMacA, "101", "", "smith")), "Found");
    stub.enqueue(GetParam().answer);
    QSignalSpy payments(&engine(), &TPmsEngine::paymentFinished);
    EXPECT_EQ(description(pay(kMacA, "3")), GetParam().description);
    // Leaves time for the rest of a split answer, which must not raise a second event.
    QTest::qWait(50);
    EXPECT_EQ(payments.count(), 1);
}

// Status sits inside Result here, while other answers in these tests have it directly under
// PHMXML; the driver has to accept both.
const QByteArray kSuccess = "<PHMXML><Result><Status>SUCCESS</Status></Result></PHMXML>";

// The error page with status 500 ends in a complete SUCCESS document and must still count as a
// failure, or a guest would be told that a charge went through when the gateway reported an error.
INSTANTIATE_TEST_SUITE_P(
    Stub, ClarityStubPayments,
    ::testing::Values(
        StubPaymentCase{"Success", TScriptedAnswer::whole(ok(kSuccess)), "Success"},
        // "SUCC" alone says nothing: the charge is judged once the document is whole.
        StubPaymentCase{"SplitInsideSuccess", TScriptedAnswer::pieces(ok(kSuccess), 30, 5), "Success"},
        StubPaymentCase{"Unsuccessful",
                        TScriptedAnswer::whole(ok("<PHMXML><Status>UNSUCCESSFUL</Status></PHMXML>")),
                        "Server Error"},
        StubPaymentCase{"HtmlErrorPageFollowedBySuccess",
                        TScriptedAnswer::pieces(TScriptedHttpServer::response(500, "Internal Server Error",
                                                                              "<html>err</html>" + kSuccess),
                                                20, 5),
                        "Server Error"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- what the gateway receives

TEST_F(ClarityGateway, GatewayReceivesTheExactRequests)
{
    useStub();
    // The values are chosen to need escaping. In the URL the space becomes %20 and the & becomes
    // %26; in the XML body <, & and the quote become entities.
    ConfigureClarity(engine(), "127.0.0.1:" + QByteArray::number(stub.port()), false, 77, "LIV&XML",
                     "CENTRAL 1", "XML1", "Te<st", "p&ss\"w", true);
    // The answer has to name the room as the driver asked for it. The hotspot's 7%20b is decoded
    // and put in upper case as "7 B"; with 101 left in place the answer would be for another room
    // and the verify would time out.
    stub.enqueue(TScriptedAnswer::whole(ok(QByteArray(kSmithIn101).replace("<Number>101<", "<Number>7 B<"))));
    stub.enqueue(TScriptedAnswer::whole(ok(kSuccess)));
    ASSERT_EQ(description(verify(kMacA, "7%20b", "", "smith")), "Found");
    ASSERT_EQ(description(pay(kMacA, "12.5")), "Success");

    ASSERT_EQ(stub.requests().size(), 2);
    EXPECT_EQ(TScriptedHttpServer::requestLine(stub.requests()[0]),
              "GET /scripts/mgwms32.dll?MGWLPN=CENTRAL%201&wlapp=LIV%26XML&SERVICE=XML1&XML=ROOMS&ROOM=7%20B "
              "HTTP/1.1");
    const QByteArray& post = stub.requests()[1];
    EXPECT_EQ(
        TScriptedHttpServer::requestLine(post),
        "POST /scripts/mgwms32.dll?MGWLPN=CENTRAL%201&wlapp=LIV%26XML&SERVICE=XML1&XML=POSTMAPPEDCHARGE "
        "HTTP/1.1");
    EXPECT_EQ(TScriptedHttpServer::headerValue(post, "Content-Type"), "Content-type:text/xml");
    EXPECT_EQ(TScriptedHttpServer::headerValue(post, "User-Agent"), "Kestrowin HotSpot");
    // Compared byte for byte, so the order of the elements and the empty Comment and Covers are
    // fixed as well. Guestnumber is 0 although Smith is guest 1 in the answer, and Reference is
    // the R1001 the verify found.
    EXPECT_EQ(
        TScriptedHttpServer::requestBody(post),
        R"(<?xml version="1.0" encoding="UTF-8"?><PHMXML><PHMAuthentication><Username>Te&lt;st</Username>)"
        "<Password>p&amp;ss&quot;w</Password></PHMAuthentication><PostMappedCharge><Reference>R1001"
        "</Reference><Category>77</Category><Amount>12.50</Amount><Comment></Comment><Covers></Covers>"
        "<Guestnumber>0</Guestnumber></PostMappedCharge></PHMXML>");
}

// A charge the gateway may have booked must never go out twice: not by the HTTP layer on its own either.
// With the verify's connection kept open or not.
TEST_F(ClarityGateway, DroppedConnectionAfterThePostIsNotResent)
{
    useSim();
    for (const bool keepAlive : {false, true}) {
        SCOPED_TRACE(keepAlive);
        // The round before leaves the simulator dropping connections, and the verify needs a
        // normal answer.
        sim.setMode(THttpSimMode::Normal);
        sim.setKeepAlive(keepAlive);
        // The request list keeps growing over both rounds, so each round counts from here.
        const int postsBefore = postsAtSim();
        ASSERT_EQ(description(verify(kMacA, "101", "", "smith")), "Found");
        sim.setMode(THttpSimMode::DropAfterRequest);
        const QByteArray answer = pay(kMacA, "2");
        // A repeat may come shortly after the failure, so the count is taken only after a pause.
        QTest::qWait(100);
        EXPECT_EQ(postsAtSim(), postsBefore + 1);
        EXPECT_NE(description(answer), "Success");
    }
}

TEST_F(ClarityGateway, PasswordNeverReachesTheLog)
{
    useStub();
    app->log().setLogEnabled(true);
    stub.enqueue(TScriptedAnswer::whole(ok(kSmithIn101)));
    // A gateway that echoes the request in its answer.
    stub.enqueue(TScriptedAnswer::whole(
        ok("<PHMXML><Echo><Password>secret</Password></Echo><Status>SUCCESS</Status> secret</PHMXML>")));
    ASSERT_EQ(description(verify(kMacA, "101", "", "smith")), "Found");
    ASSERT_EQ(description(pay(kMacA, "2")), "Success");
    // Shows that the payment was logged at all; without it the next check would pass on an empty
    // log.
    EXPECT_TRUE(logHas("PMS PAYMENT: "));
    EXPECT_FALSE(logHas("secret"));
}

// ---------------------------------------------------------------- HTTPS

class ClarityTls : public ClarityGateway {
protected:
    // Handshakes and the system's authorities take their time on a loaded machine; no test here waits
    // for the time-out.
    static TTimings TlsTimings()
    {
        TTimings t = ShortTimings();
        t.engineTimeoutMs = 4000;
        // The request waits longer (5000 ms) than the engine's time-out (4000 ms), so even a
        // time-out would still reach the hotspot as an answer.
        t.requestWaitMs = 5000;
        return t;
    }

    // Makes an authority for this test and writes its certificate to a file, but does not yet name
    // that file to the driver. The path is kept as local 8-bit bytes because configure takes it in
    // that form.
    void SetUp() override
    {
        ClarityGateway::SetUp();
        ASSERT_TRUE(folder.isValid());
        authority = MakeSimAuthority("Hotel PMS test CA");
        ASSERT_FALSE(authority.isNull());
        caFile = folder.filePath(QStringLiteral("pms-ca.pem")).toLocal8Bit();
        QFile file(QString::fromLocal8Bit(caFile));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(authority.certificatePem);
    }

    // TLS is enabled before the simulator starts to listen. useSim(true) passes no CA file, so
    // after serve() alone the gateway is untrusted and a test must call trust(caFile) for requests
    // to succeed.
    void serve(const TSimServerCertificateOptions& options = {})
    {
        const TSimCertificate server = MakeSimServerCertificate(authority, options);
        ASSERT_FALSE(server.isNull());
        ASSERT_TRUE(sim.enableTls(server.certificatePem, server.keyPem));
        useSim(true);
    }
    // The operator names another CA file (or none) and saves.
    void trust(const QByteArray& file) { configure(sim.port(), true, "secret", file); }

    // As a member it is built before SetUp runs, so the gateway the base fixture starts there
    // already gets the longer times.
    ScopedTimings tlsTimings{TlsTimings()};
    QTemporaryDir folder;
    TSimCertificate authority;
    QByteArray caFile;
};

TEST_F(ClarityTls, TrustedGatewayServesVerifyAndPayment)
{
    serve();
    trust(caFile);
    ASSERT_EQ(description(verify(kMacA, "101", "", "smith")), "Found");
    EXPECT_EQ(description(pay(kMacA, "4")), "Success");
    EXPECT_EQ(sim.bookedCount(), 1);
    EXPECT_EQ(sim.failedHandshakes(), 0);
}

TEST_F(ClarityTls, CaFileMakesAnUntrustedGatewayWork)
{
    serve();
    // Server Error and not Timeout: the failed handshake ends the verify without waiting for the
    // engine's timer.
    EXPECT_EQ(description(verify(kMacA, "101", "", "smith")), "Server Error");
    // The new CA file counts from the next request on, without a restart of the gateway.
    trust(caFile);
    EXPECT_EQ(description(verify(kMacA, "101", "", "smith")), "Found");
}

TEST_F(ClarityTls, UntrustedGatewayFailsAtOnceAndChargesNothing)
{
    serve();
    trust(caFile);
    // Verified while the gateway is still trusted, so that the payment below fails because of the
    // handshake and not for want of a verified guest.
    ASSERT_EQ(description(verify(kMacA, "101", "", "smith")), "Found");
    trust({}); // now only the system's authorities are trusted
    QSignalSpy payments(&engine(), &TPmsEngine::paymentFinished);
    EXPECT_EQ(description(pay(kMacA, "4")), "Server Error");
    ASSERT_EQ(payments.count(), 1);
    EXPECT_TRUE(sim.postings().isEmpty());
    // One line for one payment: the failed handshake is not tried again behind the scenes.
    EXPECT_EQ(logCount("Clarity: TLS handshake with 127.0.0.1"), 1);
    EXPECT_TRUE(logHas("issuer certificate"));
    EXPECT_FALSE(logHas("secret"));

    // The same gateway works again once its authority is in the CA file.
    trust(caFile);
    // The verify from the start still holds, as the refused payment has not touched the cache
    // entry.
    EXPECT_EQ(description(pay(kMacA, "4")), "Success");
    EXPECT_EQ(sim.bookedCount(), 1);
}

// A PMS that keeps connections open: one handshake carries the verify and the payment; once it has
// closed the connection, the next request shakes hands again.
TEST_F(ClarityTls, KeptConnectionCarriesVerifyAndPaymentOverOneHandshake)
{
    sim.setKeepAlive(true);
    serve();
    trust(caFile);
    ASSERT_EQ(description(verify(kMacA, "101", "", "smith")), "Found");
    EXPECT_EQ(description(pay(kMacA, "4")), "Success");
    // One connection for two requests means that the payment went over the one the verify had
    // opened.
    EXPECT_EQ(sim.connectionCount(), 1);
    sim.closeIdleConnections();
    EXPECT_EQ(description(verify(kMacA, "101", "", "smith")), "Found");
    // The closed connection costs the guest nothing: a second one is opened within the same
    // verify, which still ends as Found.
    EXPECT_EQ(sim.connectionCount(), 2);
    EXPECT_EQ(sim.bookedCount(), 1);
    EXPECT_EQ(sim.failedHandshakes(), 0);
}

// The kept connection was made under the old trust: a CA file taken away ends its use at once.
TEST_F(ClarityTls, ChangedTrustIsNotBypassedByAKeptConnection)
{
    sim.setKeepAlive(true);
    serve();
    trust(caFile);
    ASSERT_EQ(description(verify(kMacA, "101", "", "smith")), "Found");
    trust({});
    EXPECT_EQ(description(pay(kMacA, "4")), "Server Error");
    EXPECT_TRUE(sim.postings().isEmpty());
    // The second connection is the payment's own attempt, made under the new trust. A count of 1
    // would mean that it had used the kept one.
    EXPECT_EQ(sim.connectionCount(), 2);
}

struct CertificateProblem {
    const char* name;
    TSimServerCertificateOptions options;
    QByteArray logged; // what the log line names
};
void PrintTo(const CertificateProblem& c, std::ostream* os)
{
    *os << c.name;
}

class ClarityCertificateProblems : public ClarityTls,
                                   public ::testing::WithParamInterface<CertificateProblem> {};

// The authority is trusted here, so the certificate's own defect is the one thing that can fail
// the handshake. The log must name it, as the hotspot sees the same Server Error for each problem.
TEST_P(ClarityCertificateProblems, VerifyFailsAtOnceNamingTheProblem)
{
    serve(GetParam().options);
    trust(caFile);
    QSignalSpy searches(&engine(), &TPmsEngine::verifyFinished);
    EXPECT_EQ(description(verify(kMacA, "101", "", "smith")), "Server Error");
    ASSERT_EQ(searches.count(), 1);
    EXPECT_EQ(logCount("Clarity: TLS handshake with 127.0.0.1"), 1);
    EXPECT_TRUE(logHas(GetParam().logged));
    // The handshake fails before any HTTP is sent, so the simulator sees no request.
    EXPECT_TRUE(sim.requests().isEmpty());
}

// A certificate for pms.example, while the driver connects to 127.0.0.1.
TSimServerCertificateOptions OtherHost()
{
    TSimServerCertificateOptions s;
    s.commonName = "pms.example";
    s.hosts = {"pms.example"};
    return s;
}
// Both ends are offsets in seconds from now: valid from ten days ago (-864000) until one day ago
// (-86400). A whole day's distance keeps small clock differences from mattering.
TSimServerCertificateOptions Expired()
{
    TSimServerCertificateOptions s;
    s.validFromSecs = -10 * 24 * 3600;
    s.validUntilSecs = -24 * 3600;
    return s;
}

INSTANTIATE_TEST_SUITE_P(Sim, ClarityCertificateProblems,
                         ::testing::Values(CertificateProblem{"OtherHostName", OtherHost(),
                                                              "host name did not match"},
                                           CertificateProblem{"Expired", Expired(), "expired"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClarityTls, UnreadableCaFileIsLoggedOnce)
{
    serve();
    trust(folder.filePath(QStringLiteral("missing.pem")).toLocal8Bit());
    EXPECT_EQ(description(verify(kMacA, "101", "", "smith")), "Server Error");
    // The second verify is there for the counts below: the unreadable file is reported once for
    // the setting, the failed handshake once for each attempt.
    EXPECT_EQ(description(verify(kMacA, "101", "", "smith")), "Server Error");
    EXPECT_EQ(logCount("missing.pem cannot be read"), 1);
    EXPECT_EQ(logCount("Clarity: TLS handshake with 127.0.0.1"), 2);
}

} // namespace
