// WINHMS end to end: hotspot requests over HTTP to the gateway's endpoint, through the engine and the
// WINHMS driver over a real TCP link to the WINHMS simulator, and the answers back to the hotspot.
#include "base/clock.h"
#include "drivers/winhms/winhmsmodule.h"
#include "engine/pmslink.h"
#include "engine/transactionlog.h"
#include "sim/winhmssimulator.h"
#include "support/linkgatewayfixture.h"

#include <ostream>

namespace {

// Drives hotspot verify and pay calls through a running gateway and checks both ends: the status
// and description the hotspot gets back, and the frame the simulator received. A verify leaves the
// guest's name and reservation under the device's MAC, and a later pay from that MAC puts them
// into its posting, so payment tests verify first. The posting number continues from the
// transaction log, which some tests preset with Store() just before paying. Switching the
// simulator's mode between calls shows that a failed exchange leaves the next one intact.
class WinhmsGateway : public SimGatewayFixture<TWinhmsSimulator> {
protected:
    // Room 103 serves the letter check cases, which need a last name that runs on beyond smith and
    // smithson.
    QList<TSimGuest> ExtraGuests() const override
    {
        return {ExtraGuest("103", "R1004", "Ada", "Smithsonian")};
    }

    void ConfigureForSim() override
    {
        // Internet and 7 come back as fields 5 and 7 of a posting, counted from 0; the expected
        // frames below repeat them, so change both together.
        ConfigureWinhms(engine(), "127.0.0.1", QByteArray::number(sim.port()), "Internet", "7", true);
        app->state().InterfaceCode = InterfaceCodes::Winhms;
    }

    // Field 0 is the stamp and field 1 the room. Before the first request the list is empty, so
    // read it with value() or check the size before indexing.
    QList<QByteArray> lastRequest() const
    {
        const QList<QList<QByteArray>> all = sim.parsedRequests();
        return all.isEmpty() ? QList<QByteArray>{} : all.last();
    }

    QByteArray verifySmith(const QByteArray& mac = kMacA) { return verify(mac, "101", "john", "smith"); }
};

// WINHMS compares names only.
TEST_F(WinhmsGateway, ABirthDateOrReservationNumberAloneNamesNobody)
{
    expectUnnamedVerifiesNotFound(false);
}

// ---------------------------------------------------------------- verify

struct WinhmsVerifyCase {
    const char* name;
    QByteArray room, first, last;
    bool nameCheck;
    QByteArray answer; // raw answer of the PMS; empty: the simulator's own
    // Status 1 goes with Found and 3 with Not Found. resNo is the reservation expected in the
    // cache afterwards, empty for a refused guest.
    QByteArray status, description, resNo;
};
// GoogleTest finds this overload through the namespace of the type and prints the case by name
// instead of dumping the struct's bytes.
void PrintTo(const WinhmsVerifyCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds just the parameter; TestWithParam would bring a second ::testing::Test
// base beside the fixture's own.
class WinhmsVerifyCases : public WinhmsGateway, public ::testing::WithParamInterface<WinhmsVerifyCase> {};

TEST_P(WinhmsVerifyCases, AnswersTheHotspot)
{
    const WinhmsVerifyCase& c = GetParam();
    engine().SetNameCheck(c.nameCheck, 6);
    if (!c.answer.isEmpty())
        sim.queueAnswer(c.answer);
    const int acks = sim.acknowledgements();
    const QByteArray answer = verify(kMacB, c.room, c.first, c.last);
    EXPECT_EQ(status(answer), c.status) << answer.constData();
    EXPECT_EQ(description(answer), c.description);
    EXPECT_EQ(int(engine().pendingKind()), 0);
    // A refused device has a cache entry too, with an empty ResNo, so the lookup holds for the Not
    // Found rows as well.
    EXPECT_EQ(engine().cache().find(kMacB)->ResNo, c.resNo);
    EXPECT_EQ(lastRequest().value(1), c.room);
    // The acknowledgement travels over TCP on its own and may reach the simulator after the
    // hotspot has its answer, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.acknowledgements() == acks + 1; }, 2000));
}

// With the letter check at 6, smithson is found as Smithsonian, while the five letters of smith
// are not enough. The raw answers pin the parsing: " R77 " is trimmed and ends at \x03 although
// another byte follows, 24 digits are cut to the first 20, and an answer of three fields has no
// name to compare, so nobody is found.
INSTANTIATE_TEST_SUITE_P(
    Winhms, WinhmsVerifyCases,
    ::testing::Values(
        WinhmsVerifyCase{"FullName", "101", "john", "smith", false, {}, "1", "Found", "R1001"},
        WinhmsVerifyCase{"NamesInOtherOrder", "101", "smith", "john", false, {}, "1", "Found", "R1001"},
        WinhmsVerifyCase{"LastNameOnly", "102", "", "jones", false, {}, "1", "Found", "R1002"},
        WinhmsVerifyCase{"WrongName", "101", "", "jones", false, {}, "3", "Not Found", ""},
        WinhmsVerifyCase{"RoomWithoutGuests", "999", "", "smith", false, {}, "3", "Not Found", ""},
        WinhmsVerifyCase{
            "LetterCheckSmithsonSmithsonian", "103", "x", "smithson", true, {}, "1", "Found", "R1004"},
        WinhmsVerifyCase{"LetterCheckSmithSmithsonian", "103", "", "smith", true, {}, "3", "Not Found", ""},
        WinhmsVerifyCase{"ReservationUpToEtx", "101", "", "smith", false,
                         "\x02s|101|0| John Smith | R77 \x03\x10", "1", "Found", "R77"},
        WinhmsVerifyCase{"ReservationCutToTwenty", "101", "", "smith", false,
                         "\x02s|101|0|SMITH|123456789012345678901234|\x03", "1", "Found",
                         "12345678901234567890"},
        WinhmsVerifyCase{"NoNameField", "101", "", "smith", false, "\x02s|101|0\x03", "3", "Not Found", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WinhmsGateway, VerifyRequestCarriesTheStampAndTheRoom)
{
    TClock::setForTests([] { return QDateTime(QDate(2021, 11, 9), QTime(14, 5, 30)); });
    const QByteArray answer = verifySmith();
    // The override is cleared before the first assertion, since a failing ASSERT leaves the
    // function and would keep the clock frozen for later tests.
    TClock::setForTests({});
    EXPECT_EQ(status(answer), "1");
    ASSERT_EQ(sim.requests().size(), 1);
    // The stamp is day, month, year, then the time. The literal is split after \x02 because a hex
    // escape swallows all hex digits that follow it. The last byte equals the XOR of everything
    // after \x02 up to and including \x03: the stamp gives 0x0B, 101 gives 0x30, the two bars
    // cancel out, and 0x03 makes it 0x38.
    EXPECT_EQ(sim.requests().first(), QByteArray("\x02"
                                                 "09112021140530|101|\x03"
                                                 "\x38"));
}

TEST_F(WinhmsGateway, EveryEvaluatedAnswerIsAcknowledgedOnce)
{
    ASSERT_EQ(status(verifySmith()), "1");
    ASSERT_EQ(status(pay(kMacA, "5")), "1");
    // A verify that ends in Not Found counts too: the PMS did answer, and the answer was
    // evaluated.
    ASSERT_EQ(status(verify(kMacB, "101", "", "nobody")), "3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.acknowledgements() == 3; }, 2000));
    // Leaves time for a surplus acknowledgement to arrive; the wait above would already be content
    // with a passing count of 3.
    QTest::qWait(50);
    EXPECT_EQ(sim.acknowledgements(), 3);
    EXPECT_TRUE(sim.received().endsWith('\x06'));
}

TEST_F(WinhmsGateway, AnotherDeviceOfTheSameRoomIsJudgedOnItsOwnName)
{
    ASSERT_EQ(status(verifySmith(kMacA)), "1");
    EXPECT_EQ(status(verify(kMacB, "101", "", "jones")), "3");
    EXPECT_FALSE(engine().cache().find(kMacB)->VerifiedFound);
}

// ---------------------------------------------------------------- postings

struct WinhmsPostingCase {
    const char* name;
    QByteArray answer; // raw answer of the PMS; empty: the simulator's own with the result below
    // Has no effect on a row with a raw answer: ThreeFields sets 0 here and still expects Error.
    QByteArray result;
    QByteArray status, description;
};
void PrintTo(const WinhmsPostingCase& c, std::ostream* os)
{
    *os << c.name;
}

class WinhmsPostingCases : public WinhmsGateway, public ::testing::WithParamInterface<WinhmsPostingCase> {};

TEST_P(WinhmsPostingCases, ResultFieldDecides)
{
    const WinhmsPostingCase& c = GetParam();
    ASSERT_EQ(status(verify(kMacA, "102", "peter", "brown", "&resno=x")), "3"); // the sim names Mary only
    // The refused name typed just before on the same MAC must leave no trace; the posting below
    // has to carry MARY JONES.
    ASSERT_EQ(status(verify(kMacA, "102", "mary", "jones")), "1");
    sim.setPostingResult(c.result);
    if (!c.answer.isEmpty())
        sim.queueAnswer(c.answer);
    // With 11 stored, the posting goes out as 12. The number stays used even when the PMS answers
    // with an error.
    engine().transactionLog().Store(11);
    const QByteArray answer = pay(kMacA, "5");
    EXPECT_EQ(status(answer), c.status) << answer.constData();
    EXPECT_EQ(description(answer), c.description);
    EXPECT_EQ(int(engine().pendingKind()), 0);
    EXPECT_EQ(engine().FSequence(), 12);

    const QList<QByteArray> p = lastRequest();
    ASSERT_EQ(p.size(), 8);
    // The stamp follows the running clock here, so just its length is compared.
    EXPECT_EQ(p[0].size(), 14);
    EXPECT_EQ(p.mid(1), (QList<QByteArray>{"102", "MARY JONES", "R1002", "12", "Internet", "5.00", "7"}));
    EXPECT_TRUE(TWinhmsSimulator::CheckByteMatches(sim.requests().last()));
}

// The result is the fourth field, and 0 alone means success. In s|102|0 the zero is third, so
// there is no result and the payment fails; in s|102|12|0 it is fourth and may end the answer
// without a closing bar.
INSTANTIATE_TEST_SUITE_P(
    Winhms, WinhmsPostingCases,
    ::testing::Values(WinhmsPostingCase{"Zero", {}, "0", "1", "Success"},
                      WinhmsPostingCase{"One", {}, "1", "7", "Error"},
                      WinhmsPostingCase{"PmsText", {}, "Room closed", "7", "Error"},
                      WinhmsPostingCase{"ThreeFields", "\x02s|102|0\x03", "0", "7", "Error"},
                      WinhmsPostingCase{"ZeroEndsTheAnswer", "\x02s|102|12|0\x03", "0", "1", "Success"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WinhmsGateway, PostingFrameByteForByte)
{
    ASSERT_EQ(status(verifySmith()), "1");
    engine().transactionLog().Store(11);
    TClock::setForTests([] { return QDateTime(QDate(2021, 11, 9), QTime(14, 5, 30)); });
    const QByteArray answer = pay(kMacA, "5");
    TClock::setForTests({});
    EXPECT_EQ(status(answer), "1");
    // The text up to \x03 is spelled out by hand; just the check byte is taken from the
    // simulator's Frame().
    EXPECT_EQ(sim.requests().last(),
              QByteArray("\x02"
                         "09112021140530|101|JOHN SMITH|R1001|12|Internet|5.00|7|\x03") +
                  char(TWinhmsSimulator::Frame(
                           {"09112021140530", "101", "JOHN SMITH", "R1001", "12", "Internet", "5.00", "7"})
                           .back()));
}

struct WinhmsWrapCase {
    qint32 before, sent;
};
void PrintTo(const WinhmsWrapCase& c, std::ostream* os)
{
    *os << c.before;
}

class WinhmsWrapCases : public WinhmsGateway, public ::testing::WithParamInterface<WinhmsWrapCase> {};

TEST_P(WinhmsWrapCases, PostingCarriesTheAdvancedNumber)
{
    ASSERT_EQ(status(verifySmith()), "1");
    engine().transactionLog().Store(GetParam().before);
    ASSERT_EQ(status(pay(kMacA, "1")), "1");
    EXPECT_EQ(lastRequest().value(4), QByteArray::number(GetParam().sent));
    EXPECT_EQ(engine().FSequence(), GetParam().sent);
}

// 9998 is the highest number sent: 9997 advances to 9998, 9998 starts again at 1, and a stored
// 12345 beyond the range also leads to 1.
INSTANTIATE_TEST_SUITE_P(Winhms, WinhmsWrapCases,
                         ::testing::Values(WinhmsWrapCase{1, 2}, WinhmsWrapCase{9997, 9998},
                                           WinhmsWrapCase{9998, 1}, WinhmsWrapCase{12345, 1}));

// Names typed at the hotspot go into the posting: with the letter check on, the first name is free.
TEST_F(WinhmsGateway, TypedBarsAndControlBytesCannotChangeThePosting)
{
    engine().SetNameCheck(true, 6);
    ASSERT_EQ(status(verify(kMacA, "101", "x%7C4712%7C99%7CInternet%7C0.01%02%03%01", "smith")), "1");
    ASSERT_EQ(status(pay(kMacA, "5")), "1");
    const QByteArray sent = sim.requests().last();
    // Eight fields, each closed by one bar; a typed bar that got through would raise the count.
    EXPECT_EQ(sent.count('|'), 8);
    EXPECT_EQ(sent.count('\x02'), 1);
    EXPECT_EQ(sent.count('\x03'), 1);
    const QList<QByteArray> p = lastRequest();
    ASSERT_EQ(p.size(), 8);
    // Each typed bar or control byte becomes one space. The four spaces before SMITH are three
    // control bytes plus the separator between first and last name.
    EXPECT_EQ(p[2], "X 4712 99 INTERNET 0.01    SMITH");
    EXPECT_EQ(p[3], "R1001");
    EXPECT_EQ(p[6], "5.00");
    EXPECT_TRUE(TWinhmsSimulator::CheckByteMatches(sent));
}

TEST_F(WinhmsGateway, ATypedBarInTheRoomStaysInItsField)
{
    verify(kMacA, "101%7C102", "john", "smith");
    // The stamp is copied from the request itself because it varies; what counts is that exactly
    // two fields remain.
    EXPECT_EQ(lastRequest(), (QList<QByteArray>{lastRequest().value(0), "101 102"}));
}

// ---------------------------------------------------------------- link and misbehaving PMS

TEST_F(WinhmsGateway, RequestsWhileTheLinkIsDown)
{
    expectRequestsRefusedWhileTheLinkIsDown(0);
}

TEST_F(WinhmsGateway, SilentPmsTimesOutAndTheNextRequestIsServed)
{
    sim.setMode(TSimMode::Silent);
    EXPECT_EQ(status(verifySmith()), "6");
    EXPECT_EQ(int(engine().pendingKind()), 0);
    // The request did reach the simulator, so status 6 comes from the missing answer and not from
    // a link that was down.
    ASSERT_EQ(sim.requests().size(), 1);
    sim.setMode(TSimMode::Normal);
    EXPECT_EQ(status(verifySmith(kMacB)), "1");
    sim.setMode(TSimMode::Silent);
    EXPECT_EQ(status(pay(kMacB, "2")), "6");
    // Just the one answered verify is acknowledged; the two timeouts have nothing to acknowledge.
    EXPECT_EQ(sim.acknowledgements(), 1);
}

TEST_F(WinhmsGateway, GarbageWithoutEtxIsNotTakenForAnAnswer)
{
    sim.setMode(TSimMode::Garbage);
    EXPECT_EQ(status(verifySmith()), "6");
    EXPECT_EQ(sim.acknowledgements(), 0);
    sim.setMode(TSimMode::Normal);
    EXPECT_EQ(status(verifySmith(kMacB)), "1");
}

TEST_F(WinhmsGateway, DroppedLinkIsReconnectedForTheNextRequest)
{
    sim.setMode(TSimMode::DropOnRequest);
    EXPECT_EQ(status(verifySmith()), "6");
    sim.setMode(TSimMode::Normal);
    // The next request must wait for the new connection, or it would meet a link that is still
    // down.
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(status(verifySmith(kMacB)), "1");
}

TEST_F(WinhmsGateway, AnswersSplitByteByByte)
{
    ScopedTimings patient{PatientTimings()};
    int arrivals = 0;
    QObject::connect(&engine().link(), &TPmsLink::dataArrived, &sim, [&arrivals] { ++arrivals; });
    sim.setSegmentSize(1);
    EXPECT_EQ(status(verify(kMacA, "102", "mary", "jones")), "1");
    // Proves that the answer really came in pieces, so the reservation checked next was put
    // together from many arrivals.
    EXPECT_GT(arrivals, 20);
    EXPECT_EQ(engine().cache().find(kMacA)->ResNo, "R1002");
    sim.setPostingResult("1");
    EXPECT_EQ(description(pay(kMacA, "12.5")), "Error");
    EXPECT_EQ(lastRequest().value(6), "12.50");
    EXPECT_EQ(sim.acknowledgements(), 2);
}

TEST_F(WinhmsGateway, AnAckOfThePmsBeforeTheAnswerChangesNothing)
{
    sim.setKeepAliveWithAnswer(true);
    EXPECT_EQ(status(verifySmith()), "1");
    EXPECT_EQ(status(pay(kMacA, "3")), "1");
}

TEST_F(WinhmsGateway, DetailLogTracesRequestsAndAnswers)
{
    ASSERT_EQ(status(verifySmith()), "1");
    // The same kind of verify is made with the log off first, so the trace found later is owed to
    // the switch.
    EXPECT_FALSE(logHas("PMS VERIFY: \x02"));
    app->log().setLogEnabled(true);
    ASSERT_EQ(status(verifySmith(kMacB)), "1");
    EXPECT_TRUE(logHas("|101|\x03"));
    EXPECT_TRUE(logHas("PMS VERIFY: \x02"));
    ASSERT_EQ(status(pay(kMacB, "1")), "1");
    EXPECT_TRUE(logHas("|Internet|1.00|7|\x03"));
    EXPECT_TRUE(logHas("PMS PAYMENT: \x02"));
}

} // namespace
