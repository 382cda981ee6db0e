// Fidelio end to end: hotspot requests through the real endpoint, the engine and the Fidelio driver to the
// simulated SOAP service on loopback, and the answers back.
#include "base/clock.h"
#include "config/settingsstore.h"
#include "drivers/fidelio/fideliomodule.h"
#include "sim/fideliosimulator.h"
#include "support/linkgatewayfixture.h"
#include "support/rawhttpclient.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

namespace {

// Sends verify and payment requests through the gateway to a simulated Fidelio service and checks
// the hotspot's answer, the engine's state and the calls the service received. The fixture pins
// the clock to kToday, starts a simulator filled with one small hotel and points the engine at it;
// a test may swap in another simulator. A verification leaves the guest in the engine's cache
// under the client's MAC, and a later payment with that MAC is charged to that guest, so payment
// tests verify first. The last test stands outside the fixture and builds a whole gateway from
// stored settings files.
const QDate kToday(2024, 5, 10);
const QByteArray kMacA = "AA-00-00-00-00-01";
const QByteArray kPassword = "S3cret-Pa55";

// The stay begins two days before kToday and ends departsInDays after it, so 3 gives 8 to 13 May
// 2024 and -1 a guest who left on 9 May. The offsets only mean something while the clock is pinned
// to kToday.
TFidelioSimReservation Reservation(const QByteArray& room, const QByteArray& guestNum, int departsInDays,
                                   QList<TFidelioSimProfile> guests)
{
    return {room, guestNum, kToday.addDays(-2), kToday.addDays(departsInDays), std::move(guests)};
}

// Builds a query fragment to be appended to a verify request, hence the leading "&". Numbers carry
// no leading zeros: 3 February 1980 becomes "&birth_day=3&birth_month=2&birth_year=1980".
QByteArray Birth(const QDate& d)
{
    return "&birth_day=" + QByteArray::number(d.day()) + "&birth_month=" + QByteArray::number(d.month()) +
           "&birth_year=" + QByteArray::number(d.year());
}

// Owns the simulated service and keeps the engine configured for it. Each test starts with the
// same reservations and an empty record of calls, because SetUp makes a new simulator.
class FidelioGateway : public LinkGatewayFixture {
protected:
    // The clock is pinned before the base fixture starts, so that nothing started there can see
    // the real date. The simulator comes last because configuring it needs the engine that the
    // base provides.
    void SetUp() override
    {
        TClock::setForTests([] { return QDateTime(kToday, QTime(12, 0)); });
        LinkGatewayFixture::SetUp();
        useSimulator(std::make_unique<TFidelioSimulator>());
    }
    // An empty function takes the place of the pinned clock, so that the fixed date does not carry
    // over into later tests of the same process.
    void TearDown() override { TClock::setForTests({}); }

    // Replaces the running service and configures the engine anew for the new address. Tests call
    // it again in mid-run; the earlier simulator is destroyed by the assignment, so its calls and
    // postings are gone afterwards.
    void useSimulator(std::unique_ptr<TFidelioSimulator> s)
    {
        sim = std::move(s);
        sim->setReservations(Hotel());
        ASSERT_TRUE(sim->listen());
        // This comes after listen(), as the location must name a service that is already
        // reachable. The department "INT" and the currency "EUR" given here are what the posting
        // test later expects to find in the booked row.
        ConfigureFidelio(engine(), "http://" + sim->location(), "INT", true, "gateway", kPassword, "EUR",
                         "Internet");
        app->state().InterfaceCode = InterfaceCodes::Fidelio;
    }

    // Each room serves one kind of case. 101 has two guests with one surname, 102 departed
    // yesterday, 103 departs today, 12a has a lower-case letter to test the spelling of rooms, and
    // 104 carries a guest number that is not a number. Changing an entry changes the expected call
    // counts and profile ids below.
    static QList<TFidelioSimReservation> Hotel()
    {
        return {Reservation("101", "5001", 3,
                            {{"P1001", "John", "Smith", QDate(1980, 2, 3)},
                             {"P1002", "Anna", "Smith", QDate(1982, 7, 9)}}),
                Reservation("102", "5002", -1, {{"P2001", "Mary", "Jones", QDate(1975, 11, 30)}}),
                Reservation("103", "5003", 0, {{"P3001", "Peter", "Brown", QDate(1990, 1, 1)}}),
                Reservation("12a", "5004", 2, {{"P4001", "Lena", "Berg", QDate(1985, 6, 15)}}),
                Reservation("104", "50A4", 2, {{"P5001", "Tom", "Odd", QDate(1970, 1, 1)}})};
    }

    std::unique_ptr<TFidelioSimulator> sim;
};

// Fidelio compares names or a birth date, never a reservation number; the birth date sent here is
// nobody's.
TEST_F(FidelioGateway, AReservationNumberAloneNamesNobody)
{
    // The lambda hands the shared check a way to count the calls this service has received, read
    // afresh each time it is invoked.
    expectUnnamedVerifiesNotFound("101", [this] { return sim->calls().size(); }, {.birthDate = true});
}

// One verify request and what must come of it: the status and description sent to the hotspot,
// then the guest number and profile id left in the cache. A guest who is not found is expected as
// 0 and an empty profile id.
struct VerifyCase {
    const char* name;
    QByteArray room, first, last, extra;
    QByteArray status, description;
    qint32 guestId;
    QByteArray profileId;
};
// GoogleTest finds this by argument lookup and prints the case's name on a failure instead of the
// raw bytes of the struct.
void PrintTo(const VerifyCase& c, std::ostream* os)
{
    *os << c.name;
}

class FidelioVerifyCases : public FidelioGateway, public ::testing::WithParamInterface<VerifyCase> {};

// Checks both ends of a verification: the text the hotspot gets, and the cache entry that a later
// payment would be charged to.
TEST_P(FidelioVerifyCases, AnswersTheHotspot)
{
    const VerifyCase& c = GetParam();
    const QByteArray answer = verify(kMacA, c.room, c.first, c.last, c.extra);
    EXPECT_EQ(status(answer), c.status) << answer.constData();
    EXPECT_EQ(description(answer), c.description);
    EXPECT_EQ(engine().pendingKind(), TPendingKind::None);
    // The entry must exist even when nobody was found; such a case differs only in the values the
    // entry holds.
    const TTempDBEntry* e = engine().cache().find(kMacA);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->PmsGuestId, c.guestId);
    EXPECT_EQ(e->ProfileId, c.profileId);
}

// Covers both ways of matching. Names match in any letter case and with a trailing blank
// ("smith%20"), and the companion yields the same guest number 5001 but her own profile. The last
// day of a stay still counts, the day after does not. Room "12A" finds the reservation of "12a"
// when names are sent, but not when a birth date is.
INSTANTIATE_TEST_SUITE_P(
    Simulator, FidelioVerifyCases,
    ::testing::Values(
        VerifyCase{"NameMode", "101", "john", "smith", {}, "1", "Found", 5001, "P1001"},
        VerifyCase{"NameModeCompanion", "101", "anna", "smith", {}, "1", "Found", 5001, "P1002"},
        VerifyCase{"NameModeTrailingBlank", "101", "john", "smith%20", {}, "1", "Found", 5001, "P1001"},
        VerifyCase{"NameModeWrongName", "101", "", "jones", {}, "3", "Not Found", 0, ""},
        VerifyCase{"BirthDateMode", "101", "", "", Birth(QDate(1980, 2, 3)), "1", "Found", 5001, "P1001"},
        VerifyCase{"BirthDateModeCompanion", "101", "", "", Birth(QDate(1982, 7, 9)), "1", "Found", 5001,
                   "P1002"},
        VerifyCase{"BirthDateModeWrongDate", "101", "", "", Birth(QDate(1980, 2, 4)), "3", "Not Found", 0,
                   ""},
        VerifyCase{"DepartedYesterday", "102", "mary", "jones", {}, "3", "Not Found", 0, ""},
        VerifyCase{"DepartsToday", "103", "peter", "brown", {}, "1", "Found", 5003, "P3001"},
        VerifyCase{"RoomCaseBirthDateMode", "12A", "", "", Birth(QDate(1985, 6, 15)), "3", "Not Found", 0,
                   ""},
        VerifyCase{"RoomCaseNameMode", "12A", "lena", "berg", {}, "1", "Found", 5004, "P4001"},
        VerifyCase{"EmptyRoom", "999", "john", "smith", {}, "3", "Not Found", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Searches by surname alone, which fits both guests of room 101, and looks at the engine's own
// result as well, since that holds the full guest list.
TEST_F(FidelioGateway, TwoMatchingGuestsAreBothListed)
{
    QList<TGuestSearchResult> results;
    // The lambda writes to a local list by reference, so no verification may still be running when
    // the test body returns. Collecting every outcome also proves that the signal came once for
    // the request.
    QObject::connect(&engine(), &TPmsEngine::verifyFinished, &engine(),
                     [&](const TVerifyOutcome& o) { results << o.result; });
    // The first name is left empty on purpose: "smith" alone matches John and Anna.
    EXPECT_EQ(status(verify(kMacA, "101", "", "smith")), "1");
    ASSERT_EQ(results.size(), 1);
    ASSERT_EQ(results[0].Guests.size(), 2);
    // The simulator holds "John" and "Smith"; the result carries both in upper case, in the order
    // of the reservation's guests.
    EXPECT_EQ(results[0].Guests[0].FirstName, "JOHN");
    EXPECT_EQ(results[0].Guests[1].FirstName, "ANNA");
    EXPECT_EQ(results[0].Guests[1].Surname, "SMITH");
    EXPECT_EQ(results[0].Guests[1].GuestNumber, 5001);
    EXPECT_EQ(results[0].Number, "101");
    // The later match decides what the posting uses.
    EXPECT_EQ(engine().cache().find(kMacA)->ProfileId, "P1002");
    // One reservation call, then one profile call per guest.
    ASSERT_EQ(sim->calls().size(), 3);
    EXPECT_EQ(sim->calls()[0].operation, "SelectReservation");
    EXPECT_EQ(sim->calls()[2].operation, "SelectProfile");
    EXPECT_EQ(sim->calls()[0].contentType, "text/xml; charset=utf-8");
    // The quotation marks belong to the header's value, as SOAP 1.1 writes the action as a quoted
    // string.
    EXPECT_EQ(sim->calls()[0].soapAction, "\"http://tempuri.org/SelectReservation\"");
}

// Names the operation that goes wrong and the way it does: as a SOAP fault, or as a regular answer
// that reports an exception.
struct FailureCase {
    const char* name;
    bool fault; // else HasException
    QString operation;
    QByteArray description;
};
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}
class FidelioVerifyFailures : public FidelioGateway, public ::testing::WithParamInterface<FailureCase> {};

// Makes one operation fail and checks that the service's own text reaches the hotspot, that the
// engine reports one result, and that no request stays pending.
TEST_P(FidelioVerifyFailures, ReportTheServiceText)
{
    const FailureCase& c = GetParam();
    // The two kinds of failure take different paths to the hotspot. An exception's text is passed
    // on as it is, while a fault's text gets the operation in front, as in "SelectProfile :
    // Simulated fault".
    if (c.fault)
        sim->setFault(c.operation, "Simulated fault");
    else
        sim->setException(c.operation, "Guest data locked");
    QList<TGuestSearchResult> results;
    QObject::connect(&engine(), &TPmsEngine::verifyFinished, &engine(),
                     [&](const TVerifyOutcome& o) { results << o.result; });
    const QByteArray answer = verify(kMacA, "101", "john", "smith");
    EXPECT_NE(status(answer), "1") << answer.constData();
    EXPECT_EQ(description(answer), c.description);
    ASSERT_EQ(results.size(), 1);
    ASSERT_EQ(results[0].Guests.size(), 1); // the requested names
    EXPECT_EQ(results[0].Guests[0].Surname, "SMITH");
    EXPECT_EQ(results[0].Number, "101");
    EXPECT_EQ(engine().pendingKind(), TPendingKind::None);
    // A failed reservation call asks for no profile; a failed profile call goes on with the next guest.
    EXPECT_EQ(sim->calls().size(), c.operation == "SelectReservation" ? 1 : 3);
}

// Crosses the two operations of a verification with the two kinds of failure. The boolean picks
// the fault, so its cases are the ones whose expected text starts with the operation.
INSTANTIATE_TEST_SUITE_P(
    Simulator, FidelioVerifyFailures,
    ::testing::Values(FailureCase{"ReservationException", false, "SelectReservation", "Guest data locked"},
                      FailureCase{"ProfileException", false, "SelectProfile", "Guest data locked"},
                      FailureCase{"ReservationFault", true, "SelectReservation",
                                  "SelectReservation : Simulated fault"},
                      FailureCase{"ProfileFault", true, "SelectProfile", "SelectProfile : Simulated fault"}),
    [](const auto& info) { return std::string(info.param.name); });

// The payment request names no guest, only the MAC and an amount. Guest number and profile in the
// booked row must therefore come from what the verification left in the cache.
TEST_F(FidelioGateway, PostingBookedWithTheVerifiedGuest)
{
    ASSERT_EQ(status(verify(kMacA, "101", "", "", Birth(QDate(1980, 2, 3)))), "1");
    const QByteArray answer = pay(kMacA, "2.5");
    EXPECT_EQ(status(answer), "1") << answer.constData();
    EXPECT_EQ(description(answer), "Success");
    ASSERT_EQ(sim->postings().size(), 1);
    const auto& row = sim->postings().first();
    EXPECT_EQ(row.value("xsi:type"), "CrmPostingDepartmentRow");
    EXPECT_EQ(row.value("GuestNum"), "5001");
    EXPECT_EQ(row.value("ProfileID"), "P1001");
    // The hotspot sent "2.5"; the row carries the price with two decimals.
    EXPECT_EQ(row.value("Price"), "2.50");
    EXPECT_EQ(row.value("DepartmentCode"), "INT");
    EXPECT_EQ(row.value("Currency"), "EUR");
    // The day comes from the pinned clock, but the time does not: the clock stands at 12:00 and
    // the row says midnight.
    EXPECT_EQ(row.value("PostingDate"), "2024-05-10T00:00:00");
    EXPECT_EQ(engine().pendingKind(), TPendingKind::None);
}

// A single verification serves both payment attempts, so a refused charge must not use up the
// cached guest.
TEST_F(FidelioGateway, PostingRefusedAndFailed)
{
    ASSERT_EQ(status(verify(kMacA, "101", "john", "smith")), "1");
    sim->setException("PostingCRM", "Account closed");
    QByteArray answer = pay(kMacA, "2.5");
    EXPECT_NE(status(answer), "1");
    EXPECT_EQ(description(answer), "Account closed");
    // The exception set above is not cleared. With both in place the fault is what the service
    // answers, and the expected text shows it.
    sim->setFault("PostingCRM", "Simulated fault");
    answer = pay(kMacA, "2.5");
    EXPECT_EQ(description(answer), "PostingCRM : Simulated fault");
    EXPECT_TRUE(sim->postings().isEmpty());
}

// One request hangs on a service that accepts calls but does not answer. A second request must get
// its answer meanwhile, and the first must end through the driver's own time limit.
TEST_F(FidelioGateway, SilentServiceEndsInTimeWhileTheEndpointServesOthers)
{
    sim->setSilent(true);
    // The request is put together by hand because verify() returns only with an answer, and this
    // one has to stay open while the test goes on.
    const QUrl url = QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(app->server().serverPort()) +
                                       "/verify?ip=10.0.0.5&mac=" + kMacA + "&room=101&lastname=smith");
    QElapsedTimer clock;
    clock.start();
    QNetworkReply* pending = hotspot.get(QNetworkRequest(url));
    QSignalSpy pendingDone(pending, &QNetworkReply::finished);
    // Meanwhile another route is answered at once.
    QTest::qWait(50);
    // Another MAC makes this a different client. Its verification cannot succeed with the service
    // silent, so any non-empty answer other than "1" will do.
    const QByteArray other = verify("AA-00-00-00-00-09", "101", "", "smith");
    EXPECT_FALSE(other.isEmpty());
    EXPECT_NE(status(other), "1");
    // The first request is still open, so the second answer did not have to wait for it.
    EXPECT_EQ(pendingDone.count(), 0);
    // Waits two seconds longer than the endpoint would, so that a driver without a limit of its
    // own fails on the elapsed time below and not on this wait.
    ASSERT_TRUE(pendingDone.wait(kRequestWaitMs + 2000));
    const QByteArray answer = pending->readAll();
    pending->deleteLater();
    EXPECT_LT(clock.elapsed(), kRequestWaitMs); // the driver's own bound, not the endpoint's wait
    // Only the beginning is compared, because the rest of the text depends on the configured time
    // limit.
    EXPECT_TRUE(description(answer).startsWith("SelectReservation : no answer within")) << answer.constData();
    EXPECT_EQ(engine().pendingKind(), TPendingKind::None);
}

// Runs a verification and a payment with full logging on, since the request bodies that contain
// the password have to be logged for the check to mean anything.
TEST_F(FidelioGateway, PasswordNeverReachesTheLog)
{
    app->log().setLogEnabled(true);
    ASSERT_EQ(status(verify(kMacA, "101", "john", "smith")), "1");
    ASSERT_EQ(status(pay(kMacA, "1")), "1");
    EXPECT_EQ(logCount(kPassword), 0);
    // Counting the masked element proves that the bodies were logged: 1 reservation + 2 profiles +
    // 1 posting = 4. Without it, a log with no bodies at all would pass the check above.
    EXPECT_GE(logCount("<Password>***</Password>"), 4); // reservation, two profiles, posting
    ASSERT_FALSE(sim->calls().isEmpty());
    // The mask must apply to the log alone. The service still has to receive the real password in
    // each call.
    for (const TFidelioSimCall& call : sim->calls())
        EXPECT_TRUE(call.body.contains("<Password>" + kPassword + "</Password>"))
            << call.operation.toStdString();
}

// Room 104 has guest number "50A4", which cannot be converted to an integer. The conversion error
// must end the request there and then and leave no pending state behind.
TEST_F(FidelioGateway, GuestNumberThatIsNoNumberEndsTheRequestAtOnce)
{
    QElapsedTimer clock;
    clock.start();
    const QByteArray answer = verify(kMacA, "104", "tom", "odd");
    // The answer reads "Timeout", yet it has to arrive well before the engine's time-out would
    // have run; the clock tells the two apart.
    EXPECT_LT(clock.elapsed(), kEngineTimeoutMs);
    EXPECT_EQ(description(answer), "Timeout");
    EXPECT_TRUE(logHas("=== EXCEPTION: '50A4' is not a valid integer value"));
    EXPECT_EQ(engine().pendingKind(), TPendingKind::None);
    // The engine is free for the next guest.
    EXPECT_EQ(status(verify(kMacA, "101", "john", "smith")), "1");
}

// The simulator uses another namespace and another form of action header. The gateway can only
// address it correctly after reading the service description.
TEST_F(FidelioGateway, AnotherServiceNamingIsReadFromItsDescription)
{
    // Replaces the simulator made in SetUp. The engine is configured again with it, which is why a
    // new description is read.
    useSimulator(std::make_unique<TFidelioSimulator>(TFidelioSimNaming::Alternative()));
    EXPECT_EQ(status(verify(kMacA, "101", "john", "smith")), "1");
    EXPECT_TRUE(logHas("Fidelio service description read from http://" + sim->location() +
                       ": namespace urn:roomgate-test:isv2"));
    ASSERT_FALSE(sim->calls().isEmpty());
    // This naming joins namespace and operation with "#", whereas the standard one uses "/". The
    // separator too must come from the description.
    EXPECT_EQ(sim->calls()[0].soapAction, "\"urn:roomgate-test:isv2#SelectReservation\"");
    EXPECT_EQ(sim->descriptionRequests(), 1);
    EXPECT_EQ(status(verify(kMacA, "101", "john", "smith")), "1");
    EXPECT_EQ(sim->descriptionRequests(), 1); // read once per configuration
}

// With the description withheld, the gateway falls back on its built-in names. That works for a
// service that uses the standard names and fails for one that does not.
TEST_F(FidelioGateway, WithoutADescriptionTheBuiltInNamesServe)
{
    struct Case {
        TFidelioSimNaming naming;
        QByteArray status;
    };
    // The built-in names are the standard service's; a service naming things otherwise refuses them.
    for (const Case& c :
         {Case{TFidelioSimNaming::Standard(), "1"}, Case{TFidelioSimNaming::Alternative(), "3"}}) {
        auto s = std::make_unique<TFidelioSimulator>(c.naming);
        // This has to happen before the simulator is moved into the fixture, because s is empty
        // afterwards and the gateway could ask for the description at any time from then on.
        s->setServesDescription(false);
        useSimulator(std::move(s));
        const QByteArray answer = verify(kMacA, "101", "john", "smith");
        // Only success or failure is compared, so the "3" in the table stands for any status but
        // "1".
        EXPECT_EQ(status(answer) == "1", c.status == "1") << answer.constData();
        EXPECT_TRUE(logHas("Fidelio service description not readable at http://" + sim->location()));
    }
}

// Hostile answers and descriptions: the gateway survives them, the hotspot is answered, and once the
// service behaves again so is the next guest.
struct HostileCase {
    const char* name;
    QString what; // an operation, or the description
    // The kind of misbehaviour, applied to the one target named above while the other operations
    // answer normally.
    TFidelioSimHostility how;
    bool payment;                   // else a verify
    QByteArray status, description; // what the hotspot is answered
    QByteArray logLine;             // logged once, "<at>" standing for the description's address
};
void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}
class FidelioHostileService : public FidelioGateway, public ::testing::WithParamInterface<HostileCase> {};

// The nesting limit is part of both texts, so a change of the driver's limit of 256 has to be
// repeated here.
const QByteArray kTooDeep = "SelectReservation : unreadable answer (more than 256 nested elements)";
const QByteArray kDescriptionTooDeep = "Fidelio service description not readable at <at> (not XML: more than "
                                       "256 nested elements): using the built-in names";
// 1048576 bytes is 1 MiB. The expected text is for a description; the cases for answers spell out
// the same limit with the operation's name.
const QByteArray kDescriptionTooLong =
    "Fidelio service description at <at> passed 1048576 bytes; the call was aborted";

// Goes through three stages: an ordinary verification if a payment is to follow, the misbehaving
// call, and then the same request against a service that behaves again. The last stage shows that
// the aborted call left neither the connection nor the engine stuck.
TEST_P(FidelioHostileService, IsSurvivedAndAnswered)
{
    const HostileCase& c = GetParam();
    // The answer must end by its size, not by the engine's time-out, however loaded the machine is.
    ScopedTimings patient{PatientTimings()};
    // The guest is verified while the service still behaves, since a payment needs the cached
    // guest and only the posting is to go wrong.
    if (c.payment) {
        ASSERT_EQ(status(verify(kMacA, "101", "john", "smith")), "1");
    }
    sim->setHostile(c.what, c.how);
    const QByteArray answer = c.payment ? pay(kMacA, "2.5") : verify(kMacA, "101", "john", "smith");
    EXPECT_EQ(status(answer), c.status) << answer.constData();
    EXPECT_EQ(description(answer), c.description);
    if (!c.logLine.isEmpty()) {
        // The port is known only at run time, so the address is filled in here. The copy is needed
        // because replace() changes its object and the case is const.
        const QByteArray logLine = QByteArray(c.logLine).replace("<at>", "http://" + sim->location());
        // Exactly one line is expected: an answer that runs past the limit must not log again for
        // each further block that arrives.
        EXPECT_EQ(logCount(logLine), 1) << logLine.constData();
    }
    EXPECT_EQ(engine().pendingKind(), TPendingKind::None);
    // The gateway stopped reading near its limit: what got onto the connection is that and what the
    // connection's buffers hold, far from all the service had to send.
    if (c.how == TFidelioSimHostility::Endless) {
        // 32 << 20 is 32 MiB, far above the 1 MiB limit, which leaves ample room for data already
        // sitting in socket buffers.
        EXPECT_LT(sim->streamedBytes(), 32 << 20);
    }

    sim->setHostile(c.what, TFidelioSimHostility::None);
    EXPECT_EQ(status(verify(kMacA, "101", "john", "smith")), "1");
    if (c.payment) {
        EXPECT_EQ(description(pay(kMacA, "2.5")), "Success");
    }
}

// The status depends on where the reading breaks off. An answer nested too deeply gives "7", and
// anything past the size limit gives "4", descriptions included. A description nested too deeply
// is only unreadable: the built-in names step in and the guest is found with "1".
INSTANTIATE_TEST_SUITE_P(
    Simulator, FidelioHostileService,
    ::testing::Values(
        HostileCase{"AnswerUnclosedNesting",
                    "SelectReservation",
                    TFidelioSimHostility::UnclosedNesting,
                    false,
                    "7",
                    kTooDeep,
                    {}},
        // Closed, the same depth is past 1 MiB: the size ends it first.
        HostileCase{"AnswerClosedNesting", "SelectReservation", TFidelioSimHostility::ClosedNesting, false,
                    "4", "Server Error",
                    "Fidelio SelectReservation answer passed 1048576 bytes; the call was aborted"},
        HostileCase{"DescriptionUnclosedNesting", TFidelioSimulator::kDescription,
                    TFidelioSimHostility::UnclosedNesting, false, "1", "Found", kDescriptionTooDeep},
        HostileCase{"DescriptionClosedNesting", TFidelioSimulator::kDescription,
                    TFidelioSimHostility::ClosedNesting, false, "4", "Server Error", kDescriptionTooLong},
        HostileCase{"PostingEndless", "PostingCRM", TFidelioSimHostility::Endless, true, "4", "Server Error",
                    "Fidelio PostingCRM answer passed 1048576 bytes; the call was aborted"},
        HostileCase{"ReservationOversized", "SelectReservation", TFidelioSimHostility::Oversized, false, "4",
                    "Server Error",
                    "Fidelio SelectReservation answer passed 1048576 bytes; the call was aborted"},
        HostileCase{"DescriptionEndless", TFidelioSimulator::kDescription, TFidelioSimHostility::Endless,
                    false, "4", "Server Error", kDescriptionTooLong},
        HostileCase{"DescriptionOversized", TFidelioSimulator::kDescription, TFidelioSimHostility::Oversized,
                    false, "4", "Server Error", kDescriptionTooLong}),
    [](const auto& info) { return std::string(info.param.name); });

// A table that does not read back field for field is damaged: start-up logs it, and a damaged Fidelio
// table gives the Fidelio defaults (never empty values) to the charges of a real gateway run.
TEST(FidelioStoredSettings, ADamagedTableIsLoggedAtStartAndItsDefaultsAreUsed)
{
    // Says which table's file is overwritten and with what, then the three values that the
    // resulting charge must carry.
    struct Case {
        const char* what;
        TTableId damaged;
        QByteArray bytes;
        QByteArray departmentCode, currency, description; // of the charge
    };
    // The fixed seed makes the same 3000 bytes on each run, so a failure can be repeated.
    QRandomGenerator random(3000);
    QByteArray randomBytes(3000, '\0');
    for (char& c : randomBytes)
        c = char(random.bounded(256));
    // Cutting a genuine table short gives a file that begins correctly and then stops, unlike the
    // random bytes, which are wrong from the start.
    const QByteArray firstTenBytes = TSettingsTable(TableFields(TTableId::Fidelio)).ToCsv().left(10);
    // In the first two cases the Fidelio table itself is damaged, so the stored CHF and WiFi must
    // give way to EUR and Internet. In the third another table is damaged, and the stored INT, CHF
    // and WiFi must survive.
    const Case cases[] = {
        {"random bytes as the Fidelio table", TTableId::Fidelio, randomBytes, "", "EUR", "Internet"},
        {"the Fidelio table cut to its first 10 bytes", TTableId::Fidelio, firstTenBytes, "", "EUR",
         "Internet"},
        {"the unused Opera table cut to its first 10 bytes", TTableId::OperaXmlPos, firstTenBytes, "INT",
         "CHF", "WiFi"},
    };
    TClock::setForTests([] { return QDateTime(kToday, QTime(12, 0)); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new simulator for each case keeps the count of postings at one and gives the stored
        // address its own port.
        TFidelioSimulator sim;
        sim.setReservations({Reservation("101", "5001", 3, {{"P1001", "John", "Smith", QDate(1980, 2, 3)}})});
        ASSERT_TRUE(sim.listen());
        TempHome home;
        {
            // The store and the file live in a block of their own, so that the damaged bytes are
            // flushed and the file is closed before the gateway reads the folder.
            TSettingsStore stored(home.dataDir());
            stored.Store(TTableId::Main, {{"InterfaceID", InterfaceCodes::Fidelio},
                                          {"Address", "127.0.0.1:" + QByteArray::number(sim.port())}});
            // Currency and description differ from the defaults on purpose. Otherwise the charge
            // could not show whether stored or default values were used.
            stored.Store(TTableId::Fidelio, {{"WebServicePath", QByteArray("/fidisvws20/Service.asmx?wsdl")},
                                             {"DepartmentCode", QByteArray("INT")},
                                             {"Currency", QByteArray("CHF")},
                                             {"Description", QByteArray("WiFi")}});
            stored.Store(TTableId::OperaXmlPos, {{"Port", QByteArray("91")}});
            // The damage is done after the last Store call, so that no later write can repair the
            // file.
            QFile damaged(stored.FilePath(c.damaged));
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
            damaged.write(c.bytes);
        }
        TGatewayOptions options;
        options.home = home.path();
        // Port 0 lets the system choose a free one; the client below asks the running server for
        // its number.
        options.port = 0;
        options.listen = QHostAddress::LocalHost;
        options.logToStderr = false;
        TGatewayApp app(options);
        ASSERT_TRUE(app.start());
        const QByteArray damageLine = "=== EXCEPTION: Settings table " +
                                      QFile::encodeName(TableFileName(c.damaged)) +
                                      " is damaged, its defaults are used: ";
        // The reason after the colon is left open, but the line must appear exactly once and name
        // the damaged file.
        EXPECT_EQ(std::count_if(app.log().lines().cbegin(), app.log().lines().cend(),
                                [&](const QByteArray& line) { return line.contains(damageLine); }),
                  1)
            << app.log().lines().join("\n").constData();

        TRawHttpClient hotspot(app.server().serverPort());
        hotspot.get("/verify?ip=10.0.0.5&mac=" + kMacA + "&room=101&firstname=john&lastname=smith");
        const auto verified = hotspot.next(10000);
        ASSERT_TRUE(verified);
        ASSERT_TRUE(verified->body.contains("<Status>1</Status>")) << verified->body.constData();
        hotspot.get("/addpayment?ip=10.0.0.5&mac=" + kMacA + "&desc=Internet&amount=2.5");
        const auto paid = hotspot.next(10000);
        ASSERT_TRUE(paid);
        EXPECT_TRUE(paid->body.contains("<Status>1</Status>")) << paid->body.constData();
        ASSERT_EQ(sim.postings().size(), 1);
        const auto& row = sim.postings().first();
        EXPECT_EQ(row.value("DepartmentCode"), c.departmentCode);
        EXPECT_EQ(row.value("Currency"), c.currency);
        // The request says "desc=Internet", yet the third case expects "WiFi": the charge takes
        // its text from the settings, not from the request.
        EXPECT_EQ(row.value("Description"), c.description);
        EXPECT_EQ(row.value("Comment"), c.description);
    }
    TClock::setForTests({});
}

} // namespace
