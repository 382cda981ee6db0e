// Protel end to end: hotspot requests over HTTP to the gateway's endpoint, through the engine and the
// Protel driver over a real TCP link to the Protel simulator, and the answers back to the hotspot.
#include "drivers/protel/protelmodule.h"
#include "engine/pmslink.h"
#include "sim/protelsimulator.h"
#include "support/linkgatewayfixture.h"
#include "support/testamount.h"

#include <functional>
#include <ostream>

namespace {

// The whole reply when the link is down. It has no status or description pair, so tests compare it
// as it stands.
const QByteArray kNotConnected = "ERROR: Remote Server is not connected... Please try again.";

class ProtelGateway : public SimGatewayFixture<TProtelSimulator> {
protected:
    // Room 104 has its names swapped and room 105 has bytes above 127 in number, names and title;
    // the letter check and the code page tests rely on them.
    QList<TSimGuest> ExtraGuests() const override
    {
        // The literal is split after \xe9 because a hex escape takes in all hex digits that
        // follow: "\xe9105" would be read as one escape.
        TSimGuest muller = ExtraGuest("105",
                                      "R\xe9"
                                      "105",
                                      "J\xfcrgen", "M\xfcller"); // the PMS writes its code page
        // Eight characters and three more make eleven, one above the ten that are kept, so the cut
        // can be seen in the verify result.
        muller.salutation = "Herr Dr.\xe9\xe9\xe9";
        // The PMS knows these names the other way round.
        return {ExtraGuest("104", "R1004", "Smithson", "Ann"), muller};
    }

    void ConfigureForSim() override
    {
        // product group 1, tax class 2, outlet 3, user 4
        ConfigureProtel(engine(), "127.0.0.1", QByteArray::number(sim.port()), 1, 2, 3, 4, true);
        app->state().InterfaceCode = InterfaceCodes::Protel;
    }

    // Returns a copy, so it stays valid when further requests arrive; with nothing recorded it is
    // a default-built request.
    TProtelSimRequest lastRequest() const
    {
        const QList<TProtelSimRequest> all = sim.parsedRequests();
        return all.isEmpty() ? TProtelSimRequest{} : all.last();
    }
};

// Protel compares names and the reservation number, never a birth date.
TEST_F(ProtelGateway, ABirthDateOrReservationNumberAloneNamesNobody)
{
    expectUnnamedVerifiesNotFound(true);
}

// ---------------------------------------------------------------- verify

TEST_F(ProtelGateway, VerifyForRoom101SendsTheExactRequest)
{
    // Read before the verify, so the expected text is built from the number in force when the
    // request is made.
    const QByteArray sequence = QByteArray::number(engine().FSequence());
    const QByteArray answer = verify(kMacA, "101", "john", "smith");
    EXPECT_EQ(status(answer), "1") << answer.constData();
    EXPECT_EQ(description(answer), "Found");
    ASSERT_EQ(sim.requests().size(), 1);
    // Compared byte for byte, line ends and header order included. The length 29 is that of the
    // body: 6 for <Body>, 6 for <Room>, 3 for 101 and 7 for each closing tag.
    EXPECT_EQ(sim.requests().first(), "POST FindReservationByRoom HTTP/1.1\r\n"
                                      "Transaction: " +
                                          sequence +
                                          "\r\n"
                                          "Outlet: 3\r\n"
                                          "Content-length: 29\r\n"
                                          "\r\n"
                                          "<Body><Room>101</Room></Body>");
    EXPECT_EQ(QByteArray::number(engine().FSequence()), sequence); // a verify uses the number unchanged
    // The hotspot sent "john" and "smith" in small letters; both sides are in capitals when they
    // are compared.
    EXPECT_TRUE(logHas("LOG COMPARE: from HS - JOHN SMITH, from PMS - JOHN SMITH"));
}

// One row of the verify table: what the hotspot asks, what the PMS answers and what must come out.
// The name becomes part of the test's name, so it has to be unique and made of letters and digits.
struct ProtelVerifyCase {
    const char* name;
    QByteArray room, first, last, extra;
    bool nameCheck;
    QByteArray answer; // raw PMS answer; empty: the simulator's own
    // resNo is what the device's cache entry holds afterwards, reference what the outcome reports.
    // They differ on purpose: for WrongNameStoresNoReservation the outcome names R1003 while the
    // entry stays empty, and for WrongReservationNumber the entry keeps the typed R9 while the
    // outcome names R1002.
    QByteArray status, description, resNo, reference;
};
// Lets GoogleTest show the case's name in its messages instead of the bytes of the struct.
void PrintTo(const ProtelVerifyCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProtelVerifyCases : public ProtelGateway, public ::testing::WithParamInterface<ProtelVerifyCase> {};

TEST_P(ProtelVerifyCases, AnswersTheHotspot)
{
    const ProtelVerifyCase& c = GetParam();
    // The two letter check cases turn on the 6: "smithsonian" shares its first eight letters with
    // "Smithson" and is found, while "smith" has just five and is not.
    engine().SetNameCheck(c.nameCheck, 6);
    if (!c.answer.isEmpty())
        sim.queueAnswer(c.answer);
    // A list and not a single value, so that a second verifyFinished for the same request would
    // fail the comparison below.
    QList<QByteArray> references;
    QObject::connect(&engine(), &TPmsEngine::verifyFinished, &sim,
                     [&references](const TVerifyOutcome& o) { references << o.result.Reference; });
    const QByteArray answer = verify(kMacB, c.room, c.first, c.last, c.extra);
    EXPECT_EQ(status(answer), c.status) << answer.constData();
    EXPECT_EQ(description(answer), c.description);
    EXPECT_EQ(int(engine().pendingKind()), 0);
    // The entry has to exist after a failed verify too, and the pointer is used on the next line,
    // hence the ASSERT.
    const TTempDBEntry* e = engine().cache().find(kMacB);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ResNo, c.resNo);
    EXPECT_EQ(references, QList<QByteArray>{c.reference}); // the chosen reservation's number
}

// The first argument is the transaction and the second the Success value. A fresh gateway's first
// verify carries transaction 1, and an answer with another number would be ignored, so the
// prepared verify answers all say "1".
const QByteArray kOneReservation =
    TProtelSimulator::Answer("1", 0,
                             "<Body><Reservation><ResNo>R1</ResNo><Room>101</Room><FirstName>John</FirstName>"
                             "<LastName>Smith</LastName></Reservation></Body>");

// In the cases from SuccessOneWithReservations to ReservationsOfAnotherRoom the last name is right
// and one other thing is wrong: the Success value, a missing Room, a missing ResNo or a foreign
// room. Each must end as "Not Found" with no number stored. ExactAnswer is the counterpart: a
// complete prepared answer of the same shape is accepted, so the refusals are not caused by the
// way the answers are built.
INSTANTIATE_TEST_SUITE_P(
    Protel, ProtelVerifyCases,
    ::testing::Values(
        ProtelVerifyCase{"FullName", "101", "john", "smith", {}, false, {}, "1", "Found", "R1001", "R1001"},
        ProtelVerifyCase{"LastNameOnly", "101", "", "smith", {}, false, {}, "1", "Found", "R1001", "R1001"},
        ProtelVerifyCase{
            "SecondReservationByName", "102", "", "brown", {}, false, {}, "1", "Found", "R1003", "R1003"},
        // A guest who is not found takes no reservation number into the entry: a payment must never
        // book on the reservation of the guest who really stays in the room.
        ProtelVerifyCase{
            "WrongNameStoresNoReservation", "102", "", "smith", {}, false, {}, "3", "Not Found", "", "R1003"},
        ProtelVerifyCase{"UnknownRoom", "999", "", "smith", {}, false, {}, "3", "Not Found", "", ""},
        ProtelVerifyCase{"LetterCheckOnSwappedNames",
                         "104",
                         "",
                         "smithsonian",
                         {},
                         true,
                         {},
                         "1",
                         "Found",
                         "R1004",
                         "R1004"},
        ProtelVerifyCase{
            "LetterCheckTooShort", "104", "", "smith", {}, true, {}, "3", "Not Found", "", "R1004"},
        ProtelVerifyCase{"ReservationNumberPicksTheReservation",
                         "102",
                         "",
                         "",
                         "&resno=R1003",
                         false,
                         {},
                         "1",
                         "Found",
                         "R1003",
                         "R1003"},
        ProtelVerifyCase{"ReservationNumberAndName",
                         "102",
                         "",
                         "brown",
                         "&resno=R1003",
                         false,
                         {},
                         "1",
                         "Found",
                         "R1003",
                         "R1003"},
        ProtelVerifyCase{
            "WrongReservationNumber", "102", "", "", "&resno=R9", false, {}, "3", "Not Found", "R9", "R1002"},
        ProtelVerifyCase{"SuccessOneWithReservations",
                         "101",
                         "",
                         "smith",
                         {},
                         false,
                         TProtelSimulator::Answer("1", 1,
                                                  "<Body>" + TProtelSimulator::ReservationXml([] {
                                                      // Room and last name fit the request, so the Success
                                                      // value of 1 is what must turn this answer into "Not
                                                      // Found".
                                                      TSimGuest g;
                                                      g.room = "101";
                                                      g.resNo = "R1";
                                                      g.lastName = "Smith";
                                                      return g;
                                                  }()) +
                                                      "</Body>"),
                         "3",
                         "Not Found",
                         "",
                         ""},
        ProtelVerifyCase{"FirstReservationWithoutRoom",
                         "101",
                         "",
                         "smith",
                         {},
                         false,
                         TProtelSimulator::Answer("1", 0,
                                                  "<Body><Reservation><ResNo>R1</ResNo><LastName>Smith"
                                                  "</LastName></Reservation></Body>"),
                         "3",
                         "Not Found",
                         "",
                         ""},
        ProtelVerifyCase{"ReservationWithoutResNo",
                         "101",
                         "",
                         "smith",
                         {},
                         false,
                         TProtelSimulator::Answer("1", 0,
                                                  "<Body><Reservation><Room>101</Room><LastName>Smith"
                                                  "</LastName></Reservation></Body>"),
                         "3",
                         "Not Found",
                         "",
                         ""},
        ProtelVerifyCase{"ReservationsOfAnotherRoom",
                         "101",
                         "",
                         "smith",
                         {},
                         false,
                         TProtelSimulator::Answer("1", 0,
                                                  "<Body><Reservation><ResNo>R5</ResNo><Room>555</Room>"
                                                  "<LastName>Smith</LastName></Reservation></Body>"),
                         "3",
                         "Not Found",
                         "",
                         ""},
        ProtelVerifyCase{
            "ExactAnswer", "101", "", "smith", {}, false, kOneReservation, "1", "Found", "R1", "R1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProtelGateway, TheVerifyResultCarriesTheReservation)
{
    TGuestSearchResult result;
    QObject::connect(&engine(), &TPmsEngine::verifyFinished, &sim,
                     [&result](const TVerifyOutcome& o) { result = o.result; });
    // Room 102 has more than one reservation, so the fields below also show that the result is
    // filled from the one whose name matched.
    ASSERT_EQ(status(verify(kMacA, "102", "", "brown")), "1");
    EXPECT_EQ(result.Number, "102");
    EXPECT_EQ(result.Reference, "R1003");
    EXPECT_EQ(result.ArrivalDate, QDateTime(QDate(2024, 1, 1), QTime(14, 0)));
    EXPECT_EQ(result.DepartureDate, QDateTime(QDate(2024, 1, 5), QTime(11, 0)));
    EXPECT_DOUBLE_EQ(result.CreditRemaining, 250);
    // Also guards the index used below. Guests of the room's other reservation must not be in the
    // list.
    ASSERT_EQ(result.Guests.size(), 1);
    EXPECT_EQ(result.Guests[0].GuestNumber, 1);
    EXPECT_EQ(result.Guests[0].Title, "Mr");
    // The names come out in capitals, whereas the title keeps its spelling.
    EXPECT_EQ(result.Guests[0].FirstName, "PETER");
    EXPECT_EQ(result.Guests[0].Surname, "BROWN");
}

TEST_F(ProtelGateway, PmsNamesAndNumbersAreKeptInTheCodePage)
{
    TGuestSearchResult result;
    QObject::connect(&engine(), &TPmsEngine::verifyFinished, &sim,
                     [&result](const TVerifyOutcome& o) { result = o.result; });
    // The query carries UTF-8, where %C3%BC is one letter; the PMS writes that letter as the
    // single byte \xfc. The verify succeeds only if both are brought to the same form before they
    // are compared.
    ASSERT_EQ(status(verify(kMacA, "105", "j%C3%BCrgen", "m%C3%BCller")), "1");
    EXPECT_EQ(result.Reference, "R\xe9"
                                "105");
    ASSERT_EQ(result.Guests.size(), 1);
    EXPECT_EQ(result.Guests[0].Title, "Herr Dr.\xe9\xe9"); // cut to 10 characters
    // Capitals are made within the code page: the byte \xfc becomes \xdc.
    EXPECT_EQ(result.Guests[0].FirstName, "J\xdcRGEN");
    EXPECT_EQ(result.Guests[0].Surname, "M\xdcLLER");
    EXPECT_EQ(engine().cache().find(kMacA)->ResNo, "R\xe9"
                                                   "105");
    // The posting takes the number from the cache entry checked above, so the byte \xe9 has to
    // survive storing and sending.
    ASSERT_EQ(status(pay(kMacA, "1")), "1");
    EXPECT_EQ(lastRequest().element("ResNo"), "R\xe9"
                                              "105"); // as the PMS wrote it

    // The number the guest types (UTF-8 on the query) compares with the PMS's.
    EXPECT_EQ(status(verify(kMacB, "105", "", "", "&resno=R%C3%A9105")), "1");
}

TEST_F(ProtelGateway, AnEarlierGuestOfTheRoomDoesNotAnswerForTheNextOne)
{
    ASSERT_EQ(status(verify(kMacA, "102", "", "brown")), "1");
    // Another device asks for the same room right after a match. The name Brown, or the
    // reservation found for it, must not be carried over into this request.
    const QByteArray answer = verify(kMacB, "102", "", "smith");
    EXPECT_EQ(status(answer), "3") << answer.constData();
    // Entries are kept by device address, so the failure of the second device leaves the first
    // one's reservation as it was.
    EXPECT_EQ(engine().cache().find(kMacA)->ResNo, "R1003");
}

// ---------------------------------------------------------------- postings

TEST_F(ProtelGateway, PostingClosesTheInvoiceWithTheMatchedReservation)
{
    ASSERT_EQ(status(verify(kMacA, "102", "", "brown")), "1");
    // Read after the verify, which does not advance the number. The posting then advances it by
    // one and sends the new value: with 1 here the request carries 2.
    const qint32 sequence = engine().FSequence();
    const QByteArray answer = pay(kMacA, "5");
    EXPECT_EQ(status(answer), "1") << answer.constData();
    EXPECT_EQ(description(answer), "Success");
    const TProtelSimRequest r = lastRequest();
    EXPECT_EQ(r.operation, "CloseInvoice");
    EXPECT_EQ(r.header("Transaction"), QByteArray::number(sequence + 1));
    EXPECT_EQ(r.header("Outlet"), "3");
    // Computed from the body received, because the length varies with its content.
    EXPECT_EQ(r.header("Content-length"), QByteArray::number(r.body.size()));
    EXPECT_EQ(r.element("Outlet"), "3");
    EXPECT_EQ(r.element("User"), "4");
    // Only the length is checked here, not the content.
    EXPECT_EQ(r.element("Creation").size(), 14);
    // The amount "5" is written with two decimals and appears twice: once as revenue with product
    // group and tax class, once as the payment that settles it. The reservation stands in the
    // payment item, and it is R1003, the one matched by name, not simply a reservation of room
    // 102.
    EXPECT_TRUE(
        r.body.contains("<Item><TotalAmount>5.00</TotalAmount><Type>Revenue</Type><Text>Internet</Text>"
                        "<Productgroup>1</Productgroup><TaxClassification>2</TaxClassification></Item>"
                        "<Item><TotalAmount>5.00</TotalAmount><Type>Payment</Type><ResNo>R1003</ResNo>"
                        "</Item></Body>"))
        << r.body.constData();
    EXPECT_EQ(engine().FSequence(), sequence + 1);
}

// One row of the posting table: the raw answer to a payment and the status the hotspot must get
// for it.
struct ProtelPostingCase {
    const char* name;
    QByteArray answer;
    // The size of the pieces in which the simulator sends its answer: 1 is byte by byte, 3 is
    // three bytes at a time, and the cases that do not split use 0.
    int segmentSize;
    QByteArray status, description;
};
void PrintTo(const ProtelPostingCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProtelPostingCases : public ProtelGateway, public ::testing::WithParamInterface<ProtelPostingCase> {};

TEST_P(ProtelPostingCases, AnswerDecides)
{
    // Declared first, so that the verify and the payment below both run under these timings,
    // including the cases whose answer comes in single bytes.
    ScopedTimings patient{PatientTimings()};
    const ProtelPostingCase& c = GetParam();
    ASSERT_EQ(status(verify(kMacA, "101", "", "smith")), "1");
    // Queued after the verify; before it, the verify would have used up the answer meant for the
    // payment. The piece size is set here for the same reason.
    sim.queueAnswer(c.answer);
    sim.setSegmentSize(c.segmentSize);
    // Counts signals, not replies: the hotspot gets a single reply in any case, so a second result
    // for the same payment would show up nowhere else.
    int results = 0;
    QObject::connect(&engine(), &TPmsEngine::paymentFinished, &sim, [&results] { ++results; });
    const QByteArray answer = pay(kMacA, "2.5");
    EXPECT_EQ(status(answer), c.status) << answer.constData();
    EXPECT_EQ(description(answer), c.description);
    QTest::qWait(50); // nothing more arrives for the same answer
    EXPECT_EQ(results, 1);
    EXPECT_EQ(int(engine().pendingKind()), 0);
}

// Transaction 2, because the verify before it used 1 and the posting advances the number.
const QByteArray kRefused =
    TProtelSimulator::Answer("2", 1, "<Body><Errortext>Invoice locked</Errortext></Body>");

// Status 1 needs a Success value of 0; a body is optional and its content does not matter. An
// error text gives 7 together with the PMS's own words. Success 1 without a text, or no Success
// line at all, gives 4, even though the first line of the answer says 200 OK. The headers-only
// cases show that an answer may be complete without a body, whether it comes whole or byte by
// byte.
INSTANTIATE_TEST_SUITE_P(
    Protel, ProtelPostingCases,
    ::testing::Values(
        ProtelPostingCase{"HeadersOnlySuccess", TProtelSimulator::Answer("2", 0, {}), 0, "1", "Success"},
        ProtelPostingCase{"HeadersOnlySuccessByteByByte", TProtelSimulator::Answer("2", 0, {}), 1, "1",
                          "Success"},
        ProtelPostingCase{"ErrorText", kRefused, 0, "7", "Invoice locked"},
        ProtelPostingCase{"ErrorTextByteByByte", kRefused, 1, "7", "Invoice locked"},
        ProtelPostingCase{"SuccessOneWithoutBody", TProtelSimulator::Answer("2", 1, {}), 0, "4",
                          "Server Error"},
        ProtelPostingCase{"NoSuccessLine", "HTTP/1.1 200 OK\r\nTransaction: 2\r\n\r\n", 0, "4",
                          "Server Error"},
        ProtelPostingCase{"SuccessWithABody",
                          TProtelSimulator::Answer("2", 0, "<Body><Invoice>77</Invoice></Body>"), 3, "1",
                          "Success"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- answers to other requests

QByteArray ReservationAnswer(const QByteArray& transaction, const QByteArray& lastName)
{
    // Room and reservation are the same in each answer built here, so two answers differ just in
    // the transaction and the last name.
    return TProtelSimulator::Answer(transaction, 0,
                                    "<Body><Reservation><ResNo>R1</ResNo><Room>101</Room><LastName>" +
                                        lastName + "</LastName></Reservation></Body>");
}

// Far from the small numbers a fresh gateway uses, so it cannot match by chance. The log check
// below spells it out again, and the two must be changed together.
const QByteArray kOtherTransaction = "7777";

// One row for the case where the PMS sends an answer that belongs to another request, before the
// right one or instead of it.
struct ProtelOtherRequestCase {
    const char* name;
    // Chooses a payment or a verify; it decides which number the request will carry and whether a
    // verify has to come first.
    bool payment;
    // The answers the PMS sends, apart, for the request that carries this transaction number.
    std::function<QList<QByteArray>(const QByteArray& transaction)> chunks;
    QByteArray status, description;
};
void PrintTo(const ProtelOtherRequestCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProtelOtherRequestCases : public ProtelGateway,
                                public ::testing::WithParamInterface<ProtelOtherRequestCase> {};

TEST_P(ProtelOtherRequestCases, AnAnswerOfAnotherTransactionIsNotItsAnswer)
{
    const ProtelOtherRequestCase& c = GetParam();
    // A payment needs a verified guest. This verify must be over before the prepared answers are
    // set, or it would receive them.
    if (c.payment) {
        ASSERT_EQ(status(verify(kMacA, "101", "", "smith")), "1");
    }
    // A verify carries the number as it is, a posting the number after the advance.
    answerNextWith(sim, c.chunks(QByteArray::number(engine().FSequence() + (c.payment ? 1 : 0))));
    // Must be set up before the request, so that a success wrongly taken from the other
    // transaction's answer is counted as well.
    const std::shared_ptr<int> successes = countSuccesses();
    const QByteArray answer = c.payment ? pay(kMacA, "2") : verify(kMacA, "101", "", "smith");
    EXPECT_EQ(status(answer), c.status) << answer.constData();
    EXPECT_EQ(description(answer), c.description);
    // A success is reported once and a failure not at all; the final reply alone would not show an
    // extra signal.
    EXPECT_EQ(*successes, c.status == "1" ? 1 : 0);
    // The foreign answer has to be dropped exactly once, also when it shares a chunk with the
    // right one.
    EXPECT_EQ(logCount("Protel answer ignored: it carries Transaction 7777"), 1);
    EXPECT_EQ(int(engine().pendingKind()), 0);
}

// The answers are chosen so that taking the wrong one changes the outcome. A foreign "Jones" would
// end a verify as "Not Found", and a foreign success would end a posting with status 1 instead of
// 7. Where the foreign answer comes alone, the request stays open until the time-out and ends with
// status 6.
INSTANTIATE_TEST_SUITE_P(
    Protel, ProtelOtherRequestCases,
    ::testing::Values(
        ProtelOtherRequestCase{"VerifyOfAnotherTransactionThenItsOwn", false,
                               [](const QByteArray& transaction) {
                                   // Two list entries, so the right answer comes apart from the
                                   // foreign one; the request must still be waiting for it.
                                   return QList<QByteArray>{ReservationAnswer(kOtherTransaction, "Jones"),
                                                            ReservationAnswer(transaction, "Smith")};
                               },
                               "1", "Found"},
        ProtelOtherRequestCase{"BothVerifyAnswersInOneChunk", false,
                               [](const QByteArray& transaction) {
                                   // Joined into one entry: after the first answer is dropped, the
                                   // bytes behind it must be kept and read as the next answer.
                                   return QList<QByteArray>{ReservationAnswer(kOtherTransaction, "Jones") +
                                                            ReservationAnswer(transaction, "Smith")};
                               },
                               "1", "Found"},
        ProtelOtherRequestCase{"OnlyAVerifyOfAnotherTransaction", false,
                               [](const QByteArray&) {
                                   // Room and name would match here, so the transaction number is
                                   // the one thing that keeps this from being "Found".
                                   return QList<QByteArray>{ReservationAnswer(kOtherTransaction, "Smith")};
                               },
                               "6", "Timeout"},
        ProtelOtherRequestCase{"PostingOfAnotherTransactionThenItsOwn", true,
                               [](const QByteArray& transaction) {
                                   // The foreign answer reports success and the right one a
                                   // refusal; accepting the first would tell the guest that the
                                   // payment went through.
                                   return QList<QByteArray>{
                                       TProtelSimulator::Answer(kOtherTransaction, 0, {}),
                                       TProtelSimulator::Answer(
                                           transaction, 1,
                                           "<Body><Errortext>Invoice locked</Errortext></Body>")};
                               },
                               "7", "Invoice locked"},
        ProtelOtherRequestCase{"BothPostingAnswersInOneChunk", true,
                               [](const QByteArray& transaction) {
                                   // As with the verify in one chunk, but the foreign answer has
                                   // no body, so its end has to be found from the headers alone
                                   // before the next answer can start.
                                   return QList<QByteArray>{
                                       TProtelSimulator::Answer(kOtherTransaction, 0, {}) +
                                       TProtelSimulator::Answer(
                                           transaction, 1,
                                           "<Body><Errortext>Invoice locked</Errortext></Body>")};
                               },
                               "7", "Invoice locked"},
        ProtelOtherRequestCase{"OnlyAPostingOfAnotherTransaction", true,
                               [](const QByteArray&) {
                                   // A success for somebody else's posting must not count for this
                                   // one, even though no better answer follows.
                                   return QList<QByteArray>{
                                       TProtelSimulator::Answer(kOtherTransaction, 0, {})};
                               },
                               "6", "Timeout"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProtelGateway, DescriptionTheGuestTypedCannotAddElements)
{
    ASSERT_EQ(status(verify(kMacA, "101", "", "smith")), "1");
    // Decoded, the description is Web</Text><Type>Payment">, which would close the Text element
    // and open a second Type if it were written into the body unescaped.
    ASSERT_EQ(status(pay(kMacA, "1", "Web%3C%2FText%3E%3CType%3EPayment%22%3E")), "1");
    const TProtelSimRequest r = lastRequest();
    EXPECT_EQ(r.element("Text"), "Web</Text><Type>Payment\">");
    // The two are those of the revenue item and the payment item; an element added by the guest
    // would make three.
    EXPECT_EQ(r.body.count("<Type>"), 2);
}

// ---------------------------------------------------------------- link and misbehaving PMS

TEST_F(ProtelGateway, LinkDownIsRefusedAndRetriedUntilDisconnect)
{
    ASSERT_EQ(status(verify(kMacA, "101", "", "smith")), "1");
    const int before = sim.connectionCount();
    // Set before the connections are dropped. In the other order the first reconnect could succeed
    // and the link would be up again.
    sim.setMode(TSimMode::DropOnConnect);
    sim.dropConnections();
    ASSERT_TRUE(waitDisconnected());
    // The endpoint answers by itself here: the reply is the fixed text, with no status from the
    // engine.
    EXPECT_EQ(verify(kMacA, "101", "", "smith"), kNotConnected);
    EXPECT_EQ(pay(kMacA, "1"), kNotConnected);
    // Three more connections than before the drop show that the attempts go on after the first one
    // fails.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.connectionCount() >= before + 3; }, 5000)); // retried

    // The driver itself answers a payment on a dead link without sending anything.
    QList<QByteArray> texts;
    // Payment and verify results go into the same list, which checks their order as well as their
    // number.
    QObject::connect(&engine(), &TPmsEngine::paymentFinished, &sim,
                     [&texts](const TPaymentOutcome& o) { texts << o.resultText; });
    QObject::connect(&engine(), &TPmsEngine::verifyFinished, &sim,
                     [&texts](const TVerifyOutcome& o) { texts << o.resultText; });
    // Stops the retries, so the connection count taken next has to stay as it is until the end of
    // the test.
    engine().DisconnectPms();
    ASSERT_FALSE(engine().link().State() == TConnEnumState::connected);
    const int afterDisconnect = sim.connectionCount();
    const qint32 sequence = engine().FSequence();
    // Called on the engine directly, because over HTTP the request would be refused before it got
    // this far.
    engine().PostCharge(kMacA, "Internet", AmountOf("1"));
    EXPECT_EQ(engine().FSequence(), sequence + 1); // the posting frame counts before the driver looks
    engine().VerifyGuest(kMacA, false, true, false, "101", "", "", "SMITH", "", QDate());
    EXPECT_EQ(int(engine().pendingKind()), 0);
    // Long enough for the engine's time-out and six reconnect intervals, so a late second result
    // or a new connection would have happened by now.
    QTest::qWait(kEngineTimeoutMs + kReconnectMs * 6);
    // Each answered once, at once: no "Timeout" follows for the same request.
    EXPECT_EQ(texts, (QList<QByteArray>{"Server Disconnected", "Not Connected"}));
    EXPECT_EQ(sim.connectionCount(), afterDisconnect);
}

TEST_F(ProtelGateway, SilentPmsTimesOutReconnectsAndServesTheNextRequest)
{
    sim.setMode(TSimMode::Silent);
    // Taken before the request. Each unanswered request below closes the link once, which adds one
    // connection each time: before + 1 here and before + 2 at the end.
    const int before = sim.connectionCount();
    const QByteArray answer = verify(kMacA, "101", "", "smith");
    EXPECT_EQ(status(answer), "6");
    EXPECT_EQ(description(answer), "Timeout");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return sim.connectionCount() == before + 1; }, 5000)); // closed, reconnected
    sim.setMode(TSimMode::Normal);
    // The new connection may be accepted before the gateway's side reports it as up, and a request
    // in that gap would get the not-connected reply.
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(status(verify(kMacB, "101", "", "smith")), "1");
    EXPECT_EQ(status(pay(kMacB, "3")), "1");

    sim.setMode(TSimMode::Silent); // a posting that is never answered
    // The device was verified above, so the payment gets as far as the PMS and runs into the
    // time-out there.
    const QByteArray payment = pay(kMacB, "3");
    EXPECT_EQ(description(payment), "Timeout") << payment.constData();
    EXPECT_EQ(int(engine().pendingKind()), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.connectionCount() == before + 2; }, 5000));
}

TEST_F(ProtelGateway, VerifyAnswerSplitByteByByte)
{
    ScopedTimings patient{PatientTimings()};
    // The answer reaches the engine in many small reads and must be put together across them. Room
    // 102 is used because the second of its reservations has to be found, so an answer read too
    // early would miss it.
    sim.setSegmentSize(1);
    EXPECT_EQ(status(verify(kMacA, "102", "", "brown")), "1");
    EXPECT_EQ(engine().cache().find(kMacA)->ResNo, "R1003");
}

TEST_F(ProtelGateway, GarbageEndsByTimeout)
{
    sim.setMode(TSimMode::Garbage);
    // Bytes that form no answer do not end the request early; it runs to the time-out, status 6.
    EXPECT_EQ(status(verify(kMacA, "101", "", "smith")), "6");
    sim.setMode(TSimMode::Normal);
    // The link is closed after the time-out, so the test waits for the new connection before it
    // checks that nothing of the garbage disturbs the next answer.
    ASSERT_TRUE(waitConnected());
    EXPECT_EQ(status(verify(kMacA, "101", "", "smith")), "1");
}

TEST_F(ProtelGateway, TransactionNumbersContinueAcrossARestart)
{
    ASSERT_EQ(status(verify(kMacA, "101", "", "smith")), "1");
    ASSERT_EQ(status(pay(kMacA, "1")), "1");
    // The number the posting carried is also the last one used, since a verify does not advance
    // it.
    const QByteArray posted = lastRequest().header("Transaction");

    // The first gateway must be gone before the next one starts. The simulator keeps running, and
    // its record is cleared so that lastRequest() can only be from the new gateway.
    app.reset();
    sim.clearRecord();
    startApp();
    connectToSim();
    ASSERT_EQ(status(verify(kMacA, "101", "", "smith")), "1");
    // If the posting before the restart carried 2, the verify now carries 2 again and the next
    // posting 3. A counter that began anew would repeat numbers the PMS has already seen.
    EXPECT_EQ(lastRequest().header("Transaction"), posted);
    ASSERT_EQ(status(pay(kMacA, "1")), "1");
    EXPECT_EQ(lastRequest().header("Transaction"), QByteArray::number(posted.toInt() + 1));
}

} // namespace

namespace {

// Room 101's guest is John Smith. A device that typed another name is not found, and its payment must
// never be booked on John Smith's reservation.
TEST_F(ProtelGateway, PaymentAfterNotFoundIsNeverBookedOnTheRoomsReservation)
{
    ASSERT_EQ(description(verify(kMacA, "101", "", "jones")), "Not Found");
    // Removes the verify from the record, so that an empty record below means the payment sent
    // nothing.
    sim.clearRecord();
    // Refused before anything goes to the PMS, because the failed verify left no reservation in
    // the device's entry.
    EXPECT_EQ(description(pay(kMacA, "5")), "Guest not verified");
    EXPECT_TRUE(sim.parsedRequests().isEmpty());
    EXPECT_TRUE(engine().cache().find(kMacA)->ResNo.isEmpty());
}

// The PMS's error text goes into the one-line cloud reply: it must not add pairs of its own.
TEST_F(ProtelGateway, APmsTextCannotForgeCloudReplyPairs)
{
    ASSERT_EQ(status(verify(kMacA, "101", "", "smith")), "1");
    // The text holds an ampersand, two pairs that look like the gateway's own and a line break,
    // each of which could change the meaning of a one-line reply. Transaction 2 is that of the
    // posting after the first verify.
    sim.queueAnswer(TProtelSimulator::Answer(
        "2", 1, "<Body><Errortext>Denied&status=1&description=Success\r\nx=1</Errortext></Body>"));
    const QByteArray reply = hotspotGet("/cloudpayment?mac=" + kMacA + "&amount=2&userurl=http://a/?b=1");
    // The simulator's text contains a second status and description. Counting with the leading
    // ampersand shows that neither has become a pair.
    EXPECT_EQ(reply.count("&status="), 1) << reply.constData();
    EXPECT_EQ(reply.count("&description="), 1) << reply.constData();
    // The ampersands and both characters of the line break become one space each, which is why two
    // spaces stand before x=1. The real status is 7, as for other refusals with an error text.
    EXPECT_TRUE(reply.contains("&status=7&description=Denied status=1 description=Success  x=1&"))
        << reply.constData();
    EXPECT_FALSE(reply.contains('\r'));
    EXPECT_TRUE(reply.contains("&userurl=http://a/?b=1&")) << "hotspot values stay as sent";
}

} // namespace
