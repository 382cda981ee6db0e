// Start-up and shutdown of the headless gateway: the real application object in a temporary home,
// and the roomgated binary run as a process.
#include "app/core/commandline.h"
#include "app/core/exceptionloggingapplication.h"
#include "app/core/gatewayapp.h"
#include "app/core/settingscontroller.h"
#include "config/settingsmodel.h"
#include "config/settingsstore.h"
#include "engine/pmsengine.h"
#include "gateway/hotspothttpserver.h"
#include "log/operatorlog.h"

#include "support/freeport.h"
#include "support/rawhttpclient.h"
#include "support/temphome.h"
#include "support/testfiles.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Starts the gateway application in temporary home folders, changes small settings files
// beforehand, and checks the outcome through its state, its log and real HTTP requests. Most tests
// follow one order: write the files, construct the application, start it, then look, because the
// settings are read at start-up. The options built here bind to loopback and keep the log off
// stderr. Log checks on disk go through a helper that first waits for the writer. Two groups work
// without that object: one tries the command-line parser alone, the other runs the daemon as a
// separate process and ends it with a signal.
TGatewayOptions optionsFor(const TempHome& home, quint16 port)
{
    TGatewayOptions o;
    o.home = home.path();
    o.port = port;
    o.listen = QHostAddress::LocalHost;
    o.logToStderr = false;
    return o;
}

// The operator log file once the log's writer has caught up.
QByteArray readLogFile(TGatewayApp& app)
{
    app.log().waitUntilWritten();
    return FileBytes(app.log().filePath(), {});
}

// The home folder does not exist beforehand, which is why the options are filled in by hand: the
// path lies one level below an existing temporary folder. With nothing stored, the interface code
// must be 0 and guest payments must be on.
TEST(GatewayApp, FreshHomeCreatesTheDataFolderAndStartsTheEndpoint)
{
    QTemporaryDir dir;
    TGatewayOptions o;
    o.home = dir.path() + "/newhome";
    o.port = FreePort();
    o.listen = QHostAddress::LocalHost;
    o.logToStderr = false;
    TGatewayApp app(o);
    ASSERT_TRUE(app.start());
    EXPECT_TRUE(QFile::exists(o.home + "/data"));
    EXPECT_TRUE(app.state().DataFolder.endsWith('/'));
    EXPECT_EQ(app.state().InterfaceCode, 0);
    EXPECT_TRUE(app.state().GuestPays);
    // The text before it is the time stamp's closing bracket and two blanks; CRLF ends the entry.
    EXPECT_TRUE(readLogFile(app).contains("]  STARTING API INTERFACE\r\n"));
    TRawHttpClient client(o.port);
    // "1,5x" is no number because of its last letter. The answer quotes it as "1,5X", so the value
    // has been put in upper case by the time it is converted.
    client.get("/cloudpayment?mac=x&amount=1,5x");
    const auto r = client.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "ERROR: '1,5X' is not a valid floating point value");
}

// A bad small file must not keep the endpoint down: it is logged and its defaults are used.
TEST(GatewayApp, BadSmallFilesAreLoggedAndTheEndpointStillStarts)
{
    // One file is empty, one stops after two lines, and one has all four lines but a letter in the
    // third. Each must produce an exception entry in the log.
    struct Case {
        const char* name;
        QString file;
        QByteArray content;
    } cases[] = {
        {"empty payment.dat", "payment.dat", ""},
        {"short micros file", "micros_payment_method.dat", "1\r\n0\r\n"},
        {"non-number in the micros file", "micros_payment_method.dat", "1\r\n0\r\nx\r\n7\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new home for each case, so that one bad file cannot influence the next case.
        TempHome home;
        WriteFileBytes(home.dataFile(c.file), c.content);
        const quint16 port = FreePort();
        TGatewayApp app(optionsFor(home, port));
        EXPECT_TRUE(app.start());
        const QByteArray log = readLogFile(app);
        EXPECT_TRUE(log.contains("]  === EXCEPTION: ")) << log.constData();
        EXPECT_TRUE(log.contains("]  STARTING API INTERFACE"));
        // The default holds: with payment.dat empty or absent, guests can still pay.
        EXPECT_TRUE(app.state().GuestPays);
        EXPECT_NE(app.engine(), nullptr);
        TRawHttpClient client(port);
        // The path is unknown to the gateway, but any answer proves that the endpoint is
        // listening.
        client.get("/x");
        EXPECT_TRUE(client.next());
    }
}

// The value is surrounded by blanks and a line end, which must not keep it from being read as 0.
// The endpoint plays no part here, so the result of start() is not looked at.
TEST(GatewayApp, PaymentFileSwitchesGuestPaymentsOff)
{
    TempHome home;
    WriteFileBytes(home.dataFile("payment.dat"), " 0 \r\n");
    TGatewayApp app(optionsFor(home, FreePort()));
    app.start();
    EXPECT_FALSE(app.state().GuestPays);
}

// The switch in pmsini.ini reaches the real engine with the stored type's configuration.
TEST(GatewayApp, RoomOnlySwitchReachesTheEngine)
{
    // The first case has an ini file without the [Verification] section, which must leave the
    // switch off.
    struct Case {
        const char* name;
        QByteArray pmsIni;
        bool allowed;
    } cases[] = {
        {"no key", "[Max_Letters]\r\nChecked=0\r\n", false},
        {"switched on", "[Verification]\r\nRoomOnly=1\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        WriteFileBytes(home.dataFile("pmsini.ini"), c.pmsIni);
        // The store is a temporary and is gone at the end of this statement, before the
        // application opens the same folder. Interface 3 is stored so that start-up configures a
        // real link.
        TSettingsStore(home.dataDir())
            .Store(TTableId::Main, {{"InterfaceID", 3}, {"Address", QByteArray("127.0.0.1")}});
        TGatewayApp app(optionsFor(home, FreePort()));
        ASSERT_TRUE(app.start());
        ASSERT_NE(app.engine(), nullptr);
        EXPECT_EQ(app.engine()->RoomOnlyVerificationAllowed(), c.allowed);
    }
}

// The guest cache's limits come from pmsini.ini at start-up and again on a reload.
TEST(GatewayApp, CacheLimitsReachTheEngineAtStartAndOnReload)
{
    TempHome home;
    WriteFileBytes(home.dataFile("pmsini.ini"), "[Cache]\r\nKeepDays=5\r\nMaxEntries=700\r\n");
    TGatewayApp app(optionsFor(home, FreePort()));
    ASSERT_TRUE(app.start());
    ASSERT_NE(app.engine(), nullptr);
    EXPECT_EQ(app.engine()->cacheLimits().keepDays, 5);
    EXPECT_EQ(app.engine()->cacheLimits().maxEntries, 700);

    // The new file no longer mentions KeepDays. The reload must go back to the default of 30 and
    // not keep the 5 read earlier, while MaxEntries changes from 700 to 90.
    WriteFileBytes(home.dataFile("pmsini.ini"), "[Cache]\r\nMaxEntries=90\r\n");
    ASSERT_TRUE(app.reloadSettings());
    EXPECT_EQ(app.engine()->cacheLimits().keepDays, 30);
    EXPECT_EQ(app.engine()->cacheLimits().maxEntries, 90);
}

// Start-up must append to an existing log file. The expected beginning ends in "[", the bracket
// that opens the first new entry directly after the old text.
TEST(GatewayApp, ThePreviousLogContinues)
{
    TempHome home;
    WriteFileBytes(home.dataFile("PMSLog.txt"), "[old]  earlier run\r\n\r\n");
    TGatewayApp app(optionsFor(home, FreePort()));
    app.start();
    const QByteArray log = readLogFile(app);
    EXPECT_TRUE(log.startsWith("[old]  earlier run\r\n\r\n["));
    EXPECT_TRUE(log.contains("STARTING API INTERFACE"));
}

// Another server holds the port, so the first start has to fail with a log entry. Once the port is
// free, the same application object must be able to start its endpoint without being built again.
TEST(GatewayApp, ATakenPortIsLoggedAndASecondStartCanSucceed)
{
    TempHome home;
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    TGatewayApp app(optionsFor(home, squatter.serverPort()));
    EXPECT_FALSE(app.start());
    const QByteArray log = readLogFile(app);
    EXPECT_TRUE(log.contains("]  ERROR STARTING API INTERFACE"));
    // The bracket and the two blanks matter here: "ERROR STARTING API INTERFACE" contains the
    // shorter text, and only the prefix tells a successful start from a failed one.
    EXPECT_FALSE(log.contains("]  STARTING API INTERFACE"));
    // The port must be released before the restart, which tries the same number again.
    squatter.close();
    EXPECT_TRUE(app.restartEndpoint());
}

// Save stops the endpoint, pauses and listens again; it says so in its own lines only.
TEST(GatewayApp, SaveRestartsTheEndpointWithItsOwnLogLines)
{
    TTimings t;
    // The pause between stopping and listening again is cut to 20 ms to keep the test short.
    t.savePauseMs = 20;
    ScopedTimings fast(t);
    TempHome home;
    const quint16 port = FreePort();
    TGatewayApp app(optionsFor(home, port));
    ASSERT_TRUE(app.start());
    // Remembers how long the log is now, so that the entries from start-up are left out of the
    // comparison below.
    const int before = int(app.log().lines().size());

    app.settingsModel().setCurrentItem(TSettingsModel::ItemOfCode(6)); // Generic XML
    ASSERT_TRUE(app.settingsController()->Save());
    // Save() returns while the endpoint is still paused. The restart happens later from the event
    // loop, so the test has to keep that loop running until nothing is pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.settingsController()->savePending(); }, 2000));

    QByteArrayList entries;
    // Reduces each new line to its message by cutting after the time stamp: three characters are
    // skipped, the bracket and two blanks. Lines without a stamp are passed over.
    for (int i = before; i < app.log().lines().size(); ++i) {
        const QByteArray& line = app.log().lines().at(i);
        const int cut = line.indexOf("]  ");
        if (cut > 0)
            entries << line.mid(cut + 3);
    }
    // Compares the whole list, so an extra entry, such as the one written at first start, would
    // fail the test. The spelling is the one the log uses.
    EXPECT_EQ(entries, QByteArrayList({"STOPING API INTERFACE", "RESTARTING API INTERFACE"}));

    // The same port has to answer again after the restart.
    TRawHttpClient client(port);
    client.get("/unknown");
    EXPECT_TRUE(client.next().has_value());
}

// Codes 1, 5 and 12 have to wait on closing, 0 and 6 must not. With the pause set to 10 ms, the
// dividing line is 3 * 10 = 30 ms.
TEST(GatewayApp, ClosingPausesOnlyForLinksThatNeedIt)
{
    TempHome home;
    TTimings t = timings();
    t.closePauseMs = 10;
    ScopedTimings shorter(t);
    TGatewayApp app(optionsFor(home, FreePort()));
    app.start();
    for (int code : {0, 1, 5, 6, 12}) {
        // Only the code in the state is changed, and close() is called on the same object for each
        // one, so closing has to work when repeated.
        app.state().InterfaceCode = code;
        QElapsedTimer clock;
        clock.start();
        app.close();
        const bool drops = code == 1 || code == 5 || code == 12;
        if (drops) {
            EXPECT_GE(clock.elapsed(), 3 * t.closePauseMs) << code;
        } else {
            EXPECT_LT(clock.elapsed(), 3 * t.closePauseMs) << code;
        }
    }
}

// Delivers events the way QCoreApplication::notify does, so the exception guard can be tried without a
// second application object in the test process.
struct TDeliveringBase {
    virtual ~TDeliveringBase() = default;
    // Calls the receiver directly and lets an exception pass through, which gives the guard in the
    // derived template something to catch.
    virtual bool notify(QObject* receiver, QEvent* event) { return receiver->event(event); }
};

// Turns a user event into a call of whatever the test has put in. Other events go to QObject, so
// that only the event sent by the test can throw.
class TThrowingReceiver : public QObject {
public:
    // Must be set before a user event is delivered, since calling an empty std::function throws an
    // exception of its own.
    std::function<void()> onEvent;
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        onEvent();
        return true;
    }
};

// An exception that escapes an event handler is logged as "=== EXCEPTION: " + message and delivery
// goes on; events without one are delivered as usual.
TEST(GatewayApp, ExceptionsEscapingAnEventHandlerAreLoggedAndTheProgramGoesOn)
{
    TempHome home;
    TGatewayApp gateway(optionsFor(home, FreePort()));
    ASSERT_TRUE(gateway.start());
    TExceptionLoggingApplication<TDeliveringBase> app;
    // The sink refers to the gateway, which is declared first and so outlives the application
    // object that holds the sink.
    app.setUnhandledExceptionSink([&gateway](const QByteArray& message) { gateway.AppException(message); });
    struct Case {
        const char* name;
        std::function<void()> handler;
        // What notify() must return: true from the receiver when nothing is thrown, false when the
        // guard has caught something.
        bool delivered;
        QByteArray logged; // empty: nothing logged
    } cases[] = {
        {"no exception", [] {}, true, ""},
        {"std::exception", [] { throw std::runtime_error("'x' is not a valid integer value"); }, false,
         "=== EXCEPTION: 'x' is not a valid integer value"},
        {"anything else", [] { throw 42; }, false, "=== EXCEPTION: unknown exception"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log keeps growing over the cases, so each one looks only at the lines added after
        // this point.
        const qsizetype before = gateway.log().lines().size();
        TThrowingReceiver receiver;
        receiver.onEvent = c.handler;
        QEvent event(QEvent::User);
        EXPECT_EQ(app.notify(&receiver, &event), c.delivered);
        const QList<QByteArray> added = gateway.log().lines().mid(before);
        if (c.logged.isEmpty()) {
            EXPECT_TRUE(added.isEmpty());
        } else {
            // One logged message adds two lines to the list; the text is in the first.
            ASSERT_EQ(added.size(), 2);
            EXPECT_TRUE(added[0].endsWith("]  " + c.logged)) << added[0].constData();
            EXPECT_TRUE(readLogFile(gateway).contains(c.logged));
        }
    }
}

TEST(CommandLine, Options)
{
    struct Case {
        QStringList args;
        bool ok;
        QString home;
        quint16 port;
        QString listen;
        bool testServer;
        quint16 testPort;
    } cases[] = {
        {{"roomgated"}, true, "", 90, "0.0.0.0", false, 85},
        {{"roomgated", "--home", "/srv/rg", "--port", "8090", "--listen", "127.0.0.1"},
         true,
         "/srv/rg",
         8090,
         "127.0.0.1",
         false,
         85},
        {{"roomgated", "--test-server"}, true, "", 90, "0.0.0.0", true, 85},
        {{"roomgated", "--test-server", "--port", "1"}, true, "", 1, "0.0.0.0", true, 85},
        {{"roomgated", "--test-server", "8585"}, true, "", 90, "0.0.0.0", true, 8585},
        {{"roomgated", "--port", "70000"}, false, "", 0, "", false, 0},
        {{"roomgated", "--port", "x"}, false, "", 0, "", false, 0},
        {{"roomgated", "--listen", "nowhere"}, false, "", 0, "", false, 0},
        {{"roomgated", "--bogus"}, false, "", 0, "", false, 0},
    };
    // The number after --test-server is optional: "8585" is taken as its port, but a following
    // "--port" is read as the next option and leaves it at 85. Port 70000 is refused because a
    // port ends at 65535.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QString error;
        const auto o = ParseGatewayOptions(c.args, error);
        ASSERT_EQ(o.has_value(), c.ok) << error.toStdString();
        // A refused command line has no options to compare, so the case ends here.
        if (!o)
            continue;
        EXPECT_EQ(o->home, c.home);
        EXPECT_EQ(o->port, c.port);
        EXPECT_EQ(o->listen.toString(), c.listen);
        EXPECT_EQ(o->testServer, c.testServer);
        EXPECT_EQ(o->testServerPort, c.testPort);
    }
}

// Runs the real binary, which covers what the tests inside this process cannot: its main function,
// the log on stderr and the reaction to a signal.
TEST(Roomgated, StartsAnswersAndEndsCleanlyOnSigterm)
{
    TempHome home;
    const quint16 port = FreePort();
    QProcess daemon;
    daemon.setProgram(QStringLiteral(ROOMGATE_BINARY_DIR "/roomgated"));
    daemon.setArguments({"--home", home.path(), "--port", QString::number(port), "--listen", "127.0.0.1"});
    daemon.start();
    ASSERT_TRUE(daemon.waitForStarted(5000));
    QByteArray err;
    // Each read empties the pipe, so the pieces are collected in err; the expected text may arrive
    // split over two reads. The request below must wait for it, as the port is not open earlier.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            err += daemon.readAllStandardError();
            return err.contains("STARTING API INTERFACE");
        },
        10000))
        << err.constData();
    TRawHttpClient client(port);
    // An empty amount must be refused with the same kind of message as a malformed one, not read
    // as zero.
    client.get("/addpayment?mac=x&amount=");
    const auto r = client.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "ERROR: '' is not a valid floating point value");
    daemon.terminate(); // SIGTERM
    ASSERT_TRUE(daemon.waitForFinished(5000));
    // A process killed by the signal itself would count as crashed. NormalExit with code 0 shows
    // that the daemon handled the signal and left through its ordinary exit.
    EXPECT_EQ(daemon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.exitCode(), 0);
}

} // namespace

namespace {

// A write killed half-way leaves its temporary file; the next start removes it and says so.
TEST(GatewayApp, LeftoverTemporaryFilesAreRemovedAtStartUp)
{
    TempHome home;
    WriteFileBytes(home.dataFile("pmsini.ini"), "[Max_Letters]\r\nChecked=1\r\n");
    // The leftovers carry the name of the real file plus a dot and six characters. One holds half
    // a section header and the other is empty; both must go.
    WriteFileBytes(home.dataFile("pmsini.ini.Zq81Lm"), "[Max_Let");
    WriteFileBytes(home.dataFile("Roomgate.AConfig.a1B2c3"), "");
    TGatewayApp app(optionsFor(home, FreePort()));
    ASSERT_TRUE(app.start());
    EXPECT_FALSE(QFile::exists(home.dataFile("pmsini.ini.Zq81Lm")));
    EXPECT_FALSE(QFile::exists(home.dataFile("Roomgate.AConfig.a1B2c3")));
    // The real file differs from the leftover only by the missing suffix, so its content is
    // compared in full to show that the clean-up did not touch it.
    EXPECT_EQ(FileBytes(home.dataFile("pmsini.ini"), {}), "[Max_Letters]\r\nChecked=1\r\n");
    EXPECT_TRUE(readLogFile(app).contains("Removed pmsini.ini.Zq81Lm"));
}

} // namespace
