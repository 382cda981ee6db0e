// Opera XML-POS end to end: hotspot requests over HTTP to the gateway's endpoint, through the engine and
// the Opera driver over a real TCP link to the Opera simulator, and the answers back to the hotspot.
#include "base/clock.h"
#include "drivers/operaxmlpos/operaxmlposmodule.h"
#include "drivers/protel/protelmodule.h"
#include "engine/pmslink.h"
#include "engine/transactionlog.h"
#include "sim/operasimulator.h"
#include "support/linkgatewayfixture.h"
#include "support/verifycasesuite.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <functional>
#include <ostream>

namespace {

class OperaGateway : public SimGatewayFixture<TOperaSimulator> {
protected:
    // Smithsonian serves the letter check against shorter names. The 0xFC bytes are the
    // single-byte code for u with diaeresis, not UTF-8, so these names show whether the gateway
    // converts between the two.
    QList<TSimGuest> ExtraGuests() const override
    {
        return {ExtraGuest("103", "R1004", "Ada", "Smithsonian"),
                ExtraGuest("105", "R1005", "J\xfcrgen", "M\xfcller")}; // the PMS writes its code page
    }

    void ConfigureForSim() override
    {
        // The four texts return in the messages: "GW1" as WorkstationId, "2" as RevenueCenter, "3"
        // as WaiterId and "4" as PaymentMethod.
        ConfigureOperaXmlPos(engine(), "127.0.0.1", QByteArray::number(sim.port()), "GW1", "2", "3", "4",
                             true);
        app->state().InterfaceCode = InterfaceCodes::OperaXmlPos;
    }

    // Returns copies in order of arrival, so a test may keep the list while further messages come
    // in.
    QList<TOperaSimMessage> messagesNamed(const QByteArray& name) const
    {
        QList<TOperaSimMessage> found;
        for (const TOperaSimMessage& m : sim.messages())
            if (m.name == name)
                found.append(m);
        return found;
    }
    // Without such a message it returns an empty one, so the attribute comparisons fail instead of
    // last() being called on an empty list.
    TOperaSimMessage lastMessage(const QByteArray& name) const
    {
        const QList<TOperaSimMessage> all = messagesNamed(name);
        return all.isEmpty() ? TOperaSimMessage{} : all.last();
    }

    QByteArray verifySmith(const QByteArray& mac = kMacA) { return verify(mac, "101", "john", "smith"); }
};

// Opera XML-POS compares names only.
TEST_F(OperaGateway, ABirthDateOrReservationNumberAloneNamesNobody)
{
    expectUnnamedVerifiesNotFound(false);
}

// ---------------------------------------------------------------- link

TEST_F(OperaGateway, ConnectSendsTheLinkDescriptionOnce)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messagesNamed("LinkDescription").isEmpty(); }, 5000));
    // Three more intervals give a repeated description time to appear before the count is taken.
    QTest::qWait(kOperaLinkMs * 3);
    const QList<TOperaSimMessage> descriptions = messagesNamed("LinkDescription");
    ASSERT_EQ(descriptions.size(), 1);
    const TOperaSimMessage& d = descriptions.first();
    ASSERT_EQ(d.attributes.size(), 3);
    EXPECT_EQ(d.attributes[0].first, "Date");
    EXPECT_EQ(d.attributes[0].second.size(), 6);
    EXPECT_EQ(d.attributes[1].first, "Time");
    EXPECT_EQ(d.attributes[1].second.size(), 6);
    EXPECT_EQ(d.attribute("VerNum"), "1.0");
    // The raw bytes pin what the parsed attributes cannot show: STX and ETX, the spacing and the
    // attribute order.
    EXPECT_TRUE(sim.received().startsWith("\x02<LinkDescription Date=\""));
    EXPECT_TRUE(sim.received().endsWith(" VerNum=\"1.0\" />\x03"));
    EXPECT_TRUE(logHas("Please wait...."));
    // One try for one connect: the retry stopped after the description went out.
    EXPECT_EQ(logCount("try...."), 1);
    EXPECT_TRUE(logHas("<LinkDescription Date="));
}

TEST_F(OperaGateway, LinkDescriptionGoesOutTheIntervalAfterConnect)
{
    // Lets the fixture's own first connect finish, so its description cannot be mistaken for the
    // one timed here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messagesNamed("LinkDescription").isEmpty(); }, 5000));
    engine().DisconnectPms();
    ASSERT_TRUE(waitDisconnected());
    sim.clearRecord();
    // A fixed clock makes the message predictable: 7 March 2024, 09:05:04 gives Date "240307" and
    // Time "090504", with leading zeros kept.
    TClock::setForTests([] { return QDateTime(QDate(2024, 3, 7), QTime(9, 5, 4)); });
    QElapsedTimer sinceConnect;
    // The timer starts at the connected signal, not at the call, so connecting does not count
    // towards the interval.
    QObject::connect(&engine(), &TPmsEngine::onConnState, &sim, [&sinceConnect](TConnEnumState s) {
        if (s == TConnEnumState::connected)
            sinceConnect.start();
    });
    connectToSim();
    // The outcome is stored and not asserted here, because a failing ASSERT leaves the test at
    // once and the fixed clock would stay in place for the tests after it.
    const bool sent = QTest::qWaitFor([&] { return !sim.requests().isEmpty(); }, 5000);
    const qint64 elapsed = sinceConnect.elapsed();
    TClock::setForTests({});
    ASSERT_TRUE(sent);
    // Ten milliseconds of slack for a timer that fires slightly early.
    EXPECT_GE(elapsed, kOperaLinkMs - 10); // not at once: after the interval
    EXPECT_EQ(sim.requests(), QList<QByteArray>{"\x02<LinkDescription Date=\"240307\" Time=\"090504\" "
                                                "VerNum=\"1.0\" />\x03"});
    EXPECT_TRUE(logHas("<LinkDescription Date=\"240307\" Time=\"090504\" VerNum=\"1.0\" />"));
}

TEST_F(OperaGateway, LinkDescriptionIsTriedUntilTheLinkStaysUp)
{
    engine().DisconnectPms();
    ASSERT_TRUE(waitDisconnected());
    sim.clearRecord();
    // Set before connecting, so that the link drops from the first attempt on.
    sim.setMode(TSimMode::DropOnConnect);
    // The log still holds the tries of the fixture's first connect, so progress is measured from
    // this count.
    const int triesBefore = logCount("try....");
    connectToSim(); // up for a moment, then dropped again and again
    // Three more tries show that the attempt is repeated and not made once per configuration.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logCount("try....") >= triesBefore + 3; }, 5000));
    sim.setMode(TSimMode::Normal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messagesNamed("LinkDescription").isEmpty(); }, 5000));
    QTest::qWait(kOperaLinkMs * 3);
    // The failed tries leave nothing behind: once the link holds, one description goes out and not
    // one per try.
    EXPECT_EQ(messagesNamed("LinkDescription").size(), 1);
}

TEST_F(OperaGateway, AnotherInterfaceTypeGetsNoLinkDescription)
{
    engine().DisconnectPms();
    ASSERT_TRUE(waitDisconnected());
    sim.setMode(TSimMode::DropOnConnect);
    const int triesBefore = logCount("try....");
    connectToSim();
    // Makes sure the retry is really running before the interface type changes; otherwise the
    // silence checked below would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logCount("try....") > triesBefore; }, 5000));

    TOperaSimulator other; // stands in for the PMS of the next interface type
    ASSERT_TRUE(other.listen());
    // The driver is replaced while Opera's retry is still active. The new PMS has its own port, so
    // whatever arrives there came after the change.
    ConfigureProtel(engine(), "127.0.0.1", QByteArray::number(other.port()), 1, 2, 1, 1, true);
    app->state().InterfaceCode = InterfaceCodes::Protel;
    ASSERT_TRUE(waitConnected());
    const int triesAfterSwitch = logCount("try....");
    QTest::qWait(kOperaLinkMs * 4);
    EXPECT_TRUE(other.requests().isEmpty());
    // A try already due at the change may still be logged; a second one would mean the retry went
    // on.
    EXPECT_LE(logCount("try...."), triesAfterSwitch + 1);
}

TEST_F(OperaGateway, ALostLinkIsRetriedUntilDisconnect)
{
    const int before = sim.connectionCount();
    sim.dropConnections();
    // Exactly one more connection: the engine reconnected by itself and did not open several.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.connectionCount() == before + 1; }, 5000));
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(status(verifySmith()), "1");

    engine().DisconnectPms();
    ASSERT_TRUE(waitDisconnected());
    // Six reconnect intervals, long enough for a retry that was not cancelled to show up as
    // another connection.
    QTest::qWait(kReconnectMs * 6);
    EXPECT_EQ(sim.connectionCount(), before + 1);
    // The wish for a link is withdrawn too, which separates a deliberate disconnect from a lost
    // link.
    EXPECT_FALSE(engine().link().LinkWanted());
}

// The posting frame counts before the driver looks at the link.
TEST_F(OperaGateway, RequestsWhileTheLinkIsDown)
{
    expectRequestsRefusedWhileTheLinkIsDown(1);
    // Reported at once and over: the next guest is not refused as busy.
    EXPECT_EQ(description(verify(kMacB, "102", "", "brown")), "Not Connected");
}

// ---------------------------------------------------------------- verify

TEST_F(OperaGateway, FoundGuestFillsTheAnswerAndTheCache)
{
    // An inquiry draws a sequence number as well, so the value is read before the verify and
    // compared with plus one.
    const qint32 sequence = engine().FSequence();
    const QByteArray answer = verify(kMacA, "102", "peter", "brown");
    EXPECT_EQ(status(answer), "1") << answer.constData();
    EXPECT_EQ(description(answer), "Found");
    // Both items carry references; the last one seen wins.
    EXPECT_EQ(element(answer, "Reference1"), "R1003-1");
    EXPECT_EQ(element(answer, "Reference2"), "R1003-2");
    EXPECT_EQ(element(answer, "defref1"), "R1003-D");

    const TOperaSimMessage inquiry = lastMessage("PostInquiry");
    EXPECT_EQ(inquiry.attribute("InquiryInformation"), "102");
    EXPECT_EQ(inquiry.attribute("SequenceNumber"), QByteArray::number(sequence + 1));
    EXPECT_EQ(inquiry.attribute("WorkstationId"), "GW1");
    EXPECT_EQ(inquiry.attribute("PaymentMethod"), "4");
    EXPECT_EQ(engine().FSequence(), sequence + 1);

    // The second item of the room carries the guest's names.
    const TTempDBEntry* e = engine().cache().find(kMacA);
    ASSERT_NE(e, nullptr);
    // The item's position in the answered list, counted from 1. The posting returns it as
    // MatchfromPostList.
    EXPECT_EQ(e->OperaItem, "2");
    EXPECT_EQ(e->OperaReservationId, "R1003");
    EXPECT_EQ(e->OperaProfileId, "P503");
    EXPECT_EQ(e->OperaHotelId, "H2");
    EXPECT_EQ(e->LastName, "Brown"); // the PMS spelling, which the posting carries
}

// References belong to the list that carried them: a verify the PMS refuses answers none, not those of
// the guest verified before.
TEST_F(OperaGateway, ARefusedVerifyCarriesNoReferencesOfTheGuestBefore)
{
    ASSERT_EQ(element(verify(kMacA, "102", "peter", "brown"), "Reference1"), "R1003-1");
    // A PostAnswer in place of a list refuses an inquiry, whatever its status says, even "OK".
    sim.queueAnswer("\x02<PostAnswer AnswerStatus=\"OK\" />\x03");
    const QByteArray refused = verify(kMacB, "101", "", "smith");
    EXPECT_EQ(description(refused), "Not Found");
    for (const char* reference : {"Reference1", "Reference2", "defref1"})
        EXPECT_EQ(element(refused, reference), "") << reference;
}

TEST_F(OperaGateway, PmsNamesAndIdsAreKeptInTheCodePage)
{
    TGuestSearchResult result;
    QByteArray text;
    // The outcome is taken from the signal because the hotspot's answer does not show the guest's
    // names as the engine holds them.
    QObject::connect(&engine(), &TPmsEngine::verifyFinished, &sim, [&](const TVerifyOutcome& o) {
        result = o.result;
        text = o.pmsText;
    });
    // The hotspot sends UTF-8, with C3 BC for the letter that the PMS writes as FC. The verify
    // succeeds only if both are brought to the same form before the comparison.
    ASSERT_EQ(status(verify(kMacA, "105", "j%C3%BCrgen", "m%C3%BCller")), "1");
    ASSERT_EQ(result.Guests.size(), 1);
    EXPECT_EQ(result.Guests[0].FirstName, "J\xfcrgen");
    EXPECT_EQ(result.Guests[0].Surname, "M\xfcller");
    EXPECT_TRUE(text.contains("M\xc3\xbcller")); // the answer as read, in UTF-8
    // The cache keeps the PMS's single byte, so the posting can return the name unchanged.
    EXPECT_EQ(engine().cache().find(kMacA)->LastName, "M\xfcller");
    ASSERT_EQ(status(pay(kMacA, "1")), "1");
    EXPECT_EQ(lastMessage("PostRequest").attribute("LastName"), "M\xfcller"); // as the PMS wrote it
}

TEST_F(OperaGateway, AnEarlierGuestOfTheRoomDoesNotAnswerForTheNextOne)
{
    ASSERT_EQ(status(verify(kMacA, "102", "", "brown")), "1");
    // Room 102 has a Brown but no Smith, so a match could come only from what the first device
    // left behind.
    const QByteArray answer = verify(kMacB, "102", "", "smith");
    EXPECT_EQ(status(answer), "3") << answer.constData();
    // The second verify answered "Not Found" and must not have cleared or replaced the first
    // device's reservation.
    const TTempDBEntry* a = engine().cache().find(kMacA);
    EXPECT_EQ(a->OperaItem, "2");
    EXPECT_EQ(a->OperaReservationId, "R1003");
}

// number, guestFirst and guestLast describe the result carried by the engine's signal. They are
// filled after a failed verify too, from the item the driver settled on.
struct OperaResultCase {
    const char* name;
    QByteArray room, last;
    QByteArray answer; // raw answer of the PMS; empty: the simulator's own
    QByteArray number, guestFirst, guestLast;
    bool success;
};
// Lets GoogleTest print the row's name instead of the struct's bytes.
void PrintTo(const OperaResultCase& c, std::ostream* os)
{
    *os << c.name;
}

class OperaResultCases : public OperaGateway, public ::testing::WithParamInterface<OperaResultCase> {};

TEST_P(OperaResultCases, ResultCarriesTheChosenItem)
{
    const OperaResultCase& c = GetParam();
    if (!c.answer.isEmpty())
        sim.queueAnswer(c.answer);
    QList<TGuestSearchResult> results;
    QList<bool> successes;
    QObject::connect(&engine(), &TPmsEngine::verifyFinished, &sim, [&](const TVerifyOutcome& o) {
        results << o.result;
        successes << o.success;
    });
    verify(kMacA, c.room, "", c.last);
    ASSERT_EQ(results.size(), 1);
    const TGuestSearchResult& r = results.first();
    EXPECT_EQ(successes.first(), c.success);
    EXPECT_EQ(r.Number, c.number);
    // One guest is reported even when no name matched, so a filled list does not mean success; the
    // success flag does.
    ASSERT_EQ(r.Guests.size(), 1);
    EXPECT_EQ(r.Guests[0].GuestNumber, 0);
    EXPECT_EQ(r.Guests[0].Title, "");
    EXPECT_EQ(r.Guests[0].FirstName, c.guestFirst);
    EXPECT_EQ(r.Guests[0].Surname, c.guestLast);
}

// How the reported item is chosen: the matching one; else the last item of the asked room (Brown
// for "nobody" in 102); else the first item of the list. A first item without RoomNumber ends the
// search, although the second one would match. The number is cut to ten characters, so
// "12345678901234" is reported as "1234567890", and the verify fails because that is not room 101.
INSTANTIATE_TEST_SUITE_P(
    Opera, OperaResultCases,
    ::testing::Values(
        OperaResultCase{"MatchedItem", "102", "brown", {}, "102", "Peter", "Brown", true},
        OperaResultCase{
            "LastItemOfTheRoomWhenNoNameMatched", "102", "nobody", {}, "102", "Peter", "Brown", false},
        OperaResultCase{
            "FirstItemWhenNoItemHasTheRoom", "101", "smith",
            "\x02<PostList><PostListItem RoomNumber=\"555\" FirstName=\"A\" LastName=\"B\" />"
            "<PostListItem RoomNumber=\"556\" FirstName=\"C\" LastName=\"Smith\" /></PostList>\x03",
            "555", "A", "B", false},
        OperaResultCase{
            "FirstItemWithoutRoomNumberDecides", "101", "smith",
            "\x02<PostList><PostListItem FirstName=\"X\" LastName=\"Y\" />"
            "<PostListItem RoomNumber=\"101\" FirstName=\"J\" LastName=\"Smith\" /></PostList>\x03",
            "", "X", "Y", false},
        OperaResultCase{"NumberCutToTenCharacters", "101", "smith",
                        "\x02<PostList><PostListItem RoomNumber=\"12345678901234\" LastName=\"Smith\" />"
                        "</PostList>\x03",
                        "1234567890", "", "Smith", false}),
    [](const auto& info) { return std::string(info.param.name); });

using OperaVerifyCase = VerifyCase<NothingMoreExpected>;
using OperaVerifyCases = VerifyCaseSuite<OperaGateway>;

TEST_P(OperaVerifyCases, AnswersTheHotspot)
{
    runVerifyCase();
}

// Columns as in the shared suite: row name, room, first name, last name, letter check, raw answer
// (empty: the simulator's own), status, description. With the letter check on, "smithson" passes
// for Smithsonian and the shorter "smith" does not. Element and attribute names are matched
// without regard to case, and unknown attributes are skipped. An item counts only if it names the
// asked room.
INSTANTIATE_TEST_SUITE_P(
    Opera, OperaVerifyCases,
    ::testing::Values(
        OperaVerifyCase{"FullName", "101", "john", "smith", false, {}, "1", "Found"},
        OperaVerifyCase{"NamesInOtherOrder", "101", "smith", "john", false, {}, "1", "Found"},
        OperaVerifyCase{"LastNameOnly", "101", "", "smith", false, {}, "1", "Found"},
        OperaVerifyCase{"SecondGuestOfTheRoom", "102", "", "brown", false, {}, "1", "Found"},
        OperaVerifyCase{"WrongName", "101", "", "jones", false, {}, "3", "Not Found"},
        OperaVerifyCase{"LetterCheckSmithsonSmithsonian", "103", "", "smithson", true, {}, "1", "Found"},
        OperaVerifyCase{"LetterCheckSmithSmithsonian", "103", "", "smith", true, {}, "3", "Not Found"},
        OperaVerifyCase{"RoomWithoutGuestsIsRefused", "999", "", "smith", false, {}, "3", "Not Found"},
        OperaVerifyCase{"AttributeNamesInOtherCase", "101", "", "smith", false,
                        "\x02<postlist><POSTLISTITEM ROOMNUMBER=\"101\" lastname=\"Smith\" firstname=\"J\" "
                        "Unknown=\"x\"/></postlist>\x03",
                        "1", "Found"},
        OperaVerifyCase{"FirstItemWithoutRoomNumber", "101", "", "smith", false,
                        "\x02<PostList><PostListItem LastName=\"Smith\" /></PostList>\x03", "3", "Not Found"},
        OperaVerifyCase{"ItemsOfAnotherRoom", "101", "", "smith", false,
                        "\x02<PostList><PostListItem RoomNumber=\"555\" LastName=\"Smith\" /></PostList>\x03",
                        "3", "Not Found"},
        // A list without guests can only mean nobody of that name stays here: answered at once.
        OperaVerifyCase{"EmptyPostListIsNotFound", "101", "", "smith", false, "\x02<PostList></PostList>\x03",
                        "3", "Not Found"},
        OperaVerifyCase{"RefusalWithAnyStatus", "101", "", "smith", false,
                        "\x02<PostAnswer AnswerStatus=\"OK\" />\x03", "3", "Not Found"}),
    VerifyCaseName());

TEST_F(OperaGateway, ValuesTheGuestTypedCannotAddAttributes)
{
    // The room decodes to 1" Evil="x. Written unescaped, its quote would end the attribute and
    // start a new one.
    const QByteArray answer = verify(kMacA, "1%22%20Evil%3D%22x", "", "smith");
    EXPECT_EQ(status(answer), "3");
    const TOperaSimMessage inquiry = lastMessage("PostInquiry");
    // The whole text comes back as one value, in upper case, so the quotes were escaped on the way
    // out.
    EXPECT_EQ(inquiry.attribute("InquiryInformation"), "1\" EVIL=\"X");
    // An inquiry has ten attributes; an eleventh would be the injected one.
    EXPECT_EQ(inquiry.attributes.size(), 10);
}

// ---------------------------------------------------------------- postings

struct OperaPostingCase {
    QByteArray code, status, description;
};
// Prints the code, which is also the row's test name.
void PrintTo(const OperaPostingCase& c, std::ostream* os)
{
    *os << c.code.constData();
}

class OperaPostingCases : public OperaGateway, public ::testing::WithParamInterface<OperaPostingCase> {};

TEST_P(OperaPostingCases, AnswerStatusDecides)
{
    const OperaPostingCase& c = GetParam();
    // The check number comes with the verify and is kept for the device; the posting below has to
    // carry it although the payment does not mention it.
    ASSERT_EQ(status(verify(kMacA, "102", "peter", "brown", "&chknumber=77")), "1");
    // Set after the verify; it applies to the simulator's answers to postings.
    sim.setPostingStatus(c.code);
    const qint32 sequence = engine().FSequence();
    // Below one unit the amount keeps a leading zero: "0.5" is sent as "050", in hundredths and
    // without a decimal point.
    const QByteArray answer = pay(kMacA, "0.5");
    EXPECT_EQ(status(answer), c.status) << answer.constData();
    EXPECT_EQ(description(answer), c.description);
    EXPECT_EQ(int(engine().pendingKind()), 0);

    const TOperaSimMessage p = lastMessage("PostRequest");
    // The request is checked for the refused codes too, since its content must not depend on the
    // answer that follows.
    ASSERT_EQ(p.attributes.size(), 37);
    EXPECT_EQ(p.attribute("TotalAmount"), "050");
    EXPECT_EQ(p.attribute("Subtotal1"), "050");
    EXPECT_EQ(p.attribute("SequenceNumber"), QByteArray::number(sequence + 1));
    EXPECT_EQ(p.attribute("RoomNumber"), "102");
    EXPECT_EQ(p.attribute("InquiryInformation"), "102");
    EXPECT_EQ(p.attribute("MatchfromPostList"), "2");
    EXPECT_EQ(p.attribute("ReservationId"), "R1003");
    EXPECT_EQ(p.attribute("ProfileId"), "P503");
    EXPECT_EQ(p.attribute("HotelId"), "H2");
    EXPECT_EQ(p.attribute("LastName"), "Brown");
    EXPECT_EQ(p.attribute("CheckNumber"), "77");
    EXPECT_EQ(p.attribute("WaiterId"), "3");
    EXPECT_EQ(p.attribute("RevenueCenter"), "2");
    // The number is used up whether the PMS books or refuses, because the request was sent.
    EXPECT_EQ(engine().FSequence(), sequence + 1);
}

// "OK" alone books. Known codes map to fixed texts with status 7, and "XX" stands for a code the
// driver has no text for. Texts are compared exactly, so "Unknow error" must match the driver's
// spelling. Codes double as test names and therefore have to be unique.
INSTANTIATE_TEST_SUITE_P(
    Opera, OperaPostingCases,
    ::testing::Values(
        OperaPostingCase{"OK", "1", "Success"},
        OperaPostingCase{"CO", "7", "Posting denied because overwriting the CreditLimit is not allowed"},
        OperaPostingCase{"DM", "7", "Sum of Subtotals does not match TotalAmount"},
        OperaPostingCase{"FX", "7",
                         "Posting denied because the guest is not allowed to use posting features"},
        OperaPostingCase{"IA", "7", "Invalid Account information"},
        OperaPostingCase{"NA", "7", "Posting Denied - Night-Audit procedure is currently running"},
        OperaPostingCase{"NP", "7", "Posting denied because NoPost is set"},
        OperaPostingCase{"UR", "7", "Unprocessable request (generic error)"},
        OperaPostingCase{"XX", "7", "Unknow error"}),
    [](const auto& info) { return std::string(info.param.code.constData()); });

TEST_F(OperaGateway, PostingStatusIsReadFromAnAnswerThatIsNotWellFormed)
{
    ASSERT_EQ(status(verifySmith()), "1");
    // A bare & is not allowed in XML, so a strict parser reports an error at this answer. The
    // status has to be found all the same, or a booked posting would be reported as failed.
    sim.queueAnswer("\x02<PostAnswer AnswerStatus=\"OK\" ResponseText=\"Posted to Smith & Co\" />\x03");
    const QByteArray answer = pay(kMacA, "2");
    EXPECT_EQ(status(answer), "1") << answer.constData();
    EXPECT_EQ(description(answer), "Success");
}

TEST_F(OperaGateway, DetailLogTracesTheInquiryAndTheAnswersButNotThePosting)
{
    ASSERT_EQ(status(verifySmith()), "1");
    ASSERT_EQ(status(pay(kMacA, "1")), "1");
    // Checked before the detail log is switched on; afterwards the log would contain these lines
    // and the check would mean nothing.
    EXPECT_FALSE(logHas("<PostInquiry"));
    EXPECT_FALSE(logHas("<PostAnswer"));

    app->log().setLogEnabled(true);
    ASSERT_EQ(status(verifySmith(kMacB)), "1");
    EXPECT_TRUE(logHas("<PostInquiry InquiryInformation=\"101\" MaximumReturnedMatches=\"16\""));
    ASSERT_EQ(status(pay(kMacB, "1")), "1");
    EXPECT_TRUE(logHas("<PostAnswer"));
    // The whole log is searched, so this covers the posting made before the switch as well as the
    // one after it.
    EXPECT_FALSE(logHas("<PostRequest"));
}

// ---------------------------------------------------------------- misbehaving PMS

TEST_F(OperaGateway, SilentPmsTimesOutAndTheNextRequestIsServed)
{
    sim.setMode(TSimMode::Silent);
    const QByteArray answer = verifySmith();
    EXPECT_EQ(status(answer), "6");
    EXPECT_EQ(description(answer), "Timeout");
    // The time-out has to free the engine, or the next device would be refused while a dead
    // request is pending.
    EXPECT_EQ(int(engine().pendingKind()), 0);
    sim.setMode(TSimMode::Normal);
    EXPECT_EQ(status(verifySmith(kMacB)), "1");
    EXPECT_EQ(status(pay(kMacB, "2")), "1");
}

TEST_F(OperaGateway, AKeepAliveAloneLeavesTheTimeoutRunning)
{
    sim.setMode(TSimMode::Silent);
    // Answers each request with a keep-alive and nothing else, so data arrives on the link but no
    // answer does.
    QObject::connect(&sim, &TTcpSimulator::requestReceived, &sim, [this] { sim.sendKeepAlive(); });
    EXPECT_EQ(status(verifySmith()), "6");
    EXPECT_EQ(int(engine().pendingKind()), 0); // the keep-alive did not stop the engine's time-out
    // Removes the lambda again; otherwise the requests below would still trigger extra
    // keep-alives.
    QObject::disconnect(&sim, &TTcpSimulator::requestReceived, &sim, nullptr);
    sim.setMode(TSimMode::Normal);
    EXPECT_EQ(status(verifySmith(kMacB)), "1");
}

TEST_F(OperaGateway, AKeepAliveInTheSameChunkAsTheAnswerIsSetAside)
{
    app->log().setLogEnabled(true);
    sim.setKeepAliveWithAnswer(true);
    EXPECT_EQ(status(verifySmith()), "1");
    EXPECT_EQ(status(pay(kMacA, "3")), "1");
    // The keep-alive is logged, which shows that it was recognised and taken out and not just
    // swallowed with the answer.
    EXPECT_TRUE(logHas("Communication is ready"));
}

TEST_F(OperaGateway, AnswersSplitByteByByte)
{
    // An answer in single bytes takes long to arrive, so the time-outs have to leave room for it.
    ScopedTimings patient{PatientTimings()};
    int arrivals = 0;
    // Counts arrivals at the link, to prove that the network stack did not merge the segments back
    // into one chunk.
    QObject::connect(&engine().link(), &TPmsLink::dataArrived, &sim, [&arrivals] { ++arrivals; });
    sim.setSegmentSize(1);
    EXPECT_EQ(status(verify(kMacA, "102", "peter", "brown")), "1");
    EXPECT_GT(arrivals, 20); // the answer really came in pieces
    // A refusal is used here because its status has to be read correctly from the pieces; the
    // default "OK" would prove less.
    sim.setPostingStatus("NA");
    const QByteArray answer = pay(kMacA, "12.5");
    EXPECT_EQ(description(answer), "Posting Denied - Night-Audit procedure is currently running");
    EXPECT_EQ(lastMessage("PostRequest").attribute("TotalAmount"), "1250");
}

// A PMS that floods the link with keep-alives (840 KB of them in one burst) before it answers: the
// keep-alives go at once, the verify is answered and the gateway answers its health route meanwhile.
TEST_F(OperaGateway, AKeepAliveBurstLeavesTheVerifyAndTheHealthRouteAnswered)
{
    // Waits until the description is out, so the traffic that follows comes from this test's own
    // requests.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messagesNamed("LinkDescription").isEmpty(); }, 5000));
    QByteArray burst;
    // Each frame is 12 characters plus STX and ETX, so 60000 of them make 840000 bytes.
    for (int i = 0; i < 60000; ++i)
        burst += TOperaSimulator::Frame("<LinkAlive/>");
    sim.queueAnswer(burst);
    // Created before the request starts, so the signal cannot be missed.
    QSignalSpy burstSent(&sim, &TTcpSimulator::answerSent);
    // Started without waiting, because the health route has to be asked while this request is
    // still open.
    QNetworkReply* verifying =
        startHotspotGet("/verify?ip=10.0.0.5&mac=" + kMacA + "&room=101&firstname=john&lastname=smith");
    ASSERT_TRUE(burstSent.wait(5000));
    const QByteArray health = hotspotGet("/health");
    // The list is sent by hand with the sequence number of the inquiry just received; a list with
    // another number would be ignored.
    sim.sendToAll(sim.PostListFor("101", lastMessage("PostInquiry").attribute("SequenceNumber")));
    const QByteArray answer = answerOf(verifying);
    EXPECT_EQ(status(answer), "1") << answer.constData();
    EXPECT_EQ(description(answer), "Found");
    // Proves that the health answer was given during the verify and not after it.
    EXPECT_TRUE(health.contains("\"requestPending\":true")) << health.constData();
    // Nothing of the burst or of the answer is left waiting to be read, so the next request starts
    // with an empty buffer.
    EXPECT_TRUE(engine().Answer().isEmpty());
}

// ---------------------------------------------------------------- answers to other requests

QByteArray PostingAnswer(const QByteArray& sequence, const QByteArray& room, const QByteArray& code)
{
    // Names both the sequence number and the room, the two values by which the driver decides
    // whose answer it is.
    return TOperaSimulator::Frame(TOperaSimulator::Element(
        "PostAnswer", {{"RoomNumber", room}, {"AnswerStatus", code}, {"SequenceNumber", sequence}}));
}

QByteArray Refusal(const QByteArray& sequence, const QByteArray& room)
{
    // A refusal of an inquiry repeats the room as InquiryInformation, not as RoomNumber.
    return TOperaSimulator::Frame(TOperaSimulator::Element(
        "PostAnswer", {{"InquiryInformation", room}, {"AnswerStatus", "NG"}, {"SequenceNumber", sequence}}));
}

// Has to differ from the next number the engine will draw, or the foreign answers would count as
// the request's own.
const QByteArray kOtherSequence = "7777";

struct OperaOtherRequestCase {
    const char* name;
    bool payment;
    // The chunks the PMS sends, apart, for the request that carries this sequence number (room 101).
    std::function<QList<QByteArray>(const TOperaSimulator& sim, const QByteArray& sequence)> chunks;
    QByteArray status, description;
    // Also the expectation for the log line; it is false when nothing is ignored before the
    // request is finished.
    bool ignoredFirst; // the answer to another request comes before the request's own
};
void PrintTo(const OperaOtherRequestCase& c, std::ostream* os)
{
    *os << c.name;
}

class OperaOtherRequestCases : public OperaGateway,
                               public ::testing::WithParamInterface<OperaOtherRequestCase> {};

TEST_P(OperaOtherRequestCases, AnAnswerThatNamesAnotherRequestIsNotItsAnswer)
{
    const OperaOtherRequestCase& c = GetParam();
    // The answers are arranged for the next request, which has to be the verify or the payment and
    // not the description.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messagesNamed("LinkDescription").isEmpty(); }, 5000));
    if (c.payment) {
        ASSERT_EQ(status(verifySmith()), "1");
    }
    // Read after the optional verify, which draws a number itself; the request under test gets the
    // next one.
    const QByteArray sequence = QByteArray::number(engine().FSequence() + 1);
    // Arranged before the request is made, since the simulator answers as soon as it arrives.
    answerNextWith(sim, c.chunks(sim, sequence));
    // Guards against a foreign "OK" that raises a success signal although the hotspot is told
    // something else.
    const std::shared_ptr<int> successes = countSuccesses();
    const QByteArray answer = c.payment ? pay(kMacA, "2") : verifySmith();
    EXPECT_EQ(status(answer), c.status) << answer.constData();
    EXPECT_EQ(description(answer), c.description);
    EXPECT_EQ(*successes, c.status == "1" ? 1 : 0);
    EXPECT_EQ(logHas("Opera answer ignored"), c.ignoredFirst);
    EXPECT_EQ(int(engine().pendingKind()), 0);
}

// Also used by the late-answer test below; it must equal the driver's text for "NA".
const char* const kNightAudit = "Posting Denied - Night-Audit procedure is currently running";

INSTANTIATE_TEST_SUITE_P(
    Opera, OperaOtherRequestCases,
    ::testing::Values(
        OperaOtherRequestCase{"ListOfAnotherSequenceThenItsOwn", false,
                              [](const TOperaSimulator& sim, const QByteArray& sequence) {
                                  // Room 102 with another number comes first. Taken as the answer,
                                  // it would give "Not Found", so "Found" proves the second list
                                  // was used.
                                  return QList<QByteArray>{sim.PostListFor("102", kOtherSequence),
                                                           sim.PostListFor("101", sequence)};
                              },
                              "1", "Found", true},
        OperaOtherRequestCase{"BothListsInOneChunk", false,
                              [](const TOperaSimulator& sim, const QByteArray& sequence) {
                                  // Both frames arrive in one read, so ignoring the first must not
                                  // throw away the rest of the buffer.
                                  return QList<QByteArray>{sim.PostListFor("102", kOtherSequence) +
                                                           sim.PostListFor("101", sequence)};
                              },
                              "1", "Found", true},
        OperaOtherRequestCase{
            "RefusalOfAnotherSequenceThenItsList", false,
            [](const TOperaSimulator& sim, const QByteArray& sequence) {
                // The refusal even names the right room; the sequence number alone marks it as
                // foreign.
                return QList<QByteArray>{Refusal(kOtherSequence, "101"), sim.PostListFor("101", sequence)};
            },
            "1", "Found", true},
        OperaOtherRequestCase{"OnlyAListOfAnotherSequence", false,
                              [](const TOperaSimulator& sim, const QByteArray&) {
                                  // Room and guest would match, yet the number does not. Ignoring
                                  // the list leaves the request waiting until it times out.
                                  return QList<QByteArray>{sim.PostListFor("101", kOtherSequence)};
                              },
                              "6", "Timeout", true},
        OperaOtherRequestCase{"PostingOfAnotherSequenceThenItsOwn", true,
                              [](const TOperaSimulator&, const QByteArray& sequence) {
                                  // The foreign answer says "OK" and its own "NA", so a mix-up
                                  // would report a refused payment as booked.
                                  return QList<QByteArray>{PostingAnswer(kOtherSequence, "101", "OK"),
                                                           PostingAnswer(sequence, "101", "NA")};
                              },
                              "7", kNightAudit, true},
        OperaOtherRequestCase{"PostingOfAnotherRoomThenItsOwn", true,
                              [](const TOperaSimulator&, const QByteArray& sequence) {
                                  // The number fits but the room does not: for a posting both have
                                  // to agree.
                                  return QList<QByteArray>{PostingAnswer(sequence, "999", "OK"),
                                                           PostingAnswer(sequence, "101", "NA")};
                              },
                              "7", kNightAudit, true},
        OperaOtherRequestCase{"ItsOwnPostingThenAnotherInOneChunk", true,
                              [](const TOperaSimulator&, const QByteArray& sequence) {
                                  // Once its own answer is read the request is over. The frame
                                  // behind it neither changes the result nor is logged as ignored.
                                  return QList<QByteArray>{PostingAnswer(sequence, "101", "NA") +
                                                           PostingAnswer(kOtherSequence, "101", "OK")};
                              },
                              "7", kNightAudit, false},
        OperaOtherRequestCase{"OnlyAPostingOfAnotherSequence", true,
                              [](const TOperaSimulator&, const QByteArray&) {
                                  // An "OK" for another request must not book this one, so the
                                  // hotspot gets a time-out and not "Success".
                                  return QList<QByteArray>{PostingAnswer(kOtherSequence, "101", "OK")};
                              },
                              "6", "Timeout", true},
        OperaOtherRequestCase{"OnlyAPostingOfAnotherRoom", true,
                              [](const TOperaSimulator&, const QByteArray& sequence) {
                                  // The matching number does not make up for the wrong room, even
                                  // when nothing else arrives.
                                  return QList<QByteArray>{PostingAnswer(sequence, "999", "OK")};
                              },
                              "6", "Timeout", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OperaGateway, GarbageIsNotTakenForAnAnswer)
{
    sim.setMode(TSimMode::Garbage);
    // Unreadable data neither ends the request early nor counts as a refusal; the time-out does
    // its normal work.
    EXPECT_EQ(status(verifySmith()), "6");
    sim.setMode(TSimMode::Normal);
    EXPECT_EQ(status(verifySmith(kMacB)), "1");
}

TEST_F(OperaGateway, SequenceNumbersContinueAcrossARestart)
{
    ASSERT_EQ(status(verifySmith()), "1");
    ASSERT_EQ(status(pay(kMacA, "1")), "1");
    const QByteArray lastPosting = lastMessage("PostRequest").attribute("SequenceNumber");
    const qint32 last = lastPosting.toInt();
    // Verify and posting each drew a number, so a value above 1 shows that the count moved and the
    // comparison after the restart means something.
    ASSERT_GT(last, 1);

    // The old application is destroyed before the new one starts, because both use the same data
    // directory and its sequence file.
    app.reset();
    sim.clearRecord();
    startApp();
    // Read from the file at start, before a request is made.
    EXPECT_EQ(engine().FSequence(), last);
    connectToSim();
    ASSERT_EQ(status(verifySmith()), "1");
    EXPECT_EQ(lastMessage("PostInquiry").attribute("SequenceNumber"), QByteArray::number(last + 1));
    QFile file(home.dataFile(TTransactionLog::kFileName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The inquiry after the restart has already stored its own number, hence last + 1 up to the
    // CR.
    EXPECT_EQ(file.readAll().split('\r').first(), QByteArray::number(last + 1));
}

} // namespace

namespace {

// A device whose verify answered "Not Found" gets "Guest not verified" and nothing reaches the PMS, even
// though the PMS's list named the room's real guest.
TEST_F(OperaGateway, PaymentAfterNotFoundIsNeverPosted)
{
    // Smith stays in room 101, so the list is not empty; it just does not contain Jones.
    ASSERT_EQ(description(verify(kMacA, "101", "", "jones")), "Not Found");
    sim.clearRecord();
    const QByteArray answer = pay(kMacA, "2");
    EXPECT_EQ(description(answer), "Guest not verified");
    EXPECT_TRUE(messagesNamed("PostRequest").isEmpty());
    // The real guest's reservation was not cached for this device, so a payment has nothing it
    // could be booked on.
    EXPECT_TRUE(engine().cache().find(kMacA)->OperaReservationId.isEmpty());
}

// The first device timed out (a time-out that only frees the engine); the next device's answer must be
// judged against its own entry, not against the first one's names.
TEST_F(OperaGateway, TheAnswerAfterATimedOutVerifyGoesToTheNextDevice)
{
    sim.setMode(TSimMode::Silent);
    ASSERT_EQ(description(verify(kMacA, "101", "", "smith")), "Timeout");
    // A flag left set would let the next device's answer be applied to this entry.
    EXPECT_FALSE(engine().cache().find(kMacA)->VerifyPending);
    sim.setMode(TSimMode::Normal);
    QList<QByteArray> macs;
    // Records for which device the engine reports a result; a late report for the first one would
    // show up here.
    QObject::connect(&engine(), &TPmsEngine::verifyFinished, &sim,
                     [&macs](const TVerifyOutcome& o) { macs << o.mac; });
    // Room 101 has a Smith. Judged by the first device's names the answer would be "Found".
    EXPECT_EQ(description(verify(kMacB, "101", "", "jones")), "Not Found");
    EXPECT_EQ(macs, QList<QByteArray>{kMacB});
    // The first device stays unverified, although the list that arrived later contained its guest.
    EXPECT_FALSE(engine().cache().find(kMacA)->VerifiedFound);
}

} // namespace

namespace {

// The PMS answers a posting after the engine gave up on it (the link stays up): the hotspot keeps its
// "Timeout", the log and the journal keep what the PMS said, linked to the timed-out payment, and the
// next requests get their own answers.
TEST_F(OperaGateway, APostingAnsweredAfterTheTimeoutIsRecordedAsLate)
{
    const struct {
        const char* code;
        QByteArray text;
        bool whileTheHotspotWaits; // the engine gave up, the endpoint's own wait still runs
    } cases[] = {{"OK", "Success", false}, {"NA", kNightAudit, false}, {"OK", "Success", true}};
    // The log is not cleared between the rounds, so the number of late lines is carried along.
    int late = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + (c.whileTheHotspotWaits ? " while the hotspot waits" : ""));
        ASSERT_EQ(status(verifySmith()), "1");
        sim.setMode(TSimMode::Silent);
        // Started without waiting, because one of the rounds has to answer while the HTTP request
        // is still open.
        QNetworkReply* reply =
            startHotspotGet("/addpayment?ip=10.0.0.5&mac=" + kMacA + "&desc=x&amount=2.50");
        // Reads the sequence number when called, not when defined; at this point the posting may
        // not have reached the simulator.
        const auto answerLate = [&] {
            const QByteArray sequence = lastMessage("PostRequest").attribute("SequenceNumber");
            sim.sendToAll(PostingAnswer(sequence, "101", c.code));
        };
        if (c.whileTheHotspotWaits) {
            // True once the engine has given up on the posting while the link stays up. An answer
            // sent earlier would be a normal one.
            ASSERT_TRUE(QTest::qWaitFor([&] { return engine().AwaitsLatePaymentAnswer(); }, 5000));
            answerLate();
        }
        const QByteArray answer = answerOf(reply);
        // Even an "OK" that comes while the hotspot still waits must not turn the reported
        // time-out into a success.
        ASSERT_EQ(description(answer), "Timeout") << answer.constData();
        if (!c.whileTheHotspotWaits)
            answerLate();
        // The late answer is handled after the HTTP reply, so the log line is waited for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return logHas("Late PMS answer for room 101: " + c.text); }, 5000));
        expectLateAnswerLinkedToTimeout("101", "2.50", QString::fromLatin1(c.text));

        sim.setMode(TSimMode::Normal);
        // Another device verifies and pays next, which shows that the late answer was used up and
        // not taken for one of these.
        EXPECT_EQ(description(verifySmith(kMacB)), "Found");
        EXPECT_EQ(description(pay(kMacB, "1")), "Success");
        // One more line per round: the late answer is recorded once, and the two normal answers
        // after it add none.
        EXPECT_EQ(logCount("Late PMS answer"), ++late);
    }
}

} // namespace
