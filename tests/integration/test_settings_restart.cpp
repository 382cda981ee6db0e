// Settings survive a restart of the daemon: Protel saved through `roomgated --save`, then a fresh
// roomgated process talks to the Protel simulator with exactly the saved values.
#include "app/core/gatewayapp.h"
#include "config/plainfiles.h"
#include "config/settingsstore.h"
#include "gateway/hotspothttpserver.h"
#include "sim/protelsimulator.h"
#include "support/daemonprocess.h"
#include "support/freeport.h"
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace {

// Runs roomgated to its end with "--save" placed last before the caller's arguments, so args has
// to begin with the interface type, followed by Field=value pairs. With an empty list "--save"
// stands without a type, a case BadSaveCommandsStoreNothing uses.
TDaemonRun RunSave(const QString& home, const QStringList& args)
{
    return RunDaemonToEnd(QStringList{"--home", home, "--save"} + args);
}

// Waits up to 20 seconds in a local event loop, so a simulator or gateway living in this thread
// can go on serving meanwhile. The HTTP status is not looked at: an error page comes back as its
// body, and an empty result may be a timeout, a failed connection or an empty answer.
QByteArray Get(QNetworkAccessManager& http, quint16 port, const QByteArray& target)
{
    QNetworkReply* reply =
        http.get(QNetworkRequest(QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(port) + target)));
    // The spy is attached before the event loop runs again, so the finished signal cannot be
    // missed.
    QSignalSpy done(reply, &QNetworkReply::finished);
    const QByteArray body = done.wait(20000) ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return body;
}

TEST(SettingsRestart, ProtelSavedFromTheCommandLineIsUsedAfterARestart)
{
    // The first roomgated process saves and ends, the second gets the same home but no PMS values
    // on its command line. What the simulator receives from it can therefore come from nowhere but
    // the data folder.
    TempHome home;
    TProtelSimulator sim;
    TSimGuest smith;
    smith.room = "101";
    smith.resNo = "R1001";
    smith.firstName = "John";
    smith.lastName = "Smith";
    smith.creditLimit = 250;
    sim.setGuests({smith});
    ASSERT_TRUE(sim.listen());

    // The simulator already listens, so its real port goes into the settings. The four numbers 3,
    // 4, 1 and 7 differ from one another, which would expose two fields stored in each other's
    // place.
    const TDaemonRun saved = RunSave(
        home.path(), {"Protel", "Edit_Addr=127.0.0.1", "Edit_Port=" + QString::number(sim.port()),
                      "Edit_Outlet=3", "Edit_User=4", "Combo_TaxClassification=1", "Edit_ProductGroup=7"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
    EXPECT_TRUE(saved.out.contains("Roomgate.AConfig  Protel_Outlet = 3")) << saved.out.constData();
    EXPECT_EQ(sim.connectionCount(), 0); // saving alone talks to no PMS

    const quint16 port = FreePort();
    QProcess daemon;
    daemon.start(kDaemonProgram,
                 {"--home", home.path(), "--port", QString::number(port), "--listen", "127.0.0.1"});
    ASSERT_TRUE(daemon.waitForStarted(10000));
    // No hotspot request has been sent yet: the daemon has to open the link by itself. The wait
    // also processes events, which the simulator in this process needs to accept the connection.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.openConnections() > 0; }, 15000))
        << "no link to the saved address";

    QNetworkAccessManager http;
    QByteArray verify;
    // An open connection does not yet mean that guests can be verified, so the request is repeated
    // until an answer carries a Status element. The condition calls Get, which has its own 20
    // seconds, so one slow answer can stretch the wait past 15 seconds.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            verify = Get(http, port, "/verify?ip=10.0.0.5&mac=AA-00-00-00-00-01&room=101&lastname=smith");
            return verify.contains("<Status>");
        },
        15000))
        << verify.constData();
    EXPECT_TRUE(verify.contains("<Status>1</Status>")) << verify.constData();
    // The payment names no room, just the ip and mac of the guest, so it has to come after the
    // successful verify with the same mac.
    const QByteArray paid =
        Get(http, port, "/addpayment?ip=10.0.0.5&mac=AA-00-00-00-00-01&desc=Internet&amount=5");
    EXPECT_TRUE(paid.contains("<Status>1</Status>")) << paid.constData();

    const QList<TProtelSimRequest> requests = sim.parsedRequests();
    // Guards first() and last() below, which must not be called on an empty list, and makes sure
    // that the two are different requests.
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests.first().header("Outlet"), "3");
    const TProtelSimRequest& posting = requests.last();
    EXPECT_EQ(posting.operation, "CloseInvoice");
    EXPECT_EQ(posting.element("Outlet"), "3");
    EXPECT_EQ(posting.element("User"), "4");
    // Both elements are searched as one string, so their order and the absence of anything between
    // them are checked too.
    EXPECT_TRUE(
        posting.body.contains("<Productgroup>7</Productgroup><TaxClassification>1</TaxClassification>"))
        << posting.body.constData();

    // The daemon is asked to end and then waited for, since the destructor of QProcess would kill
    // a process that is still running.
    daemon.terminate();
    EXPECT_TRUE(daemon.waitForFinished(10000));
}

TEST(SettingsRestart, BadSaveCommandsStoreNothing)
{
    // Each case runs in a fresh home, so a file found afterwards can have come from that one
    // command alone.
    struct Case {
        const char* what;
        QStringList args;
        QByteArray message;
    } cases[] = {
        {"unknown field", {"Protel", "Edit_Prot=5006"}, "Unknown field \"Edit_Prot\""},
        {"field of another type", {"Protel", "Edit_KWXML_Port=85"}, "Unknown field \"Edit_KWXML_Port\""},
        {"not a number", {"Protel", "Edit_Outlet=three"}, "'three' is not a valid integer value"},
        {"letter count not a number", {"Protel", "Edit_NumLetters=x"}, "'x' is not a valid integer value"},
        {"unknown type", {"Protelx"}, "Unknown interface type"},
        {"no type", {}, "--save needs an interface type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        const TDaemonRun r = RunSave(home.path(), c.args);
        // Exit code 2 stands for a refused command line; a save that was accepted but could not be
        // written ends with 1.
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
        // All values have to be checked before the first write: "Edit_Outlet=three" names a real
        // field, and still none of the three files may appear.
        for (const char* file : {"Roomgate.AConfig", "pmsini.ini", "payment.dat"})
            EXPECT_FALSE(QFile::exists(home.dataFile(QString::fromLatin1(file)))) << file;
    }
}

TEST(SettingsRestart, SaveCommandKeepsStoredValuesOfFieldsNotGiven)
{
    // The second run gives just Check_Letters, yet its output must list the address and port 86 of
    // the first. The values lie in three different files, so the merge with stored values is
    // checked for each of them.
    TempHome home;
    ASSERT_EQ(RunSave(home.path(), {"Generic XML", "Edit_Addr=10.0.0.7", "Edit_KWXML_Port=86"}).exitCode, 0);
    const TDaemonRun again = RunSave(home.path(), {"Generic XML", "Check_Letters=1"});
    ASSERT_EQ(again.exitCode, 0) << again.err.constData();
    EXPECT_TRUE(again.out.contains("Roomgate.AConfig  Address = 10.0.0.7")) << again.out.constData();
    EXPECT_TRUE(again.out.contains("RoomgateKestrowin.AConfig  KW_XML_Port = 86"));
    EXPECT_TRUE(again.out.contains("pmsini.ini  Checked = 1"));
}

TEST(SettingsRestart, SaveCommandSetsTheRoomOnlySwitch)
{
    TempHome home;
    const TDaemonRun on = RunSave(home.path(), {"Logicsware", "Check_RoomOnly=1"});
    ASSERT_EQ(on.exitCode, 0) << on.err.constData();
    EXPECT_TRUE(on.out.contains("pmsini.ini  RoomOnly = 1")) << on.out.constData();
    // The printed line and the file are checked separately: ReadPmsIni reads the file in this
    // process, independent of what the command reported.
    EXPECT_EQ(ReadPmsIni(home.dataDir()).roomOnly, true);
    // Not given: it keeps its stored value.
    EXPECT_TRUE(RunSave(home.path(), {"Logicsware"}).out.contains("pmsini.ini  RoomOnly = 1"));
    // Leaving the field out keeps the stored 1, so switching it off takes an explicit 0.
    ASSERT_EQ(RunSave(home.path(), {"Logicsware", "Check_RoomOnly=0"}).exitCode, 0);
    EXPECT_EQ(ReadPmsIni(home.dataDir()).roomOnly, false);
}

TEST(SettingsRestart, SaveCommandRefusesABadPortOrAddressNamingTheField)
{
    // 70000 is a number but lies above 65535, "abc" is no number at all, and both must give the
    // message about ports rather than the general one about integers. The address fails on its
    // spaces.
    struct Case {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"Protel", "Edit_Port=70000"}, "Field \"Edit_Port\" is a port: use a number from 1 to 65535"},
        {{"Protel", "Edit_Port=abc"}, "Field \"Edit_Port\" is a port"},
        {{"WINHMS", "Edit_Addr=not a host"}, "Field \"Edit_Addr\" is an address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        TempHome home;
        const TDaemonRun r = RunSave(home.path(), c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
        EXPECT_FALSE(QFile::exists(home.dataFile("Roomgate.AConfig")));
    }
}

// A damaged table is not read as empty values: `--save` starts from the type's defaults, adds the given
// field and says which table was damaged.
TEST(SettingsRestart, SaveCommandOnADamagedTableStartsFromItsDefaults)
{
    // The fixed seed gives the same 3000 bytes on each run, so a failure can be repeated.
    QRandomGenerator random(3000);
    QByteArray randomBytes(3000, '\0');
    for (char& c : randomBytes)
        c = char(random.bounded(256));
    // The beginning of a valid table, as a write broken off after ten bytes would leave it.
    const QByteArray firstTenBytes = TSettingsTable(TableFields(TTableId::Fidelio)).ToCsv().left(10);
    for (const QByteArray& damage : {randomBytes, firstTenBytes}) {
        SCOPED_TRACE(damage.size());
        TempHome home;
        // CHF is stored before the damage so that EUR afterwards proves the default was taken. The
        // address is kept in Roomgate.AConfig, which stays whole, and must survive.
        ASSERT_EQ(
            RunSave(home.path(), {"Fidelio", "Edit_Addr=10.0.0.7", "Edit_FidelioCurrency=CHF"}).exitCode, 0);
        QFile table(home.dataFile("RoomgateFidelio.AConfig"));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
        table.write(damage);
        table.close();

        const TDaemonRun r = RunSave(home.path(), {"Fidelio", "Edit_FidelioDepartmentCode=INT"});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_TRUE(
            r.err.contains("Settings table RoomgateFidelio.AConfig is damaged, its defaults are used: "))
            << r.err.constData();
        // The newline at the end of each text pins the whole value: "DepartmentCode = INT" would
        // also match a longer value that begins with INT.
        for (const char* line :
             {"RoomgateFidelio.AConfig  DepartmentCode = INT\n", "RoomgateFidelio.AConfig  Currency = EUR\n",
              "RoomgateFidelio.AConfig  Description = Internet\n",
              "RoomgateFidelio.AConfig  WebServicePath = /fidisvws20/Service.asmx?wsdl\n",
              "Roomgate.AConfig  Address = 10.0.0.7\n"})
            EXPECT_TRUE(r.out.contains(line)) << line << "\n" << r.out.constData();

        TSettingsStore stored(home.dataDir());
        // Loads the tables from disk for the checks below; the empty result shows that the save
        // left nothing to complain about in place of the damaged table.
        EXPECT_TRUE(stored.LoadExisting().isEmpty());
        EXPECT_EQ(stored.String(TTableId::Fidelio, "DepartmentCode"), "INT");
        EXPECT_EQ(stored.String(TTableId::Fidelio, "Currency"), "EUR");
        EXPECT_EQ(stored.String(TTableId::Fidelio, "Description"), "Internet");
        EXPECT_EQ(stored.String(TTableId::Fidelio, "WebServicePath"), "/fidisvws20/Service.asmx?wsdl");
    }
}

// `--save` prints what reached the file: a text longer than its field is shown cut as it was stored.
TEST(SettingsRestart, SaveCommandPrintsTheValuesAsStored)
{
    // The workstation ID of 29 characters is kept to its first 20, the InnQuest workstation of 20
    // to its first 14, and the number 123456 to 1234.
    struct Case {
        QStringList args;
        const char* file;
        QByteArray field;
        QByteArray stored;
    } cases[] = {
        {{"Opera XML-POS", "Edit_MicrosXML_WorkstationID=WS-ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
         "RoomgateMicrosXML.AConfig",
         "WorkstationID",
         "WS-ABCDEFGHIJKLMNOPQ"},
        {{"InnQuest", "Edit_InnQuestWorkstation=FRONTDESK-NUMBER-TWO", "Edit_InnQuestWorkstationNum=123456"},
         "Roomgate.AConfig",
         "IQ_WorkStation",
         "FRONTDESK-NUMB"},
        {{"InnQuest", "Edit_InnQuestWorkstationNum=123456"}, "Roomgate.AConfig", "IQ_WorkStationNum", "1234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        TempHome home;
        const TDaemonRun r = RunSave(home.path(), c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        // The newline closes the value, so an uncut one does not pass: "= 1234" followed by a line
        // end is not found in "= 123456".
        const QByteArray line = "  " + QByteArray(c.file) + "  " + c.field + " = " + c.stored + "\n";
        EXPECT_TRUE(r.out.contains(line)) << r.out.constData();
        TSettingsStore stored(home.dataDir());
        stored.LoadExisting();
        // The cases name two files, and whatever is not Roomgate.AConfig is taken for the Opera
        // XML-POS table. A case with a third file needs its own table here.
        const TTableId table =
            QByteArray(c.file) == "Roomgate.AConfig" ? TTableId::Main : TTableId::OperaXmlPos;
        EXPECT_EQ(stored.String(table, c.field), c.stored);
    }
}

} // namespace

namespace {

// A data folder the gateway cannot write: a tmpfs remounted read-only. Skips where mounting is not
// permitted. Root ignores file permissions, so a read-only mount is the honest stand-in.
class ReadOnlyFolder {
public:
    // The order matters: mount writable, create the data folder and its pmsini.ini, then remount
    // read-only. If the first mount fails, both flags stay false and the folder is an ordinary
    // writable one, so callers have to ask ready() first.
    ReadOnlyFolder()
    {
        const QByteArray at = QFile::encodeName(m_dir.path());
        if (::mount("tmpfs", at.constData(), "tmpfs", 0, "size=256k") != 0)
            return;
        m_mounted = true;
        QDir(m_dir.path()).mkpath(QStringLiteral("data"));
        QFile ini(QDir(m_dir.path()).filePath(QStringLiteral("data/pmsini.ini")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Max_Letters]\r\nChecked=1\r\nLettersNum=4\r\n");
        // The file must be closed by now, since Linux refuses to remount a file system read-only
        // while a file on it is open for writing.
        ini.close();
        m_readOnly = ::mount("tmpfs", at.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=256k") == 0;
    }
    // Runs before m_dir is destroyed, so the mount is gone when QTemporaryDir removes its folder.
    // MNT_DETACH takes it out of the tree even if something still uses it.
    ~ReadOnlyFolder()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    bool ready() const { return m_readOnly; }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    // Kept apart from m_readOnly because the remount can fail after the first mount succeeded; the
    // folder is then not ready but still has to be unmounted.
    bool m_mounted = false;
    bool m_readOnly = false;
};

} // namespace

// `--save` says "Stored" only for what it stored; a failed write is an exit code and a message.
TEST(SettingsRestart, SaveCommandThatCannotWriteNeverSaysStored)
{
    {
        SCOPED_TRACE("a table that cannot be replaced");
        TempHome home;
        // A folder takes the place of the table file, and the subfolder in it keeps it from being
        // replaced as an empty one.
        ASSERT_TRUE(QDir().mkpath(home.dataFile("Roomgate.AConfig") + "/blocker"));
        const TDaemonRun r = RunSave(home.path(), {"Protel", "Edit_Addr=10.0.0.9"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(r.out.contains("Stored")) << r.out.constData();
        EXPECT_TRUE(r.err.contains("Not stored")) << r.err.constData();
        EXPECT_TRUE(r.err.contains("Roomgate.AConfig")) << r.err.constData();
    }
    {
        SCOPED_TRACE("a data folder that cannot be created");
        TempHome home;
        // A plain file stands in the middle of the wanted path, so no folder can be created below
        // it, not even by root.
        QFile blocker(home.path() + "/file");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const TDaemonRun r = RunSave(home.path() + "/file/home", {"Protel", "Edit_Addr=10.0.0.9"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(r.out.contains("Stored")) << r.out.constData();
    }
    // Comes last because GTEST_SKIP leaves the test: the two blocks above need no mount and run
    // everywhere.
    ReadOnlyFolder readOnly;
    if (!readOnly.ready())
        GTEST_SKIP() << "mounting a read-only tmpfs is not permitted here";
    SCOPED_TRACE("a read-only data folder");
    const TDaemonRun r = RunSave(readOnly.path(), {"Protel", "Edit_Addr=10.0.0.9"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.out.contains("Stored")) << r.out.constData();
    EXPECT_TRUE(r.err.contains("Not stored")) << r.err.constData();
}

// roomgated without a writable data folder ends at once and says why, instead of running without its
// log, journal and settings; the window's gateway (which keeps running) still answers "/sett" with the
// reason, never with an empty page.
TEST(SettingsRestart, WithoutAWritableDataFolderTheDaemonEndsAndSettSaysWhy)
{
    ReadOnlyFolder readOnly;
    TempHome home;
    QFile blocker(home.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The path below a plain file works without any privileges, so the test has at least one home
    // to try and need not be skipped where mounting is refused.
    QStringList homes = {home.path() + "/file/home"};
    if (readOnly.ready())
        homes.append(readOnly.path());
    for (const QString& where : homes) {
        SCOPED_TRACE(where.toStdString());
        QProcess daemon;
        daemon.start(kDaemonProgram,
                     {"--home", where, "--port", QString::number(FreePort()), "--listen", "127.0.0.1"});
        ASSERT_TRUE(daemon.waitForFinished(10000));
        // A code of its own, different from the 1 and 2 with which "--save" reports its failures.
        EXPECT_EQ(daemon.exitCode(), 5);
        EXPECT_TRUE(daemon.readAllStandardError().contains("data folder")) << where.toStdString();

        // The same folder again, now with the gateway inside this process: start() must succeed
        // although the daemon gave up. Port 0 lets the system choose a port, which is read back
        // through serverPort().
        TGatewayOptions options;
        options.home = where;
        options.port = 0;
        options.listen = QHostAddress::LocalHost;
        options.logToStderr = false;
        TGatewayApp app(options);
        ASSERT_TRUE(app.start());
        QNetworkAccessManager http;
        const QByteArray body = Get(http, app.server().serverPort(), "/sett?interface=3&address=h");
        EXPECT_TRUE(body.startsWith("ERROR: The gateway did not start its PMS engine: ")) << body.constData();
    }
}
