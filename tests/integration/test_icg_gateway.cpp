// ICG end to end: hotspot requests over HTTP to the gateway's endpoint, through the engine and the ICG
// driver's worker thread to a real SQL engine (the SQLite stand-in holding the icgHTM tables, the
// gateway's views and its charge procedures), and the answers back.
#include "drivers/icg/icgdatabase.h"
#include "drivers/icg/icgdriver.h"
#include "drivers/icg/icgmodule.h"
#include "sim/icgsqlitedatabase.h"
#include "support/linkgatewayfixture.h"

#include <QNetworkReply>
#include <cmath>

namespace {

// Two hotspot clients. A test can leave one client's request hanging or timed out and check that
// the other still gets its own answer.
const QByteArray kMacA = "AA-00-00-00-00-01";
const QByteArray kMacB = "AA-00-00-00-00-02";
// Takes the stored form that ConfigureIcg expects. Nothing has to listen on this address: the
// factory installed in SetUp supplies SQLite connections instead.
const QByteArray kConnectionText =
    "Provider=SQLOLEDB;Persist Security Info=False;User ID=sa;Password=Secret99;Data Source=127.0.0.1,1433;";

// Fixture that puts a SQLite file behind the ICG driver. The server object owns the file and hands
// out the factory through which the driver opens it. Tests change the hotel's tables through the
// server object, send requests through the inherited verify and pay, and compare the answers with
// the log and the tables. SetUp has already configured the link once, so a test that needs other
// settings calls configure again.
class IcgGateway : public LinkGatewayFixture {
protected:
    void SetUp() override
    {
        // Comes before the base SetUp, so the file and the factory exist when the gateway starts.
        // Had the factory come later, the driver could try the address in the connection text.
        server = std::make_unique<TIcgSqliteServer>(home.dataFile(QStringLiteral("icg.sqlite")));
        server->AddSampleHotel();
        SetIcgDatabaseFactoryForTests(server->Factory());
        LinkGatewayFixture::SetUp();
        configure(true, true, "7");
    }
    void TearDown() override
    {
        // The gateway goes first, while the server and factory its driver uses still exist. The
        // factory is then cleared, because it is global and would outlive this test's server.
        app.reset();
        SetIcgDatabaseFactoryForTests({});
    }

    // Applies the settings and returns once the driver's worker is idle, so log, tables and
    // connection state can be checked right after it. A failed ASSERT here only leaves this
    // helper; the calling test runs on.
    void configure(bool pricesFromHotspot, bool taxIncluded, const QByteArray& articleCode)
    {
        ConfigureIcg(engine(), kConnectionText, true, pricesFromHotspot, taxIncluded, articleCode);
        app->state().InterfaceCode = InterfaceCodes::Icg;
        // The open and the set-up run on the driver's own thread. Without this wait, the checks
        // that follow would race with them.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !driver().WorkPending(); }, 5000));
    }
    // The cast is dereferenced at once, so the engine must hold a TIcgDriver under this code.
    TIcgDriver& driver() { return *dynamic_cast<TIcgDriver*>(engine().driverFor(InterfaceCodes::Icg)); }
    // Charge lines the gateway added (each stay starts with one line of its own).
    QList<QVariantMap> charges() const
    {
        // The order matters to callers: last() is the line with the highest IDLIN of the highest
        // reservation, which is the newest one as long as a test charges a single room.
        return server->Rows(
            QStringLiteral("SELECT * FROM HRESERVASCARGOS WHERE IDLIN > 1 ORDER BY IDRESERVA, IDLIN"));
    }

    std::unique_ptr<TIcgSqliteServer> server;
};

// ICG compares names only.
TEST_F(IcgGateway, ABirthDateOrReservationNumberAloneNamesNobody)
{
    // The named request proves that room 101 has a guest who can be found, so the refusals that
    // follow come from the missing name and not from the room.
    ASSERT_EQ(description(verify(kMacB, "101", "john", "smith")), "Found");
    expectUnnamedVerifiesNotFound("101", {}, {});
}

TEST_F(IcgGateway, SetUpCreatesTheGatewayDatabaseOnceAndOpensTheConnection)
{
    EXPECT_EQ(logCount("ICG gateway database KESTROWIN created"), 1);
    EXPECT_TRUE(logHas("ICG gateway object InsertCarrecsHabitacio3 created"));
    // ConnectionStates is a set of flags. Comparing for equality, not testing one bit, also shows
    // that no statement is still executing.
    EXPECT_EQ(engine().ConnectionStates(), IcgStates::Open);
    // A second configuration finds the database in place: the creation line is not logged again
    // and the options table still has its single row.
    configure(true, true, "7");
    EXPECT_EQ(logCount("ICG gateway database KESTROWIN created"), 1);
    EXPECT_EQ(server->Rows(QStringLiteral("SELECT * FROM KESTROWIN_OPTIONS")).size(), 1);
}

// One row of the table below. The texts go into the request's URL as they stand, so special
// characters must already be percent-encoded.
struct VerifyCase {
    const char* name;
    QByteArray room, first, last;
    QByteArray description;
};

TEST_F(IcgGateway, VerifyTable)
{
    // Names match regardless of case, and an empty first name leaves the last name to decide. In
    // the last row the room decodes to 101' OR '1'='1. Spliced into the statement it would select
    // room 101 and find its guest; bound as a parameter it is just a room that does not exist.
    const VerifyCase cases[] = {
        {"occupant found", "101", "john", "smith", "Found"},
        {"last name alone", "101", "", "Smith", "Found"},
        {"other name", "101", "mary", "smith", "Not Found"},
        {"stay ended yesterday", "103", "peter", "brown", "Not Found"},
        {"unknown room", "999", "john", "smith", "Not Found"},
        {"quote goes only as a parameter", "101'%20OR%20'1'='1", "john", "smith", "Not Found"},
    };
    for (const VerifyCase& c : cases) {
        const QByteArray answer = verify(kMacA, c.room, c.first, c.last);
        EXPECT_EQ(description(answer), c.description) << c.name << ": " << answer.constData();
    }
    // The sample hotel has three stays, and verifying must leave that number as it was.
    EXPECT_EQ(server->Rows(QStringLiteral("SELECT * FROM HRESERVAS")).size(), 3) << "tables untouched";
}

// An occupant stored with a prefix and no closing ";" is still compared by its name.
TEST_F(IcgGateway, AnOccupantWithoutAClosingSemicolonIsFound)
{
    // The part up to the semicolon is the prefix; SMITH,JOHN after it has to be used although no
    // second semicolon ends it.
    server->AddStay(1005, QStringLiteral("105"), QStringLiteral("X;SMITH,JOHN"), -1, 2);
    EXPECT_EQ(description(verify(kMacA, "105", "john", "smith")), "Found");
    // Shows that the incomplete text is really compared and does not let every name through.
    EXPECT_EQ(description(verify(kMacB, "105", "mary", "jones")), "Not Found");
}

TEST_F(IcgGateway, FoundGuestIsReportedWithTheStoredNames)
{
    // The HTTP answer does not show the guest record, so the test takes it from the engine's
    // signal. The spy must exist before the request, or the signal would be missed.
    QSignalSpy found(&engine(), &TPmsEngine::verifyFinished);
    verify(kMacA, "101", "john", "smith");
    ASSERT_EQ(found.size(), 1);
    const auto result = found.at(0).at(0).value<TVerifyOutcome>().result;
    EXPECT_EQ(result.Number, "101");
    ASSERT_EQ(result.Guests.size(), 1);
    // The request said john in small letters; the result carries the spelling of the table.
    EXPECT_EQ(result.Guests[0].FirstName, "JOHN");
    EXPECT_EQ(result.Guests[0].Surname, "SMITH");
}

// Settings of one configuration and the four figures expected in the charge line: price and
// amount, each without and with tax.
struct PriceCase {
    const char* name;
    bool pricesFromHotspot, taxIncluded;
    double precio, precioIva, importe, importeIva;
};

TEST_F(IcgGateway, EachPriceRuleBooksItsChargeLine)
{
    // Each payment sends 12.10 and the tax rate is 21 percent. If the hotspot's price includes
    // tax, the net price is 12.10 / 1.21 = 10. If it does not, 12.10 is the net price and 12.10 *
    // 1.21 = 14.641 the gross one. With the article's price, the line holds the article's 10 net
    // and 12.10 gross.
    const PriceCase cases[] = {
        {"hotspot price with tax", true, true, 10, 12.10, 10, 12.10},
        {"hotspot price without tax", true, false, 12.10, 14.641, 12.10, 14.641},
        {"article price, amount ignored", false, true, 10, 12.10, 10, 12.10},
    };
    int booked = 0;
    for (const PriceCase& c : cases) {
        configure(c.pricesFromHotspot, c.taxIncluded, "7");
        ASSERT_EQ(description(verify(kMacA, "101", "john", "smith")), "Found") << c.name;
        const QByteArray answer = pay(kMacA, "12.10");
        ASSERT_EQ(status(answer), "1") << c.name << ": " << answer.constData();
        const QList<QVariantMap> rows = charges();
        ASSERT_EQ(rows.size(), ++booked) << c.name;
        const QVariantMap& row = rows.last();
        // The procedure multiplies or divides by the tax rate in floating point, so the figures
        // are compared with a small tolerance.
        EXPECT_NEAR(row["PRECIO"].toDouble(), c.precio, 1e-9) << c.name;
        EXPECT_NEAR(row["PRECIOIVA"].toDouble(), c.precioIva, 1e-9) << c.name;
        EXPECT_NEAR(row["IMPORTE"].toDouble(), c.importe, 1e-9) << c.name;
        EXPECT_NEAR(row["IMPORTEIVA"].toDouble(), c.importeIva, 1e-9) << c.name;
        // The stay's own line has IDLIN 1, and a new line takes the next number.
        EXPECT_EQ(row["IDLIN"].toInt(), 2) << "the line after the newest one: " << c.name;
        EXPECT_EQ(row["CODARTICULO"].toInt(), 7);
        EXPECT_EQ(row["CODALMACEN"].toString(), "A1");
        EXPECT_EQ(row["IVA"].toDouble(), 21);
        EXPECT_EQ(row["VISIBLE"].toString(), "True");
        // Removing the added line brings the next number back to 2, so every case can expect the
        // same IDLIN. The row counter starts again for the same reason.
        server->Exec(QStringLiteral("DELETE FROM HRESERVASCARGOS WHERE IDLIN > 1"));
        booked = 0;
    }
}

// The procedure gets the hotspot's amount rounded to hundredths half away from zero, as every other type
// writes it.
TEST_F(IcgGateway, TheHotspotsAmountIsChargedInRoundedHundredths)
{
    // With tax not included, PRECIO is the hotspot's amount itself and shows the rounding without
    // a division by the tax rate.
    configure(true, false, "7");
    struct Case {
        QByteArray sent;
        // 2.675 is the telling value: as a binary double it lies slightly below 2.675, so rounding
        // that double would give 2.67 instead of 2.68. The amount 0.004 rounds to nothing, yet the
        // payment succeeds and books a line with price 0.
        double precio;
    } cases[] = {{"2.675", 2.68}, {"1234567.891", 1234567.89}, {"0.004", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.constData());
        ASSERT_EQ(description(verify(kMacA, "101", "john", "smith")), "Found");
        ASSERT_EQ(status(pay(kMacA, c.sent)), "1");
        // The lines of earlier cases stay in the table here; last() picks the one just booked.
        EXPECT_DOUBLE_EQ(charges().last()["PRECIO"].toDouble(), c.precio);
    }
}

TEST_F(IcgGateway, ChargeWithoutArticleOrLineIsAFailureAndBooksNothing)
{
    // The hotel has no article 99. The verify below still succeeds, since the article matters only
    // when a charge is booked.
    configure(true, true, "99");
    ASSERT_EQ(description(verify(kMacA, "101", "john", "smith")), "Found");
    QByteArray answer = pay(kMacA, "5");
    EXPECT_NE(status(answer), "1") << answer.constData();
    // The procedure reports its failure as a return value: 2 for the unknown article here, 1 for
    // the stay that can no longer be charged below.
    EXPECT_TRUE(logHas("InsertCarrecsHabitacio3 for room 101 returned 2"));

    configure(true, true, "7");
    ASSERT_EQ(description(verify(kMacA, "101", "john", "smith")), "Found");
    // Changes the stay after the verify has matched, so the refusal has to come from the
    // procedure's own look at the table and not from the guest remembered by the gateway.
    server->Exec(
        QStringLiteral("UPDATE HRESERVAS SET ESTADO = 4 WHERE HABITACION = '101'")); // checked out meanwhile
    answer = pay(kMacA, "5");
    EXPECT_NE(status(answer), "1") << answer.constData();
    EXPECT_TRUE(logHas("InsertCarrecsHabitacio3 for room 101 returned 1"));
    // Covers both attempts, as neither may leave a line behind.
    EXPECT_TRUE(charges().isEmpty());
}

TEST_F(IcgGateway, MissingObjectsAreCreatedAgainByTheNextConfiguration)
{
    // Without the view the verify statement itself fails. The hotspot must then hear of a server
    // error, not that the guest is unknown.
    server->Exec(QStringLiteral("DROP VIEW OCUPANTSRESERVA"));
    EXPECT_EQ(description(verify(kMacA, "101", "john", "smith")), "Server Error");
    configure(true, true, "7");
    EXPECT_TRUE(logHas("ICG gateway object OCUPANTSRESERVA created"));
    EXPECT_EQ(description(verify(kMacA, "101", "john", "smith")), "Found");
}

// A server out of reach at the configuration takes the reopen path, as a broken connection does.
TEST_F(IcgGateway, ServerOutOfReachAtConfigurationIsOpenedOnceMore)
{
    // The driver tries a failed open once more. One failing open is therefore made good by the
    // second, while two failing opens or a link that stays down end in the closed state with the
    // last error in the log.
    const struct {
        const char* name;
        std::function<void(TIcgSqliteServer&)> cutOff;
        QByteArray line;
        int states;
        QByteArray verifyAnswer;
    } cases[] = {
        {"back for the second open", [](TIcgSqliteServer& s) { s.FailNextOpens(1); },
         "Database connection failed and re-established, please retry!", IcgStates::Open, "Found"},
        {"link down", [](TIcgSqliteServer& s) { s.SetLinkDown(true); },
         "Database connection failed permanently.  Please, retry later\r\nError message: stand-in: the "
         "server "
         "does not answer",
         IcgStates::Closed, "Server Disconnected"},
        {"both opens fail", [](TIcgSqliteServer& s) { s.FailNextOpens(2); },
         "Database connection failed permanently.  Please, retry later\r\nError message: stand-in: the "
         "server "
         "does not answer",
         IcgStates::Closed, "Server Disconnected"},
    };
    for (const auto& c : cases) {
        // SetUp and the earlier cases have logged their own lines; the counts below must see this
        // case alone.
        app->log().Clear();
        c.cutOff(*server);
        configure(true, true, "7");
        EXPECT_EQ(logCount(c.line), 1) << c.name << ": " << app->log().lines().join('|').constData();
        // An open failure that is not retried is logged in another form, with the connection
        // string after a colon and a line break. It must not appear here.
        EXPECT_FALSE(logHas(" :\r\n")) << c.name;
        // Set-up is skipped even when the second open succeeds. The verify in that case can still
        // find its guest because SetUp created the gateway's objects earlier.
        EXPECT_FALSE(logHas("ICG gateway")) << "set-up skipped: " << c.name;
        EXPECT_EQ(engine().ConnectionStates(), c.states) << c.name;
        // The link is back before the verify, so the closed cases show that a verify does not open
        // the connection by itself: that takes another configuration.
        server->SetLinkDown(false);
        EXPECT_EQ(description(verify(kMacA, "101", "john", "smith")), c.verifyAnswer) << c.name;
    }
}

// SQLite's own open failure (the file's folder is missing) stands for a server that is not there.
TEST_F(IcgGateway, DatabaseFileOutOfReachTakesTheReopenPath)
{
    server = std::make_unique<TIcgSqliteServer>(home.dataFile(QStringLiteral("missing/icg.sqlite")));
    // The factory belongs to a server object, so the new server needs its own one installed before
    // the driver is configured again.
    SetIcgDatabaseFactoryForTests(server->Factory());
    app->log().Clear();
    configure(true, true, "7");
    // The text stops at the error message because what follows is SQLite's own wording.
    EXPECT_EQ(logCount("Database connection failed permanently.  Please, retry later\r\nError message: "), 1)
        << app->log().lines().join('|').constData();
    EXPECT_EQ(engine().ConnectionStates(), IcgStates::Closed);
    EXPECT_EQ(description(verify(kMacA, "101", "john", "smith")), "Server Disconnected");
}

TEST_F(IcgGateway, ConnectionLostDuringRequestsTriesToReconnect)
{
    ASSERT_EQ(description(verify(kMacA, "101", "john", "smith")), "Found");
    // The link breaks between the verify and the payment, so it is the charge that discovers it.
    // The link also stays down for the reconnection, which therefore fails for good.
    server->SetLinkDown(true);
    const QByteArray answer = pay(kMacA, "5");
    EXPECT_NE(status(answer), "1") << answer.constData();
    EXPECT_TRUE(logHas("Database connection failed permanently.  Please, retry later\r\nError message: "));
    EXPECT_TRUE(charges().isEmpty());
    EXPECT_EQ(description(verify(kMacA, "101", "john", "smith")), "Server Disconnected");
}

TEST_F(IcgGateway, HangingStatementLeavesTheEndpointAnswering)
{
    // With the lock held, the next statement waits inside the worker thread until its time-out.
    server->HoldLock();
    const QUrl url =
        QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(app->server().serverPort()) +
                          "/verify?ip=10.0.0.5&mac=" + kMacA + "&room=101&firstname=john&lastname=smith");
    // Sent directly, because verify() returns only with the answer and this request has to stay
    // open while a second one is made.
    QNetworkReply* hanging = hotspot.get(QNetworkRequest(url));
    // The second request may go out only when the first one's statement is running; otherwise the
    // two could meet in another order.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (engine().ConnectionStates() & IcgStates::Executing) != 0; }, 3000));

    // The endpoint answers at once that it is still working on the first request.
    const QByteArray other = verify(kMacB, "102", "mary", "jones");
    EXPECT_TRUE(other.contains("Working on previous request")) << other.constData();
    EXPECT_FALSE(hanging->isFinished()) << "the second answer came while the statement still waited";

    QSignalSpy done(hanging, &QNetworkReply::finished);
    // The reply may have finished before the spy was connected, and that signal would not come
    // again, so the state is asked first.
    ASSERT_TRUE(hanging->isFinished() || done.wait(5000));
    // The lock is still held here, so it is the statement's time-out that ends the first request
    // and not the release below.
    EXPECT_EQ(description(hanging->readAll()), "Server Error");
    EXPECT_TRUE(logHas("ICG statement ran past its time-out"));
    hanging->deleteLater();

    server->ReleaseLock();
    EXPECT_EQ(description(verify(kMacB, "102", "mary", "jones")), "Found");
}

// A charge still running when the engine gave up on it is booked once the server lets it through: the
// hotspot keeps its "Timeout", the log and the journal keep the worker's result, linked to the timed-out
// payment, and the next request gets its own answer.
TEST_F(IcgGateway, AChargeBookedAfterTheTimeoutIsRecordedAsLate)
{
    {
        // Statements may run as long as the engine usually waits, longer than the shortened time-out.
        TTimings usual = timings();
        // Starts from the shortened timings and lengthens only the engine's time-out while the
        // driver is configured. Leaving the block brings the short value back, so the engine gives
        // up on the payment well before the waiting statement does.
        usual.engineTimeoutMs = TTimings().engineTimeoutMs;
        ScopedTimings patient{usual};
        configure(true, true, "7");
    }
    ASSERT_EQ(description(verify(kMacA, "101", "john", "smith")), "Found");
    server->HoldLock();
    const QByteArray answer = pay(kMacA, "4.20");
    // Released only after the hotspot has its answer, so the charge is certain to be booked too
    // late.
    server->ReleaseLock();
    ASSERT_EQ(description(answer), "Timeout") << answer.constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logHas("Late PMS answer for room 101: Success"); }, 8000));
    EXPECT_EQ(charges().size(), 1);
    expectLateAnswerLinkedToTimeout("101", "4.20", "Success");

    EXPECT_EQ(description(verify(kMacB, "102", "mary", "jones")), "Found");
    // The count is still one: the second guest's answer was delivered as an answer and not logged
    // as a late one.
    EXPECT_EQ(logCount("Late PMS answer"), 1);
}

} // namespace
