// CMNET end to end: the simulated PMS writes the guest file and books the charge lines; hotspot
// requests go over HTTP through the endpoint, the engine and the CMNET driver.
#include "base/clock.h"
#include "drivers/cmnet/cmnetdriver.h"
#include "drivers/cmnet/cmnetmodule.h"
#include "sim/cmnetsimulator.h"
#include "support/linkgatewayfixture.h"

#include <QFile>
#include <QSaveFile>
#include <sys/stat.h>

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
        ConfigureCmnet(engine(), sim->guestFile().toLocal8Bit(), sim->paymentFile().toLocal8Bit(), true);
        app->state().InterfaceCode = InterfaceCodes::Cmnet;
    }
    TCmnetDriver& driver() { return *dynamic_cast<TCmnetDriver*>(engine().driverFor(InterfaceCodes::Cmnet)); }
    // Reads the guest file now and waits until the read has ended.
    void readGuestFile()
    {
        driver().ReadGuestFile();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !driver().Reading(); }, 20000));
    }
    void configure(const QString& guestFile, const QString& paymentFile)
    {
        ConfigureCmnet(engine(), guestFile.toLocal8Bit(), paymentFile.toLocal8Bit(), true);
        app->state().InterfaceCode = InterfaceCodes::Cmnet;
    }
    QString folderFile(const QString& name) const { return QFileInfo(sim->guestFile()).dir().filePath(name); }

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
    ConfigureCmnet(engine(), sim->guestFile().toLocal8Bit(), sim->paymentFile().toLocal8Bit(), true);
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
        {"lower-case chin",
         {"chin 101 01/03/2021 10/03/2021 JOHN SMITH"},
         "101",
         "john",
         "smith",
         {},
         "Found",
         1},
        {"angle brackets",
         {"<CHIN> <101> <01/03/2021> <10/03/2021> <JOHN> <SMITH>"},
         "101",
         "john",
         "smith",
         {},
         "Found",
         1},
        {"CHIN then CHOUT", {john, "CHOUT 101"}, "101", "john", "smith", {}, "Not Found", 1},
        {"departure today",
         {"CHIN 101 01/03/2021 05/03/2021 JOHN SMITH"},
         "101",
         "john",
         "smith",
         {},
         "Found",
         1},
        {"departure yesterday",
         {"CHIN 101 01/03/2021 04/03/2021 JOHN SMITH"},
         "101",
         "john",
         "smith",
         {},
         "Not Found",
         1},
        {"exact names only", {john}, "101", "john", "smyth", {}, "Not Found", 1},
        {"last name alone is not enough", {john}, "101", "", "smith", {}, "Not Found", 1},
        {"reservation number as room",
         {"CHIN R77 01/03/2021 10/03/2021 JOHN SMITH"},
         "",
         "john",
         "smith",
         "&resno=R77",
         "Found",
         1},
        {"two matching records", {john, john}, "101", "john", "smith", {}, "Found", 2},
        {"bad line skipped",
         {"CHIN 100 xx/03/2021 10/03/2021 ANN LEE", john},
         "101",
         "john",
         "smith",
         {},
         "Found",
         1},
    };
    for (const VerifyCase& c : cases) {
        sim->WriteGuestFile(c.file);
        ConfigureCmnet(engine(), sim->guestFile().toLocal8Bit(), sim->paymentFile().toLocal8Bit(), true);
        app->state().InterfaceCode = InterfaceCodes::Cmnet;
        readGuestFile();
        QSignalSpy results(&engine(), &TPmsEngine::verifyFinished);
        const QByteArray answer = verify(kMacA, c.room, c.first, c.last, c.extra);
        EXPECT_EQ(description(answer), c.description) << c.name << ": " << answer.constData();
        ASSERT_EQ(results.size(), 1) << c.name;
        EXPECT_EQ(results.at(0).at(0).value<TVerifyOutcome>().result.Guests.size(), c.guests) << c.name;
    }
    EXPECT_TRUE(logHas("xx/03/2021")) << "the skipped line is logged";
}

TEST_F(CmnetGateway, GuestFileIsReadAgainByTheTimer)
{
    start({});
    EXPECT_EQ(description(verify(kMacA, "101", "john", "smith")), "Not Found");
    sim->WriteGuestFile({"CHIN 101 01/03/2021 10/03/2021 JOHN SMITH"});
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !driver().guests().isEmpty(); }, timings().cmnetRereadMs * 3 + 1000));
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

// The charge line carries the amount rounded from the hotspot's decimal, half away from zero, whatever
// its size.
TEST_F(CmnetGateway, AmountsAreWrittenRoundedFromTheHotspotsDecimal)
{
    start({"CHIN 101 01/03/2021 10/03/2021 JOHN SMITH"});
    ASSERT_EQ(description(verify(kMacA, "101", "john", "smith")), "Found");
    struct Case {
        QByteArray sent, written;
    } cases[] = {{"1234567.891", "1234567,89"},
                 {"2.675", "000002,68"},
                 {"0", "000000,00"},
                 {"25000000.005", "25000000,01"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.constData());
        ASSERT_EQ(status(pay(kMacA, c.sent)), "1");
        EXPECT_EQ(
            sim->TakePaymentLines(),
            QList<QByteArray>{"INTUH 101 05032021T14:03:09 05032021T14:08:09 5 " + c.written + " HSIA 1"});
    }
}

TEST_F(CmnetGateway, ForgedRoomIsRefusedAndNothingIsWritten)
{
    // Found through the reservation number, while the room field carries a blank that would shift the fields.
    start({"CHIN R77 01/03/2021 10/03/2021 JOHN SMITH"});
    ASSERT_EQ(description(verify(kMacA, "9%20INTUH%209", "john", "smith", "&resno=R77")), "Found");
    QSignalSpy payments(&engine(), &TPmsEngine::paymentFinished);
    const QByteArray answer = pay(kMacA, "5");
    ASSERT_EQ(payments.size(), 1);
    EXPECT_EQ(payments.at(0).at(0).value<TPaymentOutcome>().resultText, "Guest not verified")
        << answer.constData();
    EXPECT_FALSE(QFile::exists(sim->paymentFile()));
}

// Writes the guest file with exactly `size` bytes: lines the reading ignores, then lastLine. It replaces
// the file whole, as a tick must not read it half written.
void WriteGuestFileOfSize(const QString& path, qint64 size, const QByteArray& lastLine)
{
    QSaveFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray filler = "REMARK " + QByteArray(1016, 'x') + "\r\n";
    const QByteArray last = lastLine + "\r\n";
    qint64 left = size - last.size();
    for (; left >= filler.size(); left -= filler.size())
        f.write(filler);
    f.write(QByteArray(left, '\n'));
    f.write(last);
    ASSERT_TRUE(f.commit());
    ASSERT_EQ(QFileInfo(path).size(), size);
}

const QByteArray kJohn = "CHIN 101 01/03/2021 10/03/2021 JOHN SMITH";
const QByteArray kMary = "CHIN 102 01/03/2021 10/03/2021 MARY JONES";

// A FIFO named as the guest file at the first configuration: opening it would wait for a writer.
TEST_F(CmnetGateway, FifoAsTheFirstGuestFileLeavesTheGatewayAnswering)
{
    const QString fifo = folderFile(QStringLiteral("OUTFRONT.FIFO"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    configure(fifo, sim->paymentFile());
    EXPECT_EQ(description(verify(kMacA, "101", "john", "smith")), "Not Found");
    EXPECT_TRUE(hotspotGet("/health").contains("CMNET"));
    EXPECT_TRUE(logHas("CMNET guest file " + QFile::encodeName(fifo) +
                       " is not a regular file: refused, the guests read last are kept"));
}

// Whatever else the path names, the guests read last stay and the gateway keeps answering.
TEST_F(CmnetGateway, GuestFileThatIsNoRegularFileIsRefused)
{
    struct Case {
        const char* name;
        std::function<QString()> make;
    };
    const Case cases[] = {
        {"FIFO",
         [&] {
             const QString fifo = folderFile(QStringLiteral("OUTFRONT.FIFO"));
             ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
             return fifo;
         }},
        {"endless device", [] { return QStringLiteral("/dev/zero"); }},
        {"folder",
         [&] {
             const QString folder = folderFile(QStringLiteral("OUTFRONT.DIR"));
             QDir().mkpath(folder);
             return folder;
         }},
    };
    start({kJohn});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.make();
        configure(path, sim->paymentFile());
        readGuestFile();
        EXPECT_EQ(logCount("CMNET guest file " + QFile::encodeName(path) +
                           " is not a regular file: refused, the guests read last are kept"),
                  1);
        EXPECT_TRUE(hotspotGet("/health").contains("CMNET"));
        EXPECT_EQ(description(verify(kMacA, "101", "john", "smith")), "Found");
    }
}

// A file up to the cap is read (the verify right after the first configuration waits for it); a larger
// one is refused once, and the guests read before stay.
TEST_F(CmnetGateway, GuestFilePastTheSizeCapIsRefusedOnce)
{
    // The first verify waits for a read of 16 MiB: on a loaded machine that may take longer than the
    // short request time-out.
    TTimings patient = PatientTimings();
    patient.cmnetRereadMs = 100;
    const ScopedTimings patientTimings(patient);
    WriteGuestFileOfSize(sim->guestFile(), kCmnetGuestFileMaxBytes, kJohn);
    configure(sim->guestFile(), sim->paymentFile());
    ASSERT_EQ(description(verify(kMacA, "101", "john", "smith")), "Found");

    WriteGuestFileOfSize(sim->guestFile(), kCmnetGuestFileMaxBytes + 1, kMary);
    for (int i = 0; i < 3; ++i)
        readGuestFile();
    EXPECT_EQ(logCount("is larger than " + QByteArray::number(kCmnetGuestFileMaxBytes) + " bytes"), 1);
    EXPECT_EQ(description(verify(kMacA, "101", "john", "smith")), "Found");
    EXPECT_EQ(description(verify(kMacA, "102", "mary", "jones")), "Not Found");
}

// The file is read again only when it changed: here in place, to the same size, with only its
// modification time telling.
TEST_F(CmnetGateway, UnchangedGuestFileIsNotReadAgain)
{
    // Only the reads asked for below: no tick may catch the file while it is rewritten in place.
    TTimings noTicks = timings();
    noTicks.cmnetRereadMs = 3600 * 1000;
    const ScopedTimings noTickTimings(noTicks);
    app->log().setLogEnabled(true);
    const QDateTime anHourAgo = QDateTime::currentDateTime().addSecs(-3600);
    const auto writeInPlace = [&](const QByteArray& line, const QDateTime& modified) {
        QFile f(sim->guestFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(line + "\r\n");
        f.flush(); // the time set below must come after the last write
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    };
    const QByteArray reads = "CMNET guest file " + sim->guestFile().toLocal8Bit() + " read:";
    writeInPlace(kJohn, anHourAgo);
    configure(sim->guestFile(), sim->paymentFile());
    ASSERT_EQ(description(verify(kMacA, "101", "john", "smith")), "Found");
    for (int i = 0; i < 3; ++i)
        readGuestFile();
    EXPECT_EQ(logCount(reads), 1);

    writeInPlace("CHIN 101 01/03/2021 10/03/2021 JANE SMITH", anHourAgo.addSecs(1));
    readGuestFile();
    EXPECT_EQ(logCount(reads), 2);
    EXPECT_EQ(description(verify(kMacA, "101", "jane", "smith")), "Found");
}

// A file of broken lines must not flood the log: the first few are named, the rest counted.
TEST_F(CmnetGateway, ManySkippedLinesAreCountedNotEachLogged)
{
    QList<QByteArray> lines(TCmnetGuestFile::kProblemsKept + 5, "CHIN 100 xx/03/2021 10/03/2021 ANN LEE");
    lines << kJohn;
    sim->WriteGuestFile(lines);
    {
        // Written long ago: no tick reads it again.
        QFile f(sim->guestFile());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    configure(sim->guestFile(), sim->paymentFile());
    ASSERT_EQ(description(verify(kMacA, "101", "john", "smith")), "Found");
    EXPECT_EQ(logCount("cannot be read: line skipped"), TCmnetGuestFile::kProblemsKept);
    EXPECT_EQ(logCount("5 more lines whose date cannot be read: skipped"), 1);
}

// A payment file that is no regular file is refused: the charge goes nowhere else, the hotspot learns
// the reason but not the server's path, the log names the path.
TEST_F(CmnetGateway, PaymentFileThatIsNoRegularFileIsRefused)
{
    struct Case {
        const char* name;
        std::function<void(const QString&, const QString&)> make; // (payment file, another file)
        QByteArray reason;
    };
    const Case cases[] = {
        {"link to another file",
         [](const QString& payment, const QString& other) {
             QFile f(other);
             f.open(QIODevice::WriteOnly);
             f.write("SECRET\r\n");
             f.close();
             QFile::link(other, payment);
         },
         "is a symbolic link: refused, nothing written"},
        {"link to nowhere", [](const QString& payment, const QString& other) { QFile::link(other, payment); },
         "is a symbolic link: refused, nothing written"},
        {"FIFO",
         [](const QString& payment, const QString&) {
             ::mkfifo(QFile::encodeName(payment).constData(), 0600);
         },
         "is not a regular file: refused, nothing written"},
    };
    start({kJohn});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString payment = folderFile("INFRONT" + QString::number(++n) + ".TXT");
        const QString other = folderFile("OTHER" + QString::number(n) + ".TXT");
        c.make(payment, other);
        QFile otherFile(other);
        const QByteArray before = otherFile.open(QIODevice::ReadOnly) ? otherFile.readAll() : QByteArray();
        otherFile.close();
        configure(sim->guestFile(), payment);
        ASSERT_EQ(description(verify(kMacA, "101", "john", "smith")), "Found");
        const QByteArray answer = pay(kMacA, "12.5");
        EXPECT_EQ(answer, "ERROR: CMNET payment file " + c.reason);
        EXPECT_FALSE(answer.contains(QFile::encodeName(home.path()))) << answer.constData();
        EXPECT_TRUE(logHas("CMNET payment file " + QFile::encodeName(payment) + ' ' + c.reason));
        EXPECT_EQ(QFile::exists(other), !before.isEmpty()) << "nothing created behind the link";
        QFile after(other);
        EXPECT_EQ(after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray(), before);
    }
}

} // namespace
