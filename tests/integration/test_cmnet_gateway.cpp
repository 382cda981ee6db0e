// CMNET end to end: the simulated PMS writes the guest file and books the charge lines; hotspot
// requests go over HTTP through the endpoint, the engine and the CMNET driver.
#include "base/clock.h"
#include "drivers/cmnet/cmnetdriver.h"
#include "sim/cmnetsimulator.h"
#include "support/linkgatewayfixture.h"

#include <QFile>

namespace {

const QByteArray kMacA = "AA-00-00-00-00-01";
const QDate kToday(2021, 3, 5);

class CmnetGateway : public LinkGatewayFixture {
protected:
    void SetUp() override
    {
        TClock::setForTests([] { return QDateTime(kToday, QTime(14, 3, 9)); });
        LinkGatewayFixture::SetUp();
        sim = std::make_unique<TCmnetSimulator>(home.dataFile(QStringLiteral("cmnet")));
    }
    void TearDown() override { TClock::setForTests({}); }

    // Writes the guest file, then configures (the first configuration reads it at once).
    void start(const QList<QByteArray>& lines)
    {
        sim->WriteGuestFile(lines);
        engine().ConfigureCmnet(sim->guestFile().toLocal8Bit(), sim->paymentFile().toLocal8Bit(), true);
        app->state().InterfaceCode = InterfaceCodes::Cmnet;
    }
    TCmnetDriver& driver() { return *dynamic_cast<TCmnetDriver*>(engine().driverFor(InterfaceCodes::Cmnet)); }

    static TTimings FastReread()
    {
        TTimings t = timings();
        t.cmnetRereadMs = 100;
        return t;
    }

    ScopedTimings fastReread{FastReread()};
    std::unique_ptr<TCmnetSimulator> sim;
};

// CMNET compares names only (a reservation number stands for the room when the room is missing).
TEST_F(CmnetGateway, ABirthDateOrReservationNumberAloneNamesNobody)
{
    sim->WriteSampleGuests(kToday);
    engine().ConfigureCmnet(sim->guestFile().toLocal8Bit(), sim->paymentFile().toLocal8Bit(), true);
    app->state().InterfaceCode = InterfaceCodes::Cmnet;
    ASSERT_EQ(description(verify(kMacA, "101", "john", "smith")), "Found");
    expectUnnamedVerifiesNotFound("101", {}, {});
}

struct VerifyCase {
    const char* name;
    QList<QByteArray> file;
    QByteArray room, first, last, extra;
    QByteArray description;
    int guests;
};

TEST_F(CmnetGateway, VerifyTable)
{
    const QByteArray john = "CHIN 101 01/03/2021 10/03/2021 JOHN SMITH";
    const VerifyCase cases[] = {
        {"check-in", {john}, "101", "John", "Smith", {}, "Found", 1},
        {"lower-case chin", {"chin 101 01/03/2021 10/03/2021 JOHN SMITH"}, "101", "john", "smith", {}, "Found", 1},
        {"angle brackets", {"<CHIN> <101> <01/03/2021> <10/03/2021> <JOHN> <SMITH>"}, "101", "john", "smith", {},
         "Found", 1},
        {"CHIN then CHOUT", {john, "CHOUT 101"}, "101", "john", "smith", {}, "Not Found", 1},
        {"departure today", {"CHIN 101 01/03/2021 05/03/2021 JOHN SMITH"}, "101", "john", "smith", {}, "Found", 1},
        {"departure yesterday", {"CHIN 101 01/03/2021 04/03/2021 JOHN SMITH"}, "101", "john", "smith", {},
         "Not Found", 1},
        {"exact names only", {john}, "101", "john", "smyth", {}, "Not Found", 1},
        {"last name alone is not enough", {john}, "101", "", "smith", {}, "Not Found", 1},
        {"reservation number as room", {"CHIN R77 01/03/2021 10/03/2021 JOHN SMITH"}, "", "john", "smith",
         "&resno=R77", "Found", 1},
        {"two matching records", {john, john}, "101", "john", "smith", {}, "Found", 2},
        {"bad line skipped", {"CHIN 100 xx/03/2021 10/03/2021 ANN LEE", john}, "101", "john", "smith", {}, "Found", 1},
    };
    for (const VerifyCase& c : cases) {
        sim->WriteGuestFile(c.file);
        engine().ConfigureCmnet(sim->guestFile().toLocal8Bit(), sim->paymentFile().toLocal8Bit(), true);
        app->state().InterfaceCode = InterfaceCodes::Cmnet;
        driver().ReadGuestFile();
        QSignalSpy results(&engine(), &TPmsEngine::onClaritySearch);
        const QByteArray answer = verify(kMacA, c.room, c.first, c.last, c.extra);
        EXPECT_EQ(description(answer), c.description) << c.name << ": " << answer.constData();
        ASSERT_EQ(results.size(), 1) << c.name;
        EXPECT_EQ(results.at(0).at(1).value<TClaritySearchResult>().Guests.size(), c.guests) << c.name;
    }
    EXPECT_TRUE(logHas("xx/03/2021")) << "the skipped line is logged";
}

TEST_F(CmnetGateway, GuestFileIsReadAgainByTheTimer)
{
    start({});
    EXPECT_EQ(description(verify(kMacA, "101", "john", "smith")), "Not Found");
    sim->WriteGuestFile({"CHIN 101 01/03/2021 10/03/2021 JOHN SMITH"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !driver().guests().isEmpty(); }, timings().cmnetRereadMs * 3 + 1000));
    QFile::remove(sim->guestFile());
    EXPECT_EQ(description(verify(kMacA, "101", "john", "smith")), "Found") << "the last guests read stay";
}

TEST_F(CmnetGateway, PaymentsAreAppendedAndThePmsLinesStay)
{
    start({"CHIN 101 01/03/2021 10/03/2021 JOHN SMITH"});
    {
        QFile f(sim->paymentFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("INTUH 100 01032021T10:00:00 01032021T10:05:00 5 000001,00 HSIA 1"); // no line end yet
    }
    ASSERT_EQ(description(verify(kMacA, "101", "john", "smith")), "Found");
    ASSERT_EQ(status(pay(kMacA, "12.5")), "1");
    ASSERT_EQ(status(pay(kMacA, "7.25")), "1");
    EXPECT_EQ(sim->PaymentFileBytes(),
              "INTUH 100 01032021T10:00:00 01032021T10:05:00 5 000001,00 HSIA 1\r\n"
              "INTUH 101 05032021T14:03:09 05032021T14:08:09 5 000012,50 HSIA 1\r\n"
              "INTUH 101 05032021T14:03:09 05032021T14:08:09 5 000007,25 HSIA 1\r\n");

    // The PMS books and removes the lines; the next payment must not bring them back.
    EXPECT_EQ(sim->TakePaymentLines().size(), 3);
    ASSERT_EQ(status(pay(kMacA, "0")), "1");
    EXPECT_EQ(sim->TakePaymentLines(),
              QList<QByteArray>{"INTUH 101 05032021T14:03:09 05032021T14:08:09 5 000000,00 HSIA 1"});
}

TEST_F(CmnetGateway, ForgedRoomIsRefusedAndNothingIsWritten)
{
    // Found through the reservation number, while the room field carries a blank that would shift the fields.
    start({"CHIN R77 01/03/2021 10/03/2021 JOHN SMITH"});
    ASSERT_EQ(description(verify(kMacA, "9%20INTUH%209", "john", "smith", "&resno=R77")), "Found");
    QSignalSpy payments(&engine(), &TPmsEngine::onClarityPayment);
    const QByteArray answer = pay(kMacA, "5");
    ASSERT_EQ(payments.size(), 1);
    EXPECT_EQ(payments.at(0).at(6).toByteArray(), "Guest not verified") << answer.constData();
    EXPECT_FALSE(QFile::exists(sim->paymentFile()));
}

} // namespace
