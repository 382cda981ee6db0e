// InnQuest end to end: hotspot requests over HTTP to the gateway's endpoint, through the engine and the
// InnQuest driver over a real TCP link to the InnQuest simulator, and the answers back.
#include "drivers/micros/microsmodule.h"
#include "engine/pmslink.h"
#include "engine/transactionlog.h"
#include "sim/innquestsimulator.h"
#include "sim/microsframe.h"
#include "support/linkgatewayfixture.h"
#include "support/testamount.h"
#include "support/verifycasesuite.h"

#include <ostream>

namespace {

namespace S = MicrosSimFrame;

// The endpoint sends this as plain text when the link is down, so tests compare it with the whole
// answer and not with a field of it.
const QByteArray kNotConnected = "ERROR: Remote Server is not connected... Please try again.";

// An answer to a verify: the status '?' without text, then the name fields. A name's position in
// the list is its slot, counted from 1.
QByteArray GuestList(const QList<QByteArray>& names)
{
    return S::Answer(S::DefaultHeader(" 2"), S::StatusPayload('?', {}) + S::NameFields(names));
}
// An answer with a status and a text but no names, used for refused verifies and for postings.
QByteArray StatusAnswer(char status, const QByteArray& text)
{
    return S::Answer(S::DefaultHeader(" 2"), S::StatusPayload(status, text));
}

// Fixture that links the gateway to the InnQuest simulator over TCP. The simulator answers by
// itself from its guest list unless a test queues an answer or changes its mode, and it keeps the
// requests it received. Tests therefore see both ends: the hotspot's answer, and what the PMS was
// sent or what the engine stored for the client's MAC.
class InnQuestGateway : public SimGatewayFixture<TInnQuestSimulator> {
protected:
    QList<TSimGuest> ExtraGuests() const override
    {
        QList<TSimGuest> room103;
        // The order decides the slots: Adams is in slot 1, Evans in 5 and Hill in 8, on which the
        // tests for room 103 rely.
        for (const char* last : {"Adams", "Baker", "Clark", "Dunn", "Evans", "Fox", "Grant", "Hill"})
            room103.append(ExtraGuest("103", "R", "Guest", last));
        return room103;
    }

    void ConfigureForSim() override
    {
        ConfigureMicros(engine(), 0, "127.0.0.1", QByteArray::number(sim.port()), "CompName", "1", true,
                        false, {}, 0);
        // The settings go through the call for Micros; this code is what makes the gateway speak
        // InnQuest.
        app->state().InterfaceCode = InterfaceCodes::InnQuest;
    }

    // Empty if the PMS has received nothing yet.
    QByteArray lastRequest() const { return sim.requests().isEmpty() ? QByteArray() : sim.requests().last(); }
    // Dereferences the cache entry directly, so the MAC must have made a verify before.
    const TTempDBEntry& entry(const QByteArray& mac) { return *engine().cache().find(mac); }
};

// InnQuest compares names only.
TEST_F(InnQuestGateway, ABirthDateOrReservationNumberAloneNamesNobody)
{
    expectUnnamedVerifiesNotFound(false);
}

TEST_F(InnQuestGateway, VerifyForRoom101SendsTheExactRequest)
{
    const QByteArray answer = verify(kMacA, "101", "john", "smith");
    EXPECT_EQ(status(answer), "1") << answer.constData();
    ASSERT_EQ(sim.requests().size(), 1);
    // The guest data is padded with blanks to a fixed width. The checksum 16EA stands in a literal
    // of its own because the compiler would otherwise read its digits as part of the \x03 escape.
    EXPECT_EQ(sim.requests().first(), QByteArray("\x01   1CompName      \x02 2 101 ") + QByteArray(139, ' ') +
                                          "\x03"
                                          "16EA\x04");
    // The name is kept in capitals and padded to 16 characters, the form in which a later posting
    // sends it back.
    EXPECT_EQ(entry(kMacA).MatchedName, QByteArray("SMITH,JOHN").leftJustified(16));
    EXPECT_EQ(entry(kMacA).MatchedSlot, 1);
    EXPECT_TRUE(logHas("Api InnQuest")); // whatever the Log switch says
    // An acknowledgement would arrive after the hotspot's answer, so it gets a moment to show up
    // before the bytes are counted.
    QTest::qWait(30);
    EXPECT_EQ(sim.received().count('\x06'), 0); // InnQuest is not acknowledged
}

struct InnQuestVerifyExpect {
    // Counted from 1; 0 means that no name matched.
    int matchedSlot;
    bool sent; // did a request go to the PMS?
};
using InnQuestVerifyCase = VerifyCase<InnQuestVerifyExpect>;

InnQuestVerifyExpect Slot(int matched)
{
    return {matched, true};
}
// Both constants have slot 0. They differ in whether the PMS was asked and did not know the guest,
// or the request was refused before it was sent.
const InnQuestVerifyExpect kNoMatch{0, true};
const InnQuestVerifyExpect kNotSent{0, false};

class InnQuestVerifyCases : public VerifyCaseSuite<InnQuestGateway, InnQuestVerifyExpect> {
protected:
    void expectAfterVerify(const Case& c) override
    {
        EXPECT_EQ(entry(kMacB).MatchedSlot, c.expect.matchedSlot);
        // Gives a request that should not have been sent the time to reach the simulator; an
        // immediate check could miss it.
        QTest::qWait(20);
        EXPECT_EQ(sim.requests().size(), c.expect.sent ? 1 : 0);
    }
};

TEST_P(InnQuestVerifyCases, AnswersTheHotspot)
{
    runVerifyCase();
}

// An empty first name field, which moves the guest of BlanksSeparate to slot 2.
const QByteArray kBlank;

// Where a case has no answer of its own ({}), the simulator looks the room up. With the letter
// check only the first six letters count: smithsonian and SMITHSON share SMITHS and match, while
// smithers gives SMITHE and does not. The last two rooms are never sent: 10101 is too wide for its
// field, and 1%022 decodes to a 1, the control character STX and a 2, which would disturb the
// frame.
INSTANTIATE_TEST_SUITE_P(
    InnQuest, InnQuestVerifyCases,
    ::testing::Values(
        InnQuestVerifyCase{"FirstSlot", "101", "john", "smith", false, {}, "1", "Found", Slot(1)},
        InnQuestVerifyCase{"Slot2", "103", "", "baker", false, {}, "1", "Found", Slot(2)},
        InnQuestVerifyCase{"Slot3", "103", "", "clark", false, {}, "1", "Found", Slot(3)},
        InnQuestVerifyCase{"Slot4", "103", "", "dunn", false, {}, "1", "Found", Slot(4)},
        InnQuestVerifyCase{"Slot5", "103", "", "evans", false, {}, "1", "Found", Slot(5)},
        InnQuestVerifyCase{"Slot6", "103", "", "fox", false, {}, "1", "Found", Slot(6)},
        InnQuestVerifyCase{"Slot7", "103", "", "grant", false, {}, "1", "Found", Slot(7)},
        InnQuestVerifyCase{"Slot8", "103", "guest", "hill", false, {}, "1", "Found", Slot(8)},
        InnQuestVerifyCase{"WrongName", "101", "", "jones", false, {}, "3", "Not Found", kNoMatch},
        InnQuestVerifyCase{"VacantRoom", "999", "", "smith", false, {}, "3", "Not Found", kNoMatch},
        InnQuestVerifyCase{"TitleBeforeColonDropped", "101", "john", "smith", false,
                           GuestList({"MR:SMITH,JOHN"}), "1", "Found", Slot(1)},
        InnQuestVerifyCase{"NameBeforeEmptyColon", "101", "", "smith", false, GuestList({"SMITH:"}), "1",
                           "Found", Slot(1)},
        InnQuestVerifyCase{"BlanksSeparate", "101", "john", "smith", false, GuestList({kBlank, "JOHN SMITH"}),
                           "1", "Found", Slot(2)},
        // The normalised name starts with a blank; it must not use up one of the six letters.
        InnQuestVerifyCase{"LetterCheckSixLetters", "101", "", "smithson", true, GuestList({"SMITHSON,ANN"}),
                           "1", "Found", Slot(1)},
        InnQuestVerifyCase{"LetterCheckWithTitle", "101", "", "smithsonian", true,
                           GuestList({"DR:SMITHSON,A"}), "1", "Found", Slot(1)},
        InnQuestVerifyCase{"LetterCheckDiffers", "101", "", "smithers", true, GuestList({"SMITHSON,ANN"}),
                           "3", "Not Found", kNoMatch},
        InnQuestVerifyCase{"OtherStatusIsItsText", "101", "", "smith", false,
                           StatusAnswer('/', "ROOM VACANT"), "7", "ROOM VACANT", kNoMatch},
        InnQuestVerifyCase{"StatusWithoutText", "101", "", "smith", false, StatusAnswer('!', ""), "4",
                           "Server Error", kNoMatch},
        InnQuestVerifyCase{
            "RoomWiderThanItsField", "10101", "", "smith", false, {}, "3", "Not Found", kNotSent},
        InnQuestVerifyCase{"RoomWithStx", "1%022", "", "smith", false, {}, "3", "Not Found", kNotSent}),
    VerifyCaseName());

TEST_F(InnQuestGateway, AnswersDeliveredBadlyAreStillEvaluated)
{
    // Answers that arrive one byte at a time take longer, so the usual short time-outs would end
    // the request too early.
    ScopedTimings patient{PatientTimings()};
    struct Case {
        const char* name;
        int segmentSize;
        bool ackWithAnswer;
    };
    for (const Case& c : {Case{"split byte by byte", 1, false}, Case{"ACK in the same chunk", 0, true}}) {
        sim.setSegmentSize(c.segmentSize);
        sim.setKeepAliveWithAnswer(c.ackWithAnswer);
        // Hill is in the eighth slot, so the match needs the answer to be put together to its end.
        EXPECT_EQ(status(verify(kMacA, "103", "", "hill")), "1") << c.name;
        const QByteArray payment = pay(kMacA, "2");
        EXPECT_EQ(description(payment), "Success") << c.name << payment.constData();
    }
}

TEST_F(InnQuestGateway, PostingNamesTheMatchedFieldAndSlot)
{
    ASSERT_EQ(status(verify(kMacA, "103", "", "evans")), "1");
    // The transaction number has a field of four characters, so the number after 9999 must start
    // again at 1.
    engine().transactionLog().Store(9999);
    const QByteArray answer = pay(kMacA, "12.5");
    EXPECT_EQ(status(answer), "1") << answer.constData();
    EXPECT_EQ(description(answer), "Success");
    const QByteArray r = lastRequest();
    // The checks below read fixed positions, which mean something only if the length is right.
    ASSERT_EQ(r.size(), 215);
    EXPECT_TRUE(S::ChecksumHolds(r));
    EXPECT_EQ(S::Field(r, 24, 6), "103   ");
    EXPECT_EQ(S::Field(r, 34, 16), QByteArray("EVANS,GUEST").leftJustified(16));
    // Slot 5 belongs to Evans. The posting names the guest by both the stored name and this digit.
    EXPECT_EQ(S::Field(r, 50, 1), "5");
    EXPECT_EQ(S::Field(r, 69, 4), "1   "); // after 9999 comes 1
    // The hotspot sent 12.5. The amount goes out with two decimals and stands twice, each time
    // padded to ten characters.
    EXPECT_EQ(S::Field(r, 80, 20), "12.50     12.50     ");
    // A number that is already beyond four digits has to start again at 1 as well.
    engine().transactionLog().Store(12345); // left by another interface type
    ASSERT_EQ(status(pay(kMacA, "1")), "1");
    EXPECT_EQ(S::Field(lastRequest(), 69, 4), "1   ");
}

struct InnQuestPostingCase {
    const char* name;
    QByteArray answer;
    QByteArray status, description;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const InnQuestPostingCase& c, std::ostream* os)
{
    *os << c.name;
}

class InnQuestPostingCases : public InnQuestGateway,
                             public ::testing::WithParamInterface<InnQuestPostingCase> {};

TEST_P(InnQuestPostingCases, AnswerDecides)
{
    const InnQuestPostingCase& c = GetParam();
    ASSERT_EQ(status(verify(kMacA, "101", "", "smith")), "1");
    // Queued after the verify, which would otherwise use up the answer meant for the payment.
    sim.queueAnswer(c.answer);
    const QByteArray answer = pay(kMacA, "1");
    EXPECT_EQ(status(answer), c.status) << answer.constData();
    EXPECT_EQ(description(answer), c.description);
    // Refused or booked, the posting must be over, with nothing left pending in the engine.
    EXPECT_EQ(int(engine().pendingKind()), 0);
}

// For a posting only the blank status means booked. The question mark, which brings the guest list
// in answer to a verify, is a refusal here, and a refusal hands its text on to the hotspot with
// status 7.
INSTANTIATE_TEST_SUITE_P(
    InnQuest, InnQuestPostingCases,
    ::testing::Values(InnQuestPostingCase{"Booked", StatusAnswer(' ', "POSTED"), "1", "Success"},
                      InnQuestPostingCase{"QuestionMark", StatusAnswer('?', "NOT ALLOWED"), "7",
                                          "NOT ALLOWED"},
                      InnQuestPostingCase{"Slash", StatusAnswer('/', "NO SUCH GUEST"), "7", "NO SUCH GUEST"},
                      InnQuestPostingCase{"Exclamation", StatusAnswer('!', "LIMIT"), "7", "LIMIT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InnQuestGateway, SilentPmsTimesOutAndTheLinkIsRenewed)
{
    sim.setMode(TSimMode::Silent);
    // Counted while the link is up; exactly one more connection shows that the engine dropped the
    // silent link and opened a new one.
    const int before = sim.connectionCount();
    const QByteArray answer = verify(kMacA, "101", "", "smith");
    EXPECT_EQ(status(answer), "6") << answer.constData();
    EXPECT_EQ(description(answer), "Timeout");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.connectionCount() == before + 1; }, 5000));
    // The simulator must answer again before the last verify, or that one would time out too.
    sim.setMode(TSimMode::Normal);
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(status(verify(kMacA, "101", "", "smith")), "1");
}

TEST_F(InnQuestGateway, LinkDownRefusesAtTheEndpointAndThePostingAtOnce)
{
    // Gives the client a matched guest first, so that the link alone can be the reason why the
    // charge fails.
    ASSERT_EQ(status(verify(kMacA, "101", "", "smith")), "1");
    // Set before the connections are cut; otherwise the gateway would reconnect at once and the
    // link would be up again.
    sim.setMode(TSimMode::DropOnConnect);
    sim.dropConnections();
    ASSERT_TRUE(waitDisconnected());
    EXPECT_EQ(verify(kMacA, "101", "", "smith"), kNotConnected);
    QList<QByteArray> texts;
    QObject::connect(&engine(), &TPmsEngine::paymentFinished, &sim,
                     [&texts](const TPaymentOutcome& o) { texts << o.resultText; });
    const qint32 before = engine().FSequence();
    // Calls the engine directly, since the endpoint refuses requests while the link is down and
    // the charge would not get this far.
    engine().PostCharge(kMacA, "Internet", AmountOf("1"));
    // Checked without running the event loop, so the refusal must have been signalled inside
    // PostCharge and not after a time-out.
    EXPECT_EQ(texts, QList<QByteArray>{"Server Disconnected"});
    EXPECT_EQ(int(engine().pendingKind()), 0);
    // A charge that was never sent must not use up a sequence number.
    EXPECT_EQ(engine().FSequence(), before);
}

} // namespace
