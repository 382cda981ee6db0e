// Micros and IDS-Micros end to end: hotspot requests over HTTP to the gateway's endpoint, through the
// engine and the driver over a real TCP link to the Micros simulator, and the answers back.
#include "drivers/micros/microsmodule.h"
#include "engine/pmslink.h"
#include "engine/transactionlog.h"
#include "sim/microsframe.h"
#include "sim/microssimulator.h"
#include "support/linkgatewayfixture.h"
#include "support/testamount.h"
#include "support/verifycasesuite.h"

#include <ostream>

namespace {

namespace S = MicrosSimFrame;

// Frames a payload (from position 23 on) the way the PMS answers a room status request.
QByteArray RoomStatusAnswer(const QByteArray& payload)
{
    // The argument is the two-character message type that sits at position 21 of a frame. Header,
    // STX, type and the blank after it take 22 bytes, so the payload starts at 23; ETX, four
    // checksum digits and EOT close the frame with six more.
    return S::Answer(S::DefaultHeader(" 1"), payload);
}
QByteArray PostingAnswer(const QByteArray& payload)
{
    // Type " 2" marks an answer to a posting; the posting request checked further down carries the
    // same two characters at position 21.
    return S::Answer(S::DefaultHeader(" 2"), payload);
}

class MicrosGatewayBase : public SimGatewayFixture<TMicrosSimulator> {
protected:
    // Four guests share room 103 so that a match in name slot 3 or 4 can be tested. The order of
    // the list is the order of the slots: Baker has to stay second and Dunn fourth, because tests
    // expect slots 2 and 4 for them.
    QList<TSimGuest> ExtraGuests() const override
    {
        return {ExtraGuest("103", "R1", "Anna", "Adams"), ExtraGuest("103", "R2", "Bob", "Baker"),
                ExtraGuest("103", "R3", "Carl", "Clark"), ExtraGuest("103", "R4", "Dora", "Dunn")};
    }

    // The two fixtures differ in the pair they pass: 1 with Micros, 2 with IdsMicros. Driver kind
    // and interface code belong together, so change them as a pair. The port comes from the
    // running simulator and is not a constant.
    void configure(int kind, int code)
    {
        ConfigureMicros(engine(), kind, "127.0.0.1", QByteArray::number(sim.port()), "CompName", "1", true,
                        false, {}, 0, "1");
        app->state().InterfaceCode = code;
    }

    // The empty case is handled here because last() must not be called on an empty list; a test
    // then fails on its field comparison instead of crashing.
    QByteArray lastRequest() const { return sim.requests().isEmpty() ? QByteArray() : sim.requests().last(); }
    // Dereferences the lookup unchecked, so the device needs a cache entry first, as it has after
    // a verify. The reference points into the engine's cache; read it at once and do not keep it
    // across further requests.
    const TTempDBEntry& entry(const QByteArray& mac) { return *engine().cache().find(mac); }
};

class MicrosGateway : public MicrosGatewayBase {
protected:
    void ConfigureForSim() override { configure(1, InterfaceCodes::Micros); }
};

class IdsMicrosGateway : public MicrosGatewayBase {
protected:
    void SetUp() override
    {
        // The flavour is set before the base SetUp, so nothing that SetUp starts meets a simulator
        // still speaking plain Micros.
        sim.setFlavour(TMicrosFlavour::IdsMicros);
        MicrosGatewayBase::SetUp();
    }
    void ConfigureForSim() override { configure(2, InterfaceCodes::IdsMicros); }
};

// Micros compares names only.
TEST_F(MicrosGateway, ABirthDateOrReservationNumberAloneNamesNobody)
{
    expectUnnamedVerifiesNotFound(false);
}

// IDS-Micros compares names only.
TEST_F(IdsMicrosGateway, ABirthDateOrReservationNumberAloneNamesNobody)
{
    expectUnnamedVerifiesNotFound(false);
}

// ---------------------------------------------------------------- verify

TEST_F(MicrosGateway, VerifyForRoom101SendsTheExactRequestAndAcknowledges)
{
    const QByteArray answer = verify(kMacA, "101", "john", "smith");
    EXPECT_EQ(status(answer), "1") << answer.constData();
    ASSERT_EQ(sim.requests().size(), 1);
    // The 49 bytes are SOH, an 18-character header ("1" right-justified to 4, "CompName" padded to
    // 14), STX, type " 1", a blank, the room padded to 4, 16 blanks, ETX, the checksum and EOT.
    // The literal is broken after \x03 because a hex escape swallows the hex digits that follow
    // it, here the 0789 of the checksum.
    EXPECT_EQ(sim.requests().first(), QByteArray("\x01   1CompName      \x02 1 101 ") + QByteArray(16, ' ') +
                                          "\x03"
                                          "0789\x04");
    // The acknowledgement travels over TCP separately from the HTTP answer and may reach the
    // simulator later, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.acksReceived() == 1; }, 2000));
    // The cache keeps the part of "SMITH,JOHN" before the comma, and slots count from 1.
    EXPECT_EQ(entry(kMacA).MatchedName, "SMITH");
    EXPECT_EQ(entry(kMacA).MatchedSlot, 1);
}

// What a verify leaves behind besides the hotspot's answer: the cached match and the traffic on
// the link. Without a match the name is empty and the slot 0.
struct MicrosVerifyExpect {
    QByteArray matchedName;
    int matchedSlot;
    bool sent; // did a request go to the PMS (and an ACK follow)?
};
using MicrosVerifyCase = VerifyCase<MicrosVerifyExpect>;

// A match can only come from a PMS answer, so the request is taken as sent.
MicrosVerifyExpect Matched(const QByteArray& name, int slot)
{
    return {name, slot, true};
}
// The PMS was asked and its answer acknowledged, yet no guest was accepted. An error status from
// the PMS ends here too, because the acknowledgement confirms receipt and not a match.
const MicrosVerifyExpect kNoMatch{{}, 0, true};
// The driver refuses the room before writing to the link. The hotspot sees the same "Not Found" as
// for a wrong name, so the request count is what tells the two apart.
const MicrosVerifyExpect kNotSent{{}, 0, false};

// Adds the cache and traffic checks to the shared verify suite. They read the entry of kMacB, so
// the suite's verify has to run for that device.
class MicrosVerifyCases : public VerifyCaseSuite<MicrosGateway, MicrosVerifyExpect> {
protected:
    void expectAfterVerify(const Case& c) override
    {
        EXPECT_EQ(entry(kMacB).MatchedName, c.expect.matchedName);
        EXPECT_EQ(entry(kMacB).MatchedSlot, c.expect.matchedSlot);
        // A fixed wait instead of a condition: rows that expect no traffic have nothing to wait
        // for, and a surplus request or ACK needs time to show up.
        QTest::qWait(30);
        EXPECT_EQ(sim.requests().size(), c.expect.sent ? 1 : 0);
        EXPECT_EQ(sim.acksReceived(), c.expect.sent ? 1 : 0);
    }
};

TEST_P(MicrosVerifyCases, AnswersTheHotspot)
{
    runVerifyCase();
}

// A name field is 16 characters wide, so "SMITH,JOHN" gets six blanks. Two such fields make a
// frame of 22 + 32 + 6 = 60 bytes, in which the second name is complete.
const QByteArray kSmith = QByteArray("SMITH,JOHN").leftJustified(16);
const QByteArray kJones = QByteArray("JONES,MARY").leftJustified(16);

// Columns: row name, room, first name, last name, letter check, framed PMS answer (empty: the
// simulator's own), status, description, expectation. "JOHN SMITH SENIOR" has 17 characters and is
// matched as the 16 of its field. "10101" exceeds the four characters for the room. The rooms with
// percent escapes decode to ETX, EOT and ACK bytes; "1%0301" becomes exactly four bytes and would
// fit, so it is the control byte that gets it refused. An error text is trimmed and passed on with
// status 7; an error without text becomes "Server Error" with status 4.
INSTANTIATE_TEST_SUITE_P(
    Micros, MicrosVerifyCases,
    ::testing::Values(
        MicrosVerifyCase{"FirstSlot", "101", "john", "smith", false, {}, "1", "Found", Matched("SMITH", 1)},
        MicrosVerifyCase{"LastNameOnly", "101", "", "smith", false, {}, "1", "Found", Matched("SMITH", 1)},
        MicrosVerifyCase{"SecondSlot", "102", "peter", "brown", false, {}, "1", "Found", Matched("BROWN", 2)},
        MicrosVerifyCase{"ThirdSlot", "103", "carl", "clark", false, {}, "1", "Found", Matched("CLARK", 3)},
        MicrosVerifyCase{"FourthSlot", "103", "", "dunn", false, {}, "1", "Found", Matched("DUNN", 4)},
        MicrosVerifyCase{"WrongName", "101", "mary", "jones", false, {}, "3", "Not Found", kNoMatch},
        MicrosVerifyCase{"VacantRoom", "999", "", "smith", false, {}, "3", "Not Found", kNoMatch},
        MicrosVerifyCase{"LetterCheck", "101", "", "smith", true, {}, "1", "Found", Matched("SMITH", 1)},
        MicrosVerifyCase{
            "LetterCheckLongerName", "101", "", "smithson", true, {}, "3", "Not Found", kNoMatch},
        MicrosVerifyCase{"QuestionMarkError", "101", "", "smith", false,
                         RoomStatusAnswer(S::StatusPayload('?', "ROOM LOCKED")), "7", "ROOM LOCKED",
                         kNoMatch},
        MicrosVerifyCase{"SlashError", "101", "", "smith", false,
                         RoomStatusAnswer(S::StatusPayload('/', " NO POSTING ")), "7", "NO POSTING",
                         kNoMatch},
        MicrosVerifyCase{"ExclamationError", "101", "", "smith", false,
                         RoomStatusAnswer(S::StatusPayload('!', "CHECKED OUT")), "7", "CHECKED OUT",
                         kNoMatch},
        MicrosVerifyCase{"ErrorWithoutText", "101", "", "smith", false,
                         RoomStatusAnswer(S::StatusPayload('!', "")), "4", "Server Error", kNoMatch},
        // 50 bytes: name 2 is cut short, so only name 1 is tried.
        MicrosVerifyCase{"ShortAnswerTriesOnlyName1", "101", "", "jones", false,
                         RoomStatusAnswer(kSmith + "JONES "), "3", "Not Found", kNoMatch},
        MicrosVerifyCase{"SecondNameOf60Bytes", "101", "", "jones", false, RoomStatusAnswer(kSmith + kJones),
                         "1", "Found", Matched("JONES", 2)},
        MicrosVerifyCase{"NameWithoutComma", "101", "", "smith", false,
                         RoomStatusAnswer(QByteArray("JOHN SMITH SENIOR")), "1", "Found",
                         Matched("JOHN SMITH SENIO", 1)},
        MicrosVerifyCase{
            "RoomWiderThanItsField", "10101", "", "smith", false, {}, "3", "Not Found", kNotSent},
        MicrosVerifyCase{"RoomWithEtx", "1%0301", "", "smith", false, {}, "3", "Not Found", kNotSent},
        MicrosVerifyCase{"RoomWithEot", "10%04", "", "smith", false, {}, "3", "Not Found", kNotSent},
        MicrosVerifyCase{"RoomWithAck", "%061", "", "smith", false, {}, "3", "Not Found", kNotSent}),
    VerifyCaseName());

// Verify and posting run in each round, because both answers have to be put together from whatever
// chunks arrive, and a leading ACK must not be taken for the answer.
TEST_F(MicrosGateway, MisbehavingPmsAnswersStillArriveWhole)
{
    // Delivery in one-byte segments is slow, so this scope runs under PatientTimings instead of
    // the fixture's usual timings.
    ScopedTimings patient{PatientTimings()};
    struct Case {
        const char* name;
        // Bytes per write of the simulator; 0 leaves the answer in one piece.
        int segmentSize;
        bool ackWithAnswer;
    };
    for (const Case& c : {Case{"split byte by byte", 1, false}, Case{"ACK in the same chunk", 0, true},
                          Case{"ACK in front, then split", 1, true}}) {
        // Both settings stay on the simulator until changed, so each round sets both.
        sim.setSegmentSize(c.segmentSize);
        sim.setKeepAliveWithAnswer(c.ackWithAnswer);
        EXPECT_EQ(status(verify(kMacA, "102", "", "brown")), "1") << c.name;
        // Brown is the second guest of room 102. The slot shows that the name fields kept their
        // positions after reassembly.
        EXPECT_EQ(entry(kMacA).MatchedSlot, 2) << c.name;
        // A posting answer delivered the same way is booked once, not left to time out (and retried).
        const QByteArray payment = pay(kMacA, "3");
        EXPECT_EQ(description(payment), "Success") << c.name << payment.constData();
    }
}

TEST_F(MicrosGateway, SilentPmsLeavesTheHotspotToItsOwnTimeout)
{
    sim.setMode(TSimMode::Silent);
    const QByteArray answer = verify(kMacA, "101", "", "smith");
    EXPECT_EQ(status(answer), "6") << answer.constData();
    // Kind 0 means no request is pending. Were the timed-out verify still pending, the engine
    // could not take the next one.
    EXPECT_EQ(int(engine().pendingKind()), 0);
    EXPECT_EQ(sim.acksReceived(), 0); // nothing was evaluated
    sim.setMode(TSimMode::Normal);
    // The same device is served once the PMS answers again, so the time-out left the link and the
    // engine usable.
    EXPECT_EQ(status(verify(kMacA, "101", "", "smith")), "1");
}

TEST_F(MicrosGateway, AcknowledgementAloneKeepsTheRequestWaiting)
{
    sim.setMode(TSimMode::Silent);
    // The engine is called directly because the HTTP helper returns only with the final answer,
    // while this test has to act between request and answer.
    engine().VerifyGuest(kMacA, false, true, false, "101", "", "", "SMITH", "", QDate());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.requests().size() == 1; }, 2000));
    int results = 0;
    // Connected before the ACK goes out, so a result wrongly raised by the ACK alone is counted.
    QObject::connect(&engine(), &TPmsEngine::verifyFinished, &sim, [&results] { ++results; });
    sim.sendKeepAlive(); // the PMS acknowledges first
    QTest::qWait(30);
    EXPECT_EQ(results, 0);
    // Kind 1 is a pending verify: the ACK neither finished nor cancelled it.
    EXPECT_EQ(int(engine().pendingKind()), 1);
    // In silent mode the simulator does not reply by itself, so the answer is pushed by hand.
    sim.sendToAll(RoomStatusAnswer(kSmith));
    ASSERT_TRUE(QTest::qWaitFor([&] { return results == 1; }, 2000));
    EXPECT_EQ(entry(kMacA).MatchedName, "SMITH");
}

// ---------------------------------------------------------------- postings

TEST_F(MicrosGateway, PostingCarriesTheMatchedGuestAndTheAdvancedSequence)
{
    ASSERT_EQ(status(verify(kMacA, "102", "", "brown")), "1");
    // Read after the verify and right before the posting, so the difference belongs to the posting
    // alone.
    const qint32 before = engine().FSequence();
    const QByteArray answer = pay(kMacA, "5");
    EXPECT_EQ(status(answer), "1") << answer.constData();
    EXPECT_EQ(description(answer), "Success");
    const QByteArray r = lastRequest();
    // A posting frame has a fixed length of 225 bytes. Field positions below count from 1, with
    // SOH at position 1.
    ASSERT_EQ(r.size(), 225);
    EXPECT_TRUE(S::ChecksumHolds(r));
    EXPECT_EQ(S::Field(r, 21, 2), " 2");
    EXPECT_EQ(S::Field(r, 24, 16), QByteArray("102").leftJustified(16));
    // The posting carries the last name cached by the verify, not the text the hotspot sent with
    // it.
    EXPECT_EQ(S::Field(r, 44, 16), QByteArray("BROWN").leftJustified(16));
    // The matched slot: Brown is name 2 of room 102.
    EXPECT_EQ(S::Field(r, 60, 1), "2");
    // Computed with the log's own rule instead of before + 1, so the test also holds where the
    // number wraps.
    const qint32 expected = TTransactionLog::NextSequence(before, TSequenceWrap::From255);
    EXPECT_EQ(S::Field(r, 79, 4), QByteArray::number(expected).rightJustified(4));
    EXPECT_EQ(S::Field(r, 87, 3), "  1");
    // Ten characters, right-justified with two decimals: "5" becomes six blanks and "5.00".
    EXPECT_EQ(S::Field(r, 90, 10), "      5.00");
    EXPECT_EQ(engine().FSequence(), expected);
    // Two acknowledgements: one for the verify's answer, one for the posting's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.acksReceived() == 2; }, 2000));
}

TEST_F(MicrosGateway, SequenceAfter254Is1)
{
    ASSERT_EQ(status(verify(kMacA, "101", "", "smith")), "1");
    // Store sets the last number used, so the next posting has to take the one after 254.
    engine().transactionLog().Store(254);
    ASSERT_EQ(status(pay(kMacA, "1")), "1");
    EXPECT_EQ(S::Field(lastRequest(), 79, 4), "   1");
    QFile file(engine().transactionLog().FilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds the number just used, not the next free one, ended by CR LF.
    EXPECT_EQ(file.readAll(), "1\r\n");
    // After the first posting the last number was 1, so an ignored Store would now lead to 2. The
    // 1 seen below shows that 12345 was read and, being beyond the range, restarted the count.
    engine().transactionLog().Store(12345); // left by another interface type
    ASSERT_EQ(status(pay(kMacA, "1")), "1");
    EXPECT_EQ(S::Field(lastRequest(), 79, 4), "   1");
}

// One posting and what must come of it. The hotspot's answer is compared in full; sent also
// decides whether an ACK and a used sequence number are expected.
struct MicrosPostingCase {
    const char* name;
    QByteArray amount;
    QByteArray answer; // framed PMS answer; empty: the simulator's own
    QByteArray status, description;
    bool sent;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the
// struct's raw bytes.
void PrintTo(const MicrosPostingCase& c, std::ostream* os)
{
    *os << c.name;
}

class MicrosPostingCases : public MicrosGateway, public ::testing::WithParamInterface<MicrosPostingCase> {};

TEST_P(MicrosPostingCases, AnswerDecides)
{
    const MicrosPostingCase& c = GetParam();
    // A posting takes room and guest from the device's cache entry, so a successful verify has to
    // come first.
    ASSERT_EQ(status(verify(kMacA, "101", "", "smith")), "1");
    // Drops the verify's traffic so that the counts below cover the posting alone.
    sim.clearRecord();
    const qint32 before = engine().FSequence();
    if (!c.answer.isEmpty())
        sim.queueAnswer(c.answer);
    // Counts the engine's own signal, since a posting finished twice would still give the hotspot
    // just one answer.
    int results = 0;
    QObject::connect(&engine(), &TPmsEngine::paymentFinished, &sim, [&results] { ++results; });
    const QByteArray answer = pay(kMacA, c.amount);
    EXPECT_EQ(status(answer), c.status) << answer.constData();
    EXPECT_EQ(description(answer), c.description);
    QTest::qWait(30);
    EXPECT_EQ(results, 1);
    EXPECT_EQ(int(engine().pendingKind()), 0);
    EXPECT_EQ(sim.requests().size(), c.sent ? 1 : 0);
    EXPECT_EQ(sim.acksReceived(), c.sent ? 1 : 0);
    EXPECT_EQ(engine().FSequence() != before, c.sent); // a refused posting uses no number
}

// The first status character decides: '?', '/' and '!' are refusals whose text reaches the hotspot
// with status 7, while another character such as 'A' books and its text gives way to "Success".
// "999999.99" takes nine of the amount field's ten characters; one more digit in front would fill
// it.
INSTANTIATE_TEST_SUITE_P(
    Micros, MicrosPostingCases,
    ::testing::Values(
        MicrosPostingCase{"Booked", "2.5", {}, "1", "Success", true},
        MicrosPostingCase{"WidestAmount", "999999.99", {}, "1", "Success", true},
        MicrosPostingCase{"QuestionMark", "1", PostingAnswer(S::StatusPayload('?', "ROOM LOCKED")), "7",
                          "ROOM LOCKED", true},
        MicrosPostingCase{"Slash", "1", PostingAnswer(S::StatusPayload('/', "NO POST")), "7", "NO POST",
                          true},
        MicrosPostingCase{"Exclamation", "1", PostingAnswer(S::StatusPayload('!', "CREDIT LIMIT")), "7",
                          "CREDIT LIMIT", true},
        MicrosPostingCase{"AnyOtherStatusBooks", "1", PostingAnswer(S::StatusPayload('A', "ACCEPTED")), "1",
                          "Success", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The endpoint admits no amount this wide; the driver still refuses one that reaches it.
TEST_F(MicrosGateway, AmountWiderThanItsFieldIsRefusedAndNothingSent)
{
    ASSERT_EQ(status(verify(kMacA, "101", "", "smith")), "1");
    sim.clearRecord();
    const qint32 before = engine().FSequence();
    QList<QByteArray> texts;
    QObject::connect(&engine(), &TPmsEngine::paymentFinished, &sim,
                     [&texts](const TPaymentOutcome& o) { texts << o.resultText; });
    // Calls the engine past the endpoint. With two decimals the amount reads "12345678.50", eleven
    // characters for a field of ten.
    engine().PostCharge(kMacA, "Internet", AmountOf("12345678.5"));
    // Checked without running the event loop: the refusal is signalled before PostCharge returns.
    EXPECT_EQ(texts, QList<QByteArray>{"Server Error"});
    EXPECT_EQ(int(engine().pendingKind()), 0);
    QTest::qWait(30);
    EXPECT_TRUE(sim.requests().isEmpty());
    // The width is checked before a number is drawn, so the refused amount leaves no gap in the
    // sequence.
    EXPECT_EQ(engine().FSequence(), before);
}

TEST_F(MicrosGateway, PostingOnALinkThatIsDownIsAnsweredAtOnce)
{
    ASSERT_EQ(status(verify(kMacA, "101", "", "smith")), "1");
    // The mode changes before the connections are cut; otherwise a quick reconnect could succeed
    // and the link would be up again.
    sim.setMode(TSimMode::DropOnConnect);
    sim.dropConnections();
    ASSERT_TRUE(waitDisconnected());
    const qint32 before = engine().FSequence();
    QElapsedTimer clock;
    clock.start();
    const QByteArray answer = pay(kMacA, "1");
    EXPECT_EQ(status(answer), "2") << answer.constData();
    EXPECT_EQ(description(answer), "Server Disconnected");
    EXPECT_LT(clock.elapsed(), kEngineTimeoutMs); // not by the time-out
    EXPECT_EQ(engine().FSequence(), before);
    // With the same link down a verify reports "Not Connected", while the posting above says
    // "Server Disconnected".
    EXPECT_EQ(verify(kMacA, "101", "", "smith").contains("Not Connected"), true);
}

TEST_F(MicrosGateway, OperatorValuesAreCutToTheirFieldsAndTheCutLogged)
{
    // Overlong values for workstation, payment method and the one-character field:
    // "FrontDeskStation7" keeps 14 characters, "12345" keeps "123" and "42" keeps "4".
    ConfigureMicros(engine(), 1, "127.0.0.1", QByteArray::number(sim.port()), "FrontDeskStation7", "42", true,
                    false, {}, 0, "12345");
    // Configuring again may restart the link, so the test waits for it before sending.
    ASSERT_TRUE(waitConnected());
    ASSERT_EQ(status(verify(kMacA, "101", "", "smith")), "1");
    ASSERT_EQ(status(pay(kMacA, "1")), "1"); // the simulator checks the checksum of both
    const QByteArray r = lastRequest();
    // Four characters for "4" and fourteen for the workstation: the cut keeps the 18-character
    // header from shifting the fields behind it.
    EXPECT_EQ(S::Field(r, 2, 18), "   4FrontDeskStati");
    EXPECT_EQ(S::Field(r, 69, 3), "  4");
    EXPECT_EQ(S::Field(r, 87, 3), "123");
    EXPECT_TRUE(
        logHas("Workstation \"FrontDeskStation7\" is longer than 14 characters; sent as \"FrontDeskStati\""));
    EXPECT_TRUE(logHas("Payment method \"12345\" is longer than 3 characters; sent as \"123\""));
}

// ---------------------------------------------------------------- IDS-Micros

// A row gives the guest slot that matched (0: none); the name check stays off.
struct IdsVerifyExpect {
    // Left implicit so that a table row can give the bare slot number, such as 4, as its
    // expectation.
    IdsVerifyExpect(int matchedSlot = 0) : matchedSlot(matchedSlot) {}
    int matchedSlot;
};
using IdsVerifyCase = VerifyCase<IdsVerifyExpect>;

class IdsVerifyCases : public VerifyCaseSuite<IdsMicrosGateway, IdsVerifyExpect> {
protected:
    void expectAfterVerify(const Case& c) override
    {
        EXPECT_EQ(entry(kMacB).MatchedSlot, c.expect.matchedSlot);
        // Each row sends one request and gets one answer, and the refusals are acknowledged as
        // well, so one ACK is awaited throughout.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sim.acksReceived() == 1; }, 2000));
    }
};

TEST_P(IdsVerifyCases, AnswersTheHotspot)
{
    runVerifyCase();
}

// The second name "   0" is the no-guest marker and outweighs a matching first name. Only the
// first name is read as last,first: "JONES,MARY" in slot 2 does not match mary jones, "MARY JONES"
// in the same slot does. The 0x06 put before a frame is an ACK ahead of the answer in the same
// chunk and has to be skipped.
INSTANTIATE_TEST_SUITE_P(
    IdsMicros, IdsVerifyCases,
    ::testing::Values(IdsVerifyCase{"Found", "101", "john", "smith", false, {}, "1", "Found", 1},
                      IdsVerifyCase{"FourthSlot", "103", "", "dunn", false, {}, "1", "Found", 4},
                      IdsVerifyCase{"NoGuestMarker", "999", "", "smith", false, {}, "3", "Not Found", 0},
                      IdsVerifyCase{"MarkerWins", "101", "", "smith", false,
                                    RoomStatusAnswer(kSmith + QByteArray("   0").leftJustified(16)), "3",
                                    "Not Found", 0},
                      IdsVerifyCase{"LaterNamesKeepTheirCommas", "101", "mary", "jones", false,
                                    RoomStatusAnswer(kSmith + kJones), "3", "Not Found", 0},
                      IdsVerifyCase{"LaterNamesAsTheyStand", "101", "mary", "jones", false,
                                    RoomStatusAnswer(kSmith + QByteArray("MARY JONES").leftJustified(16)),
                                    "1", "Found", 2},
                      IdsVerifyCase{"AckInFront", "101", "", "smith", false,
                                    "\x06" + RoomStatusAnswer(kSmith), "1", "Found", 1},
                      IdsVerifyCase{"Error", "101", "", "smith", false,
                                    RoomStatusAnswer(S::StatusPayload('?', "NO ROOM")), "7", "NO ROOM", 0}),
    VerifyCaseName());

TEST_F(IdsMicrosGateway, PostingIsBookedAndAcknowledged)
{
    ASSERT_EQ(status(verify(kMacA, "103", "", "baker")), "1");
    // Switched on after the verify, so here just the posting's answer has an ACK in front.
    sim.setKeepAliveWithAnswer(true);
    const QByteArray answer = pay(kMacA, "4");
    EXPECT_EQ(description(answer), "Success") << answer.constData();
    // Baker is the second guest of room 103, and the slot travels with the posting.
    EXPECT_EQ(S::Field(lastRequest(), 60, 1), "2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.acksReceived() == 2; }, 2000));
}

} // namespace
