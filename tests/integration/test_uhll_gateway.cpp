// Comtrol UHLL end to end: hotspot requests over HTTP to the gateway's endpoint, through the engine and
// the UHLL driver over a real TCP link to the UHLL simulator, and the answers back to the hotspot.
#include "drivers/uhll/uhlldriver.h"
#include "drivers/uhll/uhllmodule.h"
#include "engine/pmslink.h"
#include "engine/transactionlog.h"
#include "sim/uhllsimulator.h"
#include "support/linkgatewayfixture.h"
#include "support/testamount.h"
#include "support/verifycasesuite.h"

#include <QFile>
#include <functional>
#include <ostream>

namespace {

const QByteArray kStx = "\x02";
const QByteArray kEtx = "\x03";

// A verify answer message of the PMS.
QByteArray GuestMessage(const QByteArray& sequence, const QByteArray& marker, const QByteArray& name,
                        const QByteArray& room, const QByteArray& status = "0")
{
    // Type 25 with DMM 333. Field 008 holds the name, 144 the status and 175 the room; a status
    // other than the default "0" spoils the answer. Marker "9999" closes an answer, while a number
    // such as "0001" says that more messages follow.
    return TUhllSimulator::Frame("25", "333", sequence, marker,
                                 TUhllSimulator::Field("008", name) + TUhllSimulator::Field("144", status) +
                                     TUhllSimulator::Field("175", room));
}

class UhllGateway : public SimGatewayFixture<TUhllSimulator> {
protected:
    inline static const QByteArray kMacC = "AA-00-00-00-00-03";

    // Room 102 gets a third guest, which makes its answer three messages long, and room 103 gets a
    // long last name for the letter check cases.
    QList<TSimGuest> ExtraGuests() const override
    {
        return {ExtraGuest("102", "R1006", "Zoe", "Young"), ExtraGuest("103", "R1004", "Ada", "Smithsonian")};
    }

    void ConfigureForSim() override { configureDmm("333"); }

    // Points the engine at the simulator's own port and selects the UHLL interface. A test may
    // call it again to change the DMM, and must then wait for the connection before it sends a
    // request.
    void configureDmm(const QByteArray& dmm)
    {
        ConfigureUhll(engine(), "127.0.0.1", QByteArray::number(sim.port()), dmm);
        app->state().InterfaceCode = InterfaceCodes::ComtrolUhll;
    }

    // The cast to a reference throws std::bad_cast if another driver is active, so a wrong setup
    // shows up at once.
    TUhllDriver& driver() { return dynamic_cast<TUhllDriver&>(*engine().activeDriver()); }

    // Gives an empty record if nothing was received, so a comparison on it fails instead of
    // reading past an empty list.
    TUhllSimRecord lastRequest() const
    {
        const QList<TUhllSimRecord> all = sim.parsedRequests();
        return all.isEmpty() ? TUhllSimRecord{} : all.last();
    }

    // Acknowledgements travel over TCP and can reach the simulator after the hotspot has its
    // answer, hence the wait. It is satisfied by n or more, so a test that needs the exact number
    // compares the size afterwards.
    bool waitAcks(int n)
    {
        return QTest::qWaitFor([&] { return sim.acknowledgements().size() >= n; }, 2000);
    }

    // Calls the engine without HTTP and does not wait for an answer, so a test can have several
    // verifies open at once. Their results come through verifyFinished.
    void verifyDirect(const QByteArray& mac, const QByteArray& room, const QByteArray& last)
    {
        engine().VerifyGuest(mac, false, true, false, room, {}, {}, last, {}, {});
    }

    QByteArray verifySmith(const QByteArray& mac = kMacA) { return verify(mac, "101", "john", "smith"); }
};

// Comtrol UHLL compares names only.
TEST_F(UhllGateway, ABirthDateOrReservationNumberAloneNamesNobody)
{
    expectUnnamedVerifiesNotFound(false);
}

// ---------------------------------------------------------------- verify

// A row gives the number of PMS messages the gateway acknowledges.
struct UhllVerifyExpect {
    // Not explicit on purpose of the table: a row can end in a plain number, such as 3, and have
    // it converted.
    UhllVerifyExpect(int messages = 0) : messages(messages) {}
    int messages;
};
using UhllVerifyCase = VerifyCase<UhllVerifyExpect>;

class UhllVerifyCases : public VerifyCaseSuite<UhllGateway, UhllVerifyExpect> {
protected:
    // Checks that the driver has dropped its guest records, that the request was a type 37 for the
    // right room, and that the acknowledgements number exactly as many as the row says. The wait
    // must come first, or late acknowledgements would be missing from the count.
    void expectAfterVerify(const Case& c) override
    {
        EXPECT_TRUE(driver().records().isEmpty());
        EXPECT_EQ(lastRequest().type, "37");
        EXPECT_EQ(lastRequest().field("175"), c.room);
        ASSERT_TRUE(waitAcks(c.expect.messages));
        EXPECT_EQ(sim.acknowledgements().size(), c.expect.messages);
    }
};

TEST_P(UhllVerifyCases, AnswersTheHotspot)
{
    runVerifyCase();
}

// An empty answer column leaves the reply to the simulator's own guests; otherwise the given
// frames are sent. With the letter check on, "smithson" is enough for Smithsonian but "smith" is
// not. One bad record decides against the whole answer: in AnyRecordNotOk the matching Smith is
// followed by a record of status 3, and in FirstRecordWithoutRoom a record with no room precedes
// him, and both end in Not Found. The type 99 frame carries the closing marker 9999, yet it does
// not end the answer; it just adds one acknowledgement, which makes two.
INSTANTIATE_TEST_SUITE_P(
    Uhll, UhllVerifyCases,
    ::testing::Values(
        UhllVerifyCase{"FullName", "101", "john", "smith", false, {}, "1", "Found", 1},
        UhllVerifyCase{"SecondOfThreeMessages", "102", "", "brown", false, {}, "1", "Found", 3},
        UhllVerifyCase{"LastOfThreeMessages", "102", "zoe", "young", false, {}, "1", "Found", 3},
        UhllVerifyCase{"WrongName", "102", "", "smith", false, {}, "3", "Not Found", 3},
        UhllVerifyCase{"RoomWithoutGuests", "999", "", "smith", false, {}, "3", "Not Found", 1},
        UhllVerifyCase{"LetterCheckSmithsonSmithsonian", "103", "x", "smithson", true, {}, "1", "Found", 1},
        UhllVerifyCase{"LetterCheckSmithSmithsonian", "103", "", "smith", true, {}, "3", "Not Found", 1},
        UhllVerifyCase{"AnyRecordNotOk", "101", "", "smith", false,
                       GuestMessage("0001", "0001", "Smith,John", "101") +
                           GuestMessage("0001", "9999", "Other,Guest", "101", "3"),
                       "3", "Not Found", 2},
        UhllVerifyCase{"FirstRecordWithoutRoom", "101", "", "smith", false,
                       GuestMessage("0001", "0001", "Nobody", "") +
                           GuestMessage("0001", "9999", "Smith,John", "101"),
                       "3", "Not Found", 2},
        UhllVerifyCase{"RecordsOfAnotherRoom", "101", "", "smith", false,
                       GuestMessage("0001", "9999", "Smith,John", "555"), "3", "Not Found", 1},
        UhllVerifyCase{"RecordWithoutName", "101", "", "smith", false,
                       GuestMessage("0001", "9999", "", "101"), "3", "Not Found", 1},
        UhllVerifyCase{"OtherMessagesAreOnlyAcknowledged", "101", "", "smith", false,
                       TUhllSimulator::Frame("99", "333", "0001", "9999", {}) +
                           GuestMessage("0001", "9999", "Smith,John", "101"),
                       "1", "Found", 2}),
    VerifyCaseName());

TEST_F(UhllGateway, VerifyFrameAndAcknowledgementByteForByte)
{
    // Fixes the sequence number, since the expected bytes and their check byte depend on it.
    engine().transactionLog().Store(1);
    ASSERT_EQ(status(verifySmith()), "1");
    ASSERT_EQ(sim.requests().size(), 1);
    // After the type, the DMM and the sequence comes the marker 9999, then field 175 with length
    // 003 and value 101. The last byte is the XOR of everything after STX up to and including ETX,
    // which gives 05 here and 30 for the acknowledgement below.
    EXPECT_EQ(sim.requests().first(), kStx +
                                          "37333000001"
                                          "9999"
                                          "175003101" +
                                          kEtx + "\x05");
    EXPECT_EQ(engine().FSequence(), 2);
    ASSERT_TRUE(waitAcks(1));
    // The acknowledgement is a type 45 frame that repeats the sequence and marker of the guest
    // message and has no fields.
    EXPECT_TRUE(sim.received().endsWith(kStx +
                                        "45333000001"
                                        "9999" +
                                        kEtx + "\x30"));
    EXPECT_EQ(sim.badFrames(), 0);
    EXPECT_EQ(engine().FSequence(), 2); // acknowledgements do not count
}

TEST_F(UhllGateway, AcknowledgementsEchoEachMessage)
{
    // A number unlike the starting one shows that the acknowledgements take theirs from the
    // exchange and not from a constant.
    engine().transactionLog().Store(41);
    ASSERT_EQ(status(verify(kMacA, "102", "", "jones")), "1");
    ASSERT_TRUE(waitAcks(3));
    QList<QByteArray> markers;
    for (const TUhllSimRecord& a : sim.acknowledgements()) {
        EXPECT_EQ(a.sequence, "0041");
        EXPECT_EQ(a.dmm, "333");
        EXPECT_TRUE(a.fields.isEmpty());
        markers << a.marker;
    }
    // Each of the three messages for room 102 is acknowledged under its own marker, in the order
    // of arrival.
    EXPECT_EQ(markers, (QList<QByteArray>{"0001", "0002", "9999"}));
}

TEST_F(UhllGateway, AllMessagesOfAnAnswerInOneChunk)
{
    // Young is in the last of the three messages, so finding her needs all the frames to be cut
    // out of a single read.
    sim.setFramesInOneChunk(true);
    int arrivals = 0;
    QObject::connect(&engine().link(), &TPmsLink::dataArrived, &sim, [&arrivals] { ++arrivals; });
    EXPECT_EQ(status(verify(kMacA, "102", "", "young")), "1");
    // Proves that the frames really came together; without this the test could pass on three
    // separate reads.
    EXPECT_EQ(arrivals, 1);
    ASSERT_TRUE(waitAcks(3));
    EXPECT_EQ(sim.acknowledgements().size(), 3);
}

TEST_F(UhllGateway, AnswersSplitByteByByte)
{
    ScopedTimings patient{PatientTimings()};
    int arrivals = 0;
    QObject::connect(&engine().link(), &TPmsLink::dataArrived, &sim, [&arrivals] { ++arrivals; });
    // Holds for both answers below, so guest messages and the posting answer each have to be put
    // together from single bytes.
    sim.setSegmentSize(1);
    EXPECT_EQ(status(verify(kMacA, "102", "peter", "brown")), "1");
    // Guards the test itself: the link must have seen many small arrivals, not a few whole frames.
    EXPECT_GT(arrivals, 60);
    sim.setPostingResult("5");
    EXPECT_EQ(description(pay(kMacA, "12.5")), "Room / Guest Checked Out");
    // The amount goes out with two decimals, so 12.5 becomes 12.50.
    EXPECT_EQ(lastRequest().field("149"), "12.50");
    // Three guest messages and one posting answer make four.
    ASSERT_TRUE(waitAcks(4));
    EXPECT_EQ(sim.acknowledgements().size(), 4);
}

TEST_F(UhllGateway, BytesBeforeAFrameAreDropped)
{
    // Puts extra bytes in front of the answers; both the verify and the posting answer must still
    // be recognised behind them.
    sim.setKeepAliveWithAnswer(true);
    EXPECT_EQ(status(verifySmith()), "1");
    EXPECT_EQ(status(pay(kMacA, "3")), "1");
}

struct UhllDmmCase {
    QByteArray configured, sent;
};
// GoogleTest calls this to show the parameter in its output, here by the configured text.
void PrintTo(const UhllDmmCase& c, std::ostream* os)
{
    *os << c.configured.constData();
}

class UhllDmmCases : public UhllGateway, public ::testing::WithParamInterface<UhllDmmCase> {};

TEST_P(UhllDmmCases, RequestsCarryThreeCharacters)
{
    // Replaces the "333" that the fixture has configured, so the link has to be up again before
    // the request.
    configureDmm(GetParam().configured);
    ASSERT_TRUE(waitConnected());
    verifySmith();
    ASSERT_FALSE(sim.requests().isEmpty());
    EXPECT_EQ(lastRequest().dmm, GetParam().sent);
    EXPECT_EQ(driver().dmmId(), GetParam().sent);
}

// A short DMM is filled with zeros on the left, a long one keeps its first three characters, and
// one of three characters stays as it is.
INSTANTIATE_TEST_SUITE_P(Uhll, UhllDmmCases,
                         ::testing::Values(UhllDmmCase{"7", "007"}, UhllDmmCase{"1234", "123"},
                                           UhllDmmCase{"333", "333"}));

// ---------------------------------------------------------------- postings

struct UhllPostingCase {
    QByteArray code, status, description;
};
void PrintTo(const UhllPostingCase& c, std::ostream* os)
{
    *os << c.code.constData();
}

class UhllPostingCases : public UhllGateway, public ::testing::WithParamInterface<UhllPostingCase> {};

TEST_P(UhllPostingCases, ResultCodeDecides)
{
    const UhllPostingCase& c = GetParam();
    // A payment is refused for a device whose guest is not verified, so every case begins with a
    // successful verify.
    ASSERT_EQ(status(verify(kMacA, "102", "peter", "brown")), "1");
    sim.setPostingResult(c.code);
    // Set after the verify, which uses up a number of its own. The posting then carries 0020 and
    // leaves 21 behind.
    engine().transactionLog().Store(20);
    const int acks = int(sim.acknowledgements().size());
    const QByteArray answer = pay(kMacA, "0.5");
    EXPECT_EQ(status(answer), c.status) << answer.constData();
    EXPECT_EQ(description(answer), c.description);
    EXPECT_EQ(int(engine().pendingKind()), 0);

    const TUhllSimRecord p = lastRequest();
    EXPECT_EQ(p.type, "61");
    EXPECT_EQ(p.sequence, "0020");
    EXPECT_EQ(p.marker, "9999");
    ASSERT_EQ(p.fields.size(), 5);
    // Compared as a list, so the order of the fields counts as well as their values.
    const QList<QPair<QByteArray, QByteArray>> fields = {
        {"175", "102"}, {"144", "0"}, {"145", "5"}, {"148", "Internet Access"}, {"149", "0.50"}};
    EXPECT_EQ(p.fields, fields);
    EXPECT_EQ(engine().FSequence(), 21);
    ASSERT_TRUE(waitAcks(acks + 1));
    EXPECT_EQ(sim.acknowledgements().last().sequence, "0020");
}

// Code 1 is the one case here that gives the hotspot status 1; the others give 7 with a text of
// their own. The texts are compared letter for letter, so "Overide" and "Unknow error" must stay
// spelled as the gateway sends them. The code also names the test, so it has to be unique among
// the rows.
INSTANTIATE_TEST_SUITE_P(Uhll, UhllPostingCases,
                         ::testing::Values(UhllPostingCase{"1", "1", "Success"},
                                           UhllPostingCase{"0", "7", "Denied"},
                                           UhllPostingCase{"2", "7", "More Information Required"},
                                           UhllPostingCase{"3", "7", "Overide Required"},
                                           UhllPostingCase{"4", "7", "Split Acknowledged"},
                                           UhllPostingCase{"5", "7", "Room / Guest Checked Out"},
                                           UhllPostingCase{"6", "7", "Invalid Room Number"},
                                           UhllPostingCase{"7", "7", "Invalid Acc't Number"},
                                           UhllPostingCase{"9", "7", "Unknow error"}),
                         [](const auto& info) { return std::string(info.param.code.constData()); });

TEST_F(UhllGateway, PostingAnswerOfAnotherTypeIsAnError)
{
    ASSERT_EQ(status(verifySmith()), "1");
    const int acks = int(sim.acknowledgements().size());
    // The verify took number 1, so the posting carries 0002. The queued guest message carries it
    // too; with another sequence it would be ignored and the payment would time out instead of
    // reporting the wrong type.
    sim.queueAnswer(GuestMessage("0002", "9999", "Smith,John", "101"));
    const QByteArray answer = pay(kMacA, "1");
    EXPECT_EQ(status(answer), "7");
    EXPECT_EQ(description(answer), "Error: Wrong Message Type = 25");
    ASSERT_TRUE(waitAcks(acks + 1)); // acknowledged all the same
}

// The stored number before a request, the four digits that the request must carry, and the number
// left afterwards.
struct UhllWrapCase {
    const char* name;
    qint32 before;
    QByteArray sent;
    qint32 after;
};
void PrintTo(const UhllWrapCase& c, std::ostream* os)
{
    *os << c.name;
}

class UhllWrapCases : public UhllGateway, public ::testing::WithParamInterface<UhllWrapCase> {};

// Runs a verify and then a payment from the same starting number, since both kinds of request must
// take and advance it alike.
TEST_P(UhllWrapCases, RequestsCarryTheNumberBeforeTheAdvance)
{
    const UhllWrapCase& c = GetParam();
    engine().transactionLog().Store(c.before);
    ASSERT_EQ(status(verifySmith()), "1");
    EXPECT_EQ(lastRequest().sequence, c.sent);
    EXPECT_EQ(engine().FSequence(), c.after);
    QFile file(home.dataFile(TTransactionLog::kFileName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The new number must also be on disk, as the text before the first carriage return.
    EXPECT_EQ(file.readAll().split('\r').first(), QByteArray::number(c.after));

    // The verify has moved the number on, so it is set back for the payment.
    engine().transactionLog().Store(c.before);
    ASSERT_EQ(status(pay(kMacA, "1")), "1");
    EXPECT_EQ(lastRequest().type, "61");
    EXPECT_EQ(lastRequest().sequence, c.sent);
    EXPECT_EQ(engine().FSequence(), c.after);
}

// Numbers run from 1 to 9998. From 9998 the request still carries 9998 and the next number is 1. A
// stored 9999 or 12345 lies outside the range, so the request carries 0001 and leaves 2.
INSTANTIATE_TEST_SUITE_P(Uhll, UhllWrapCases,
                         ::testing::Values(UhllWrapCase{"One", 1, "0001", 2},
                                           UhllWrapCase{"LastOfTheRange", 9998, "9998", 1},
                                           UhllWrapCase{"LeftAboveTheRange", 12345, "0001", 2},
                                           UhllWrapCase{"JustAboveTheRange", 9999, "0001", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike the cases above, nothing is stored between the two requests, so the second one shows the
// wrap from 9998 to 1 by itself.
TEST_F(UhllGateway, AfterTheLastNumberTheNextRequestCarriesOne)
{
    engine().transactionLog().Store(9998);
    ASSERT_EQ(status(verifySmith()), "1");
    ASSERT_EQ(status(verifySmith(kMacB)), "1");
    const QList<TUhllSimRecord> r = sim.parsedRequests();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].sequence, "9998");
    EXPECT_EQ(r[1].sequence, "0001");
}

// ---------------------------------------------------------------- who is judged

// The first device's entry stays in the cache with the PMS's name; the second device must be judged
// on what it typed itself.
TEST_F(UhllGateway, AnotherDeviceOfTheSameRoomIsJudgedOnItsOwnName)
{
    QList<QByteArray> macs;
    QObject::connect(&engine(), &TPmsEngine::verifyFinished, &sim,
                     [&macs](const TVerifyOutcome& o) { macs << o.mac; });
    ASSERT_EQ(status(verifySmith(kMacA)), "1");
    const QByteArray answer = verify(kMacB, "101", "", "jones");
    EXPECT_EQ(status(answer), "3") << answer.constData();
    // One finished verify for each device, in the order of the requests; the second answer must
    // not finish the first device again.
    EXPECT_EQ(macs, (QList<QByteArray>{kMacA, kMacB}));
    EXPECT_FALSE(engine().cache().find(kMacA)->VerifyPending);
    EXPECT_FALSE(engine().cache().find(kMacB)->VerifyPending);
    // The refusal shows that the verified guest of the first device does not let the second one
    // charge the same room.
    EXPECT_EQ(description(pay(kMacB, "1")), "Guest not verified");
}

TEST_F(UhllGateway, AVerifyIsAdmittedWhileOneWaitsForItsFirstRecord)
{
    // The simulator takes the requests without answering, which keeps both verifies open until the
    // test sends an answer itself.
    sim.setMode(TSimMode::Silent);
    QList<QPair<QByteArray, QByteArray>> searches;
    QList<QByteArray> payments;
    QObject::connect(&engine(), &TPmsEngine::verifyFinished, &sim, [&](const TVerifyOutcome& o) {
        searches.append({o.mac, o.resultText});
    });
    QObject::connect(&engine(), &TPmsEngine::paymentFinished, &sim,
                     [&](const TPaymentOutcome& o) { payments << o.resultText; });
    verifyDirect(kMacA, "101", "SMITH");
    verifyDirect(kMacB, "102", "BROWN");
    // Both requests have to reach the PMS, which shows that the second verify was sent while the
    // first was still waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.requests().size() == 2; }, 2000));
    EXPECT_TRUE(searches.isEmpty()); // neither was refused
    engine().PostCharge(kMacA, "Internet", AmountOf("1"));
    EXPECT_EQ(payments, QList<QByteArray>{"Server Busy"}); // never while a payment would be evaluated

    // The answer for room 102 lands on the device that asked for it, although the other one's entry
    // comes first in the cache.
    sim.sendToAll(GuestMessage("0002", "9999", "Brown,Peter", "102"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !searches.isEmpty(); }, 2000));
    EXPECT_EQ(searches, (QList<QPair<QByteArray, QByteArray>>{{kMacB, "Found"}}));
    // The first device must stay unverified, as its own request for room 101 has had no answer.
    EXPECT_TRUE(engine().cache().find(kMacB)->VerifiedFound);
    EXPECT_FALSE(engine().cache().find(kMacA)->VerifiedFound);
}

TEST_F(UhllGateway, NoVerifyIsAdmittedOnceRecordsHaveCome)
{
    sim.setMode(TSimMode::Silent);
    QList<QPair<QByteArray, QByteArray>> searches;
    QObject::connect(&engine(), &TPmsEngine::verifyFinished, &sim, [&](const TVerifyOutcome& o) {
        searches.append({o.mac, o.resultText});
    });
    verifyDirect(kMacA, "102", "BROWN");
    // Marker 0001 announces further messages, so the driver keeps this record and goes on waiting.
    // The answer is now half complete.
    sim.sendToAll(GuestMessage("0001", "0001", "Jones,Mary", "102"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !driver().records().isEmpty(); }, 2000));
    verifyDirect(kMacB, "101", "SMITH");
    // The refusal is there as soon as the call returns, and the request count below shows that
    // nothing was sent for it.
    EXPECT_EQ(searches, (QList<QPair<QByteArray, QByteArray>>{{kMacB, "Server Busy"}}));
    EXPECT_EQ(sim.requests().size(), 1);

    // The time-out frees the engine without a report and the half answer is forgotten.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine().pendingKind() == TPendingKind::None; }, 2000));
    EXPECT_TRUE(driver().records().isEmpty());
    // Still just the refusal of the second device: the time-out adds no outcome for the first.
    EXPECT_EQ(searches.size(), 1);
}

TEST_F(UhllGateway, RecordsOfAnAbandonedAnswerDoNotJoinTheNextOne)
{
    sim.queueAnswer(GuestMessage("0001", "0001", "Smith,John", "101")); // the last message never comes
    // Smith matches, but without a closing message the answer is incomplete and the verify ends
    // with status 6, the time-out.
    EXPECT_EQ(status(verify(kMacA, "101", "", "smith")), "6");
    EXPECT_TRUE(driver().records().isEmpty());
    // The next answer names only Jones: had the stale Smith record stayed, kMacB would be found.
    sim.queueAnswer(GuestMessage("0002", "9999", "Jones,Mary", "101"));
    EXPECT_EQ(status(verify(kMacB, "101", "", "smith")), "3");
}

// ---------------------------------------------------------------- answers to other requests

QByteArray PostingAnswer(const QByteArray& sequence, const QByteArray& code)
{
    // Type 62 in a single message. The result code travels in field 144, the same field that holds
    // the status in a guest message.
    return TUhllSimulator::Frame("62", "333", sequence, "9999",
                                 TUhllSimulator::Field("175", "101") + TUhllSimulator::Field("144", code));
}

// Far from the low numbers that these tests reach, so it cannot be the sequence of a request that
// is waiting.
const QByteArray kOtherSequence = "7777";

// A function builds the frames, because the sequence number of the request is not known until the
// test runs. Each list entry is sent as a chunk of its own.
struct UhllOtherRequestCase {
    const char* name;
    bool payment;
    // The frames the PMS sends, apart, for the request that carries this sequence number (room 101).
    std::function<QList<QByteArray>(const QByteArray& sequence)> chunks;
    QByteArray status, description;
    int frames; // each acknowledged, whichever request it answers
};
void PrintTo(const UhllOtherRequestCase& c, std::ostream* os)
{
    *os << c.name;
}

class UhllOtherRequestCases : public UhllGateway,
                              public ::testing::WithParamInterface<UhllOtherRequestCase> {};

TEST_P(UhllOtherRequestCases, AMessageOfAnotherSequenceIsAcknowledgedButAnswersNothing)
{
    const UhllOtherRequestCase& c = GetParam();
    if (c.payment) {
        ASSERT_EQ(status(verifySmith()), "1");
    }
    const int acks = int(sim.acknowledgements().size());
    // A request carries the number as it stands before the advance, so the current one is what the
    // next request will use. For a payment it has to be read after the verify above.
    answerNextWith(sim, c.chunks(TUhllDriver::SequenceText(engine().FSequence())));
    const std::shared_ptr<int> successes = countSuccesses();
    const QByteArray answer = c.payment ? pay(kMacA, "2") : verifySmith();
    EXPECT_EQ(status(answer), c.status) << answer.constData();
    EXPECT_EQ(description(answer), c.description);
    // No success may be counted for an answer that belongs to another request, even where that
    // answer reports one.
    EXPECT_EQ(*successes, c.status == "1" ? 1 : 0);
    EXPECT_EQ(logCount("UHLL answer ignored: it carries sequence 7777"), 1);
    ASSERT_TRUE(waitAcks(acks + c.frames));
    // The first new acknowledgement repeats the foreign sequence, not the one of the waiting
    // request.
    EXPECT_EQ(sim.acknowledgements().at(acks).sequence, kOtherSequence);
    EXPECT_EQ(int(engine().pendingKind()), 0);
}

// The foreign message is chosen to give a different result if it were evaluated. Jones would make
// the search for Smith fail, a foreign Smith would turn a time-out into Found, and a foreign
// posting code 1 would report success where the request's own code 5 means checked out.
INSTANTIATE_TEST_SUITE_P(
    Uhll, UhllOtherRequestCases,
    ::testing::Values(
        UhllOtherRequestCase{"GuestOfAnotherSequenceThenItsOwn", false,
                             [](const QByteArray& sequence) {
                                 return QList<QByteArray>{
                                     GuestMessage(kOtherSequence, "9999", "Jones,Mary", "101"),
                                     GuestMessage(sequence, "9999", "Smith,John", "101")};
                             },
                             "1", "Found", 2},
        UhllOtherRequestCase{"BothInOneChunk", false,
                             [](const QByteArray& sequence) {
                                 // One list entry with both frames joined: dropping the first must
                                 // not lose the second, which sits in the same data.
                                 return QList<QByteArray>{
                                     GuestMessage(kOtherSequence, "9999", "Jones,Mary", "101") +
                                     GuestMessage(sequence, "9999", "Smith,John", "101")};
                             },
                             "1", "Found", 2},
        UhllOtherRequestCase{"OnlyAGuestOfAnotherSequence", false,
                             [](const QByteArray&) {
                                 return QList<QByteArray>{
                                     GuestMessage(kOtherSequence, "9999", "Smith,John", "101")};
                             },
                             "6", "Timeout", 1},
        UhllOtherRequestCase{
            "PostingOfAnotherSequenceThenItsOwn", true,
            [](const QByteArray& sequence) {
                return QList<QByteArray>{PostingAnswer(kOtherSequence, "1"), PostingAnswer(sequence, "5")};
            },
            "7", "Room / Guest Checked Out", 2},
        UhllOtherRequestCase{
            "OnlyAPostingOfAnotherSequence", true,
            [](const QByteArray&) { return QList<QByteArray>{PostingAnswer(kOtherSequence, "1")}; }, "6",
            "Timeout", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- link and misbehaving PMS

TEST_F(UhllGateway, RequestsWhileTheLinkIsDown)
{
    expectRequestsRefusedWhileTheLinkIsDown(0);
}

TEST_F(UhllGateway, SilentPmsTimesOutAndTheNextRequestIsServed)
{
    sim.setMode(TSimMode::Silent);
    EXPECT_EQ(status(verifySmith()), "6");
    EXPECT_EQ(int(engine().pendingKind()), 0);
    sim.setMode(TSimMode::Normal);
    // Does two jobs: it shows that the time-out left the engine free, and it verifies the device
    // that pays next.
    EXPECT_EQ(status(verifySmith(kMacB)), "1");
    sim.setMode(TSimMode::Silent);
    EXPECT_EQ(status(pay(kMacB, "2")), "6");
    EXPECT_EQ(int(engine().pendingKind()), 0);
}

TEST_F(UhllGateway, GarbageAndBadCheckBytesAreNeitherEvaluatedNorAcknowledged)
{
    sim.setMode(TSimMode::Garbage);
    EXPECT_EQ(status(verifySmith()), "6");
    sim.setMode(TSimMode::Normal);
    QByteArray bad = GuestMessage("0002", "9999", "Smith,John", "101");
    // Flipping one bit of the last byte spoils the check byte alone. Sequence, name and room still
    // fit the second request, so nothing but the check can reject the frame.
    bad.back() = char(bad.back() ^ 0x01);
    sim.queueAnswer(bad);
    EXPECT_EQ(status(verifySmith(kMacB)), "6");
    // Covers both failed verifies; it has to stand before the next one, which is answered and
    // acknowledged.
    EXPECT_TRUE(sim.acknowledgements().isEmpty());
    EXPECT_EQ(status(verifySmith(kMacC)), "1");
}

TEST_F(UhllGateway, DroppedLinkIsReconnectedForTheNextRequest)
{
    sim.setMode(TSimMode::DropOnRequest);
    EXPECT_EQ(status(verifySmith()), "6");
    // Set before the link is back, so that the next request is answered and does not drop the
    // connection again.
    sim.setMode(TSimMode::Normal);
    // The link comes back by itself; a request sent before that would not reach the PMS.
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(status(verifySmith(kMacB)), "1");
}

TEST_F(UhllGateway, DetailLogTracesRequestsAnswersAndAcknowledgements)
{
    ASSERT_EQ(status(verifySmith()), "1");
    // With the log switched off, a whole verify leaves no trace of its request.
    EXPECT_FALSE(logHas("VERIFY REQUEST: "));
    app->log().setLogEnabled(true);
    ASSERT_EQ(status(verifySmith(kMacB)), "1");
    // The literal is split because a hex escape takes in every hex digit that follows; in one
    // piece, the digits 37333 would become part of \x02.
    EXPECT_TRUE(logHas("VERIFY REQUEST: \x02"
                       "37333"));
    EXPECT_TRUE(logHas("VERIFY RESPONSE: \x02"
                       "25333"));
    // The acknowledgement entries have no space after the colon, unlike those for requests and
    // responses.
    EXPECT_TRUE(logHas("VERIFY ACK:\x02"
                       "45333"));
    ASSERT_EQ(status(pay(kMacB, "1")), "1");
    EXPECT_TRUE(logHas("PAYMENT REQUEST: \x02"
                       "61333"));
    EXPECT_TRUE(logHas("PAYMENT RESPONSE: \x02"
                       "62333"));
    EXPECT_TRUE(logHas("PAYMENT ACK:\x02"
                       "45333"));
}

} // namespace
