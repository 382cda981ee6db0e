// roomgated's command line as an integrator meets it, through the real program: the version, the home
// folder it picks when --home is not given, the journal's filters, what it refuses, and the lines it logs
// when it starts and stops.
#include "journal/postingjournal.h"
#include "support/daemonprocess.h"
#include "support/freeport.h"
#include "support/temphome.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// --help as one line: it is wrapped to the terminal's width.
QByteArray HelpText(const TDaemonRun& r)
{
    // The two streams are joined so the checks do not depend on which one the help goes to.
    // simplified() turns each run of whitespace, line breaks included, into one space, so a phrase
    // that was wrapped between words still matches.
    return (r.out + r.err).simplified();
}

TEST(RoomgatedCommandLine, VersionIsPrinted)
{
    const TDaemonRun r = RunDaemonToEnd({"--version"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // The macro is a string literal joined to its neighbours at compile time. The whole of stdout
    // is compared, so one extra line of output fails the test.
    EXPECT_EQ(r.out, "Roomgate " ROOMGATE_TEST_VERSION "\n");
}

// One command line that must be refused. The name also becomes part of the test's name, args
// follow a --home pair, and message needs only to occur somewhere in stderr.
struct RefusedCase {
    const char* name;
    QStringList args;
    QByteArray message;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// RefusedCase. Without it a failing case is shown as raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedCommandLines : public ::testing::TestWithParam<RefusedCase> {};

// Each of these once started a live gateway on 0.0.0.0:90 or listened somewhere else than asked.
TEST_P(RefusedCommandLines, EndWithCode2AndSayWhy)
{
    TempHome home;
    const RefusedCase& c = GetParam();
    // --home comes first in each run, so a command line accepted by mistake would work in the
    // temporary home and not in a real one.
    const TDaemonRun r = RunDaemonToEnd(QStringList{"--home", home.path()} + c.args);
    EXPECT_EQ(r.exitCode, 2) << r.err.constData();
    EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
    // A running gateway writes its log to this file in the data folder, so its absence shows that
    // the refusal came before any start.
    EXPECT_FALSE(QFile::exists(home.dataFile(QStringLiteral("PMSLog.txt")))) << "a gateway was started";
}

INSTANTIATE_TEST_SUITE_P(
    Options, RefusedCommandLines,
    ::testing::Values(RefusedCase{"since alone", {"--since", "2026-01-01"}, "--since needs --journal"},
                      RefusedCase{"csv alone", {"--csv"}, "--csv needs --journal"},
                      RefusedCase{"last alone", {"--last", "3"}, "--last needs --journal"},
                      RefusedCase{"room alone", {"--room", "101"}, "--room needs --journal"},
                      RefusedCase{"mac alone", {"--mac", "AA"}, "--mac needs --journal"},
                      RefusedCase{"short address", {"--listen", "1.2.3"}, "--listen needs an IP address"},
                      RefusedCase{"one number", {"--listen", "16909060"}, "--listen needs an IP address"},
                      RefusedCase{"part too big", {"--listen", "300.1.1.1"}, "--listen needs an IP address"},
                      RefusedCase{"five parts", {"--listen", "1.2.3.4.5"}, "--listen needs an IP address"},
                      RefusedCase{"empty part", {"--listen", "1..3.4"}, "--listen needs an IP address"},
                      RefusedCase{"long part", {"--listen", "0001.2.3.4"}, "--listen needs an IP address"},
                      RefusedCase{"no rows", {"--journal", "--last", "0"}, "--last needs a number"},
                      RefusedCase{
                          "bad time", {"--journal", "--since", "2026-01-01T25:00"}, "--since needs a date"}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in a parameter name, and each
        // must be unique in the suite. "since alone" becomes since_alone; a case name with other
        // punctuation would need more replacing here.
        QString n = QString::fromLatin1(info.param.name);
        n.replace(QLatin1Char(' '), QLatin1Char('_'));
        return n.toStdString();
    });

// --------------------------------------------------------------------------- home folder

TEST(RoomgatedHome, ASourceBuildKeepsItsOwnFolder)
{
    // No program path is passed, unlike in the installed case below, so the expected default is
    // the build folder that was fixed when this test was compiled.
    const TDaemonRun help = RunDaemonToEnd({"--help"}, {{"ROOMGATE_HOME", ""}});
    EXPECT_TRUE(HelpText(help).contains("(default: the program's folder, " ROOMGATE_BINARY_DIR ")"))
        << HelpText(help).constData();
}

TEST(RoomgatedHome, TheEnvironmentNamesTheHomeAndSaveSaysWhichItUsed)
{
    TempHome home;
    // None of the runs in this test passes --home, so the variable alone decides where they read
    // and write.
    const QList<std::pair<QString, QString>> env = {{"ROOMGATE_HOME", home.path()}};
    EXPECT_TRUE(HelpText(RunDaemonToEnd({"--help"}, env))
                    .contains("(default: ROOMGATE_HOME, " + home.path().toLocal8Bit()));

    const TDaemonRun saved = RunDaemonToEnd({"--save", "Protel", "Edit_Port=5006"}, env);
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
    // startsWith pins the folder as the very first line, ahead of anything else that --save
    // prints.
    EXPECT_TRUE(saved.out.startsWith("Home folder: " + home.path().toLocal8Bit() + "\n"))
        << saved.out.constData();
    // The printed folder alone would not prove where the settings went; a settings table must
    // really exist in that home's data folder.
    EXPECT_FALSE(QDir(home.dataDir()).entryList({"*.AConfig"}, QDir::Files).isEmpty());

    // No gateway has run in this home. Only the path named on stderr matters here, so the exit
    // code is left unchecked.
    const TDaemonRun journal = RunDaemonToEnd({"--journal"}, env);
    EXPECT_TRUE(journal.err.contains(QDir(home.dataDir()).filePath("journal.sqlite").toLocal8Bit()))
        << journal.err.constData();
}

// An installed program lives in a folder such as /usr/bin: its settings belong to the service's home.
TEST(RoomgatedHome, AnInstalledProgramUsesTheServicesHome)
{
    QTemporaryDir tree;
    ASSERT_TRUE(QDir(tree.path()).mkpath("usr/bin"));
    const QString installed = tree.filePath("usr/bin/roomgated");
    // This is a real copy because the program's own location is under test, and a symbolic link
    // could resolve back to the build folder. QFile::copy carries the permissions over, so the
    // copy can be executed.
    ASSERT_TRUE(QFile::copy(kDaemonProgram, installed));
    const TDaemonRun help = RunDaemonToEnd({"--help"}, {{"ROOMGATE_HOME", ""}}, installed);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(HelpText(help).contains("(default: /var/lib/roomgate)")) << HelpText(help).constData();

    TempHome home;
    // The variable wins over the installed default as well, not only over the source build's
    // folder.
    const TDaemonRun overridden = RunDaemonToEnd({"--help"}, {{"ROOMGATE_HOME", home.path()}}, installed);
    EXPECT_TRUE(HelpText(overridden).contains("(default: ROOMGATE_HOME, " + home.path().toLocal8Bit()));
}

// --------------------------------------------------------------------------- what is stored

TEST(RoomgatedShow, PrintsTheStoredFieldsByTheirNamesWithPasswordsHidden)
{
    TempHome home;
    // An unusual text, so that searching the whole output for it cannot hit something unrelated.
    const QByteArray password = "Pw-Shown-Never-7";
    ASSERT_EQ(RunDaemonToEnd({"--home", home.path(), "--save", "Clarity", "Edit_Addr=10.0.0.9:8080",
                              "Edit_ClarityPass=" + password, "Edit_wlapp=MYAPP"})
                  .exitCode,
              0);
    const TDaemonRun shown = RunDaemonToEnd({"--home", home.path(), "--show"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err.constData();
    // Most of these texts carry their indent and line end, so they match a complete line: a value
    // with something appended would not pass. The two access lines show defaults, since this home
    // stored nothing for them.
    for (const char* line :
         {"Active interface: Clarity (2)\n", "Fields of Clarity (2):\n", "  Edit_Addr = 10.0.0.9:8080\n",
          "  Edit_wlapp = MYAPP\n", "  Edit_ClarityPass = ***\n",
          "Remote settings (\"/sett\") allowed from: 127.0.0.1, ::1\n",
          "Monitoring (\"/health\", \"/metrics\") allowed from: as \"/sett\"\n"})
        EXPECT_TRUE(shown.out.contains(line)) << line << "\n" << shown.out.constData();
    // The whole output is searched, not just the masked line, so the password turning up under any
    // other heading fails too.
    EXPECT_FALSE(shown.out.contains(password));

    // Another type by any of its names: its own stored values, or its defaults.
    for (const QString& name : {QStringLiteral("protel"), QStringLiteral("Protel"), QStringLiteral("1")}) {
        // The type is found regardless of letter case, and also by its number.
        const TDaemonRun protel = RunDaemonToEnd({"--home", home.path(), "--show", name});
        // The address was saved with Clarity and yet is expected under Protel, so the types share
        // that field. Edit_Port was never saved in this home, so the 5006 checked next is Protel's
        // default.
        EXPECT_TRUE(
            protel.out.contains("Fields of Protel (1), not the active type:\n  Edit_Addr = 10.0.0.9:8080\n"))
            << protel.out.constData();
        EXPECT_TRUE(protel.out.contains("  Edit_Port = 5006\n")) << protel.out.constData();
    }
    // An unknown type ends with 2, the same code as a refused option, and the message quotes the
    // name as it was typed.
    const TDaemonRun unknown = RunDaemonToEnd({"--home", home.path(), "--show", "Telex"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains("Unknown interface type \"Telex\"")) << unknown.err.constData();
}

// The guest cache's limits as pmsini.ini sets them, the defaults where it does not.
TEST(RoomgatedShow, ListsTheGuestCacheLimits)
{
    // pmsIni is the full content of the file and line is the exact output expected. In the second
    // case both keys are set, so 3 and 4500 take the place of 30 and 200000.
    struct Case {
        QByteArray pmsIni, line;
    } cases[] = {
        {"", "Guest cache: KeepDays = 30, MaxEntries = 200000\n"},
        {"[Cache]\r\nKeepDays=3\r\nMaxEntries=4500\r\n", "Guest cache: KeepDays = 3, MaxEntries = 4500\n"},
    };
    for (const Case& c : cases) {
        // A new home for each case keeps one case's file from influencing the next.
        TempHome home;
        WriteFileBytes(home.dataFile("pmsini.ini"), c.pmsIni);
        const TDaemonRun shown = RunDaemonToEnd({"--home", home.path(), "--show"});
        ASSERT_EQ(shown.exitCode, 0) << shown.err.constData();
        EXPECT_TRUE(shown.out.contains(c.line)) << c.line.constData() << shown.out.constData();
    }
}

TEST(RoomgatedShow, SaysWhenATableIsDamaged)
{
    TempHome home;
    QFile main(home.dataFile("Roomgate.AConfig"));
    ASSERT_TRUE(main.open(QIODevice::WriteOnly));
    // The hex escape \x99 ends only because g is not a hex digit. Text starting with a to f would
    // be swallowed into the escape and change the bytes.
    main.write("\x13\x99garbage that is no table");
    // Closing flushes the bytes to disk; the program started next reads the file from there.
    main.close();
    const TDaemonRun shown = RunDaemonToEnd({"--home", home.path(), "--show"});
    // Damage is reported and is not fatal: --show still ends with 0 and goes on as if no type were
    // stored.
    EXPECT_EQ(shown.exitCode, 0) << shown.err.constData();
    EXPECT_TRUE(shown.out.contains("Damaged: Settings table Roomgate.AConfig is damaged"))
        << shown.out.constData();
    EXPECT_TRUE(shown.out.contains("Active interface: none stored")) << shown.out.constData();
}

// The names the docs use and the simulators' names all reach the same type; check boxes take the usual
// spellings.
TEST(RoomgatedSave, TakesTheTypeNamesOfTheDocsAndTheSimulators)
{
    struct Case {
        QString name;
        QByteArray title;
    } cases[] = {{"Comtrol UHLL", "Comtrol Lodging Link (UHLL) (16)"},
                 {"uhll", "Comtrol Lodging Link (UHLL) (16)"},
                 {"opera", "Opera XML-POS (IFC 5009-313) (13)"},
                 {"IDS", "IDS-Micros (12)"},
                 {"generic xml", "Generic XML (6)"},
                 {"innquest", "InnQuest (4)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // With a fresh home the active type can only come from this one save, not from the case
        // before it.
        TempHome home;
        const TDaemonRun saved =
            RunDaemonToEnd({"--home", home.path(), "--save", c.name, "Edit_Addr=127.0.0.1"});
        ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
        EXPECT_TRUE(
            RunDaemonToEnd({"--home", home.path(), "--show"}).out.contains("Active interface: " + c.title));
    }
    TempHome home;
    for (const char* on : {"yes", "on", "true", "1"}) {
        ASSERT_EQ(RunDaemonToEnd(
                      {"--home", home.path(), "--save", "Protel", QStringLiteral("Check_RoomOnly=") + on})
                      .exitCode,
                  0)
            << on;
        EXPECT_TRUE(RunDaemonToEnd({"--home", home.path(), "--show"}).out.contains("  Check_RoomOnly = 1\n"))
            << on;
        // Each round ends by storing off. The next spelling therefore starts from 0, and one that
        // was ignored would show 0 instead of a 1 left over from the round before.
        ASSERT_EQ(RunDaemonToEnd({"--home", home.path(), "--save", "Protel", "Check_RoomOnly=off"}).exitCode,
                  0);
        EXPECT_TRUE(RunDaemonToEnd({"--home", home.path(), "--show"}).out.contains("  Check_RoomOnly = 0\n"))
            << on;
    }
}

// --------------------------------------------------------------------------- ownership

constexpr uid_t kNobody = 65534;

// The group gets the same number as the user. ASSERT_EQ leaves only this helper, which must return
// void for it; the calling test carries on after a failure.
void ChangeOwner(const QString& path, uid_t uid)
{
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid, gid_t(uid)), 0) << path.toStdString();
}

// A failed stat gives uid_t(-1), which differs from kNobody, so a missing file fails the
// comparison instead of passing unnoticed.
uid_t OwnerOf(const QString& path)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// The service's home belongs to its own user; root storing settings there must not leave files that user
// cannot write (the service then ran half-working: no log, no journal).
TEST(RoomgatedOwnership, SaveAsRootWritesFilesTheHomesOwnerOwns)
{
    // Only root may give files to another user, so without root the situation cannot be set up.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    TempHome home;
    ChangeOwner(home.path(), kNobody);
    ChangeOwner(home.dataDir(), kNobody);
    const TDaemonRun saved = RunDaemonToEnd({"--home", home.path(), "--save", "Protel", "Edit_Port=5006"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
    // entryList leaves out dot files unless Hidden is given, and those must belong to the home's
    // owner too.
    const QStringList files = QDir(home.dataDir()).entryList(QDir::Files | QDir::Hidden);
    // With an empty list the loop below would check nothing and the test would pass without proof.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files)
        EXPECT_EQ(OwnerOf(home.dataFile(name)), kNobody) << name.toStdString();
}

// A gateway that cannot write its data folder (or a file in it) ends at once, saying so and whom to run as.
TEST(RoomgatedOwnership, TheDaemonRefusesADataFolderItCannotWrite)
{
    const bool root = ::geteuid() == 0;
    TempHome home;
    // Others may enter and read the home but not write in it. The nobody user can then reach the
    // data folder, and the failure is about that folder and not about the way to it.
    QFile::setPermissions(home.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
    // The cases share one home and run in this order. arrange is a function so that each setup
    // happens just before its own run, while the messages are built up front from paths that do
    // not change.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QByteArray message;
    } cases[] = {
        {"folder",
         [&] {
             QFile::setPermissions(home.dataDir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                       QFileDevice::ReadOther | QFileDevice::ExeOther);
         },
         "Cannot write the data folder " + home.dataDir().toLocal8Bit()},
        {"log file",
         [&] {
             // This undoes the read-only folder of the first case and opens it to everyone, so
             // that the log file is the only thing left that cannot be written.
             QFile::setPermissions(home.dataDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                       QFileDevice::WriteOther | QFileDevice::ExeOther);
             QFile log(home.dataFile("PMSLog.txt"));
             ASSERT_TRUE(log.open(QIODevice::WriteOnly));
             log.close();
             // The file is made read-only after it has been created and closed, for its owner as
             // well, so the case also works when the test does not run as root.
             QFile::setPermissions(home.dataFile("PMSLog.txt"),
                                   QFileDevice::ReadOwner | QFileDevice::ReadOther);
         },
         "Cannot write " + home.dataFile("PMSLog.txt").toLocal8Bit()},
    };
    // root may write anything: the gateway is then run as nobody, as a service user would be, from a copy
    // nobody can reach (the build folder may sit below a folder only root may enter).
    const std::function<void()> asNobody = [] {
        // The group must be changed first, because after setuid the process no longer has the
        // right to do it. Code 99 is not expected by any check here, so a failed switch shows up
        // as a wrong exit code, not as a run with root's rights.
        if (::setgid(gid_t(kNobody)) != 0 || ::setuid(kNobody) != 0)
            ::_exit(99);
    };
    QTemporaryDir programDir;
    QString program = kDaemonProgram;
    if (root) {
        program = programDir.filePath("roomgated");
        ASSERT_TRUE(QFile::copy(kDaemonProgram, program));
        // QTemporaryDir creates its folder for the owner alone; others need to read and enter it
        // before nobody can start the copy.
        ASSERT_TRUE(QFile::setPermissions(
            programDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                   QFileDevice::ReadOther | QFileDevice::ExeOther));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Port 0 lets the system choose a free port, so a gateway that started by mistake would
        // not clash with another one. Without root the last argument is an empty function and the
        // program runs as the current user.
        const TDaemonRun r = RunDaemonToEnd({"--home", home.path(), "--port", "0", "--listen", "127.0.0.1"},
                                            {}, program, root ? asNobody : std::function<void()>());
        // Code 5 keeps a folder or file that cannot be written apart from a refused command line,
        // which ends with 2.
        EXPECT_EQ(r.exitCode, 5) << r.err.constData();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
        // The user's name is left out of the check because the owner depends on who runs the
        // tests.
        EXPECT_TRUE(r.err.contains("it belongs to user ")) << r.err.constData();
    }
}

// --------------------------------------------------------------------------- journal filters

TRequestRecord Row(const QDateTime& at, const QByteArray& room, const QByteArray& mac)
{
    // Only the time, room and device differ between rows, as these are what the filters look at;
    // the rest is fixed filler for a successful request.
    TRequestRecord r;
    r.finished = at;
    r.interfaceCode = 6;
    r.interfaceName = "Generic XML";
    r.room = room;
    r.mac = mac;
    r.status = "1";
    r.resultText = "Found";
    r.result = TRequestRecord::Success;
    return r;
}

TEST(RoomgatedJournal, FiltersByTimeRoomDeviceAndCount)
{
    TempHome home;
    // This constructor gives local time, and the --since texts below carry no zone either.
    const QDateTime morning(QDate(2026, 5, 4), QTime(9, 0));
    {
        // The inner block destroys the journal object before the program opens the same file.
        TPostingJournal journal(home.dataFile("journal.sqlite"), nullptr);
        journal.RequestCompleted(Row(morning, "101", "AA-00-00-00-00-01"));
        journal.RequestCompleted(Row(morning.addSecs(3600), "102", "AA-00-00-00-00-02"));
        journal.RequestCompleted(Row(morning.addSecs(7200), "101", "AA-00-00-00-00-03"));
        journal.RequestCompleted(Row(morning.addDays(1), "103", "AA-00-00-00-00-01"));
        // The rows must have reached the file before another process reads it, so a failed flush
        // stops the test here.
        ASSERT_TRUE(journal.Flush());
    }
    // The rows are 101 at 9:00, 102 at 10:00, 101 at 11:00 and 103 at 9:00 the next day. --since
    // 10:00 keeps 102, so the bound is inclusive, and a bare date means its midnight. Devices
    // match in either letter case. --last 2 keeps the newest two but prints the older first. With
    // --room 101 --last 1 the room is filtered before counting; the other way round, only 103
    // would be left and nothing would match.
    struct Case {
        QStringList filter;
        QList<QByteArray> rooms; // of the rows printed, in order
    } cases[] = {
        {{}, {"101", "102", "101", "103"}},
        {{"--since", "2026-05-04T10:00"}, {"102", "101", "103"}},
        {{"--since", "2026-05-05"}, {"103"}},
        {{"--room", "101"}, {"101", "101"}},
        {{"--mac", "aa-00-00-00-00-01"}, {"101", "103"}},
        {{"--last", "2"}, {"101", "103"}},
        {{"--room", "101", "--last", "1"}, {"101"}},
        {{"--room", "999"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.join(' ').toStdString());
        const TDaemonRun r =
            RunDaemonToEnd(QStringList{"--home", home.path(), "--journal", "--csv"} + c.filter);
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        // Trimming removes the final line end, which would otherwise add an empty last row. split
        // returns at least one element even for empty output, so removing the header is valid, and
        // for room 999 it leaves the empty list expected.
        QList<QByteArray> lines = r.out.trimmed().split('\n');
        lines.removeFirst(); // the header
        QList<QByteArray> rooms;
        // The room is the eighth column, index 7. value() gives an empty text for a short line
        // instead of failing. Splitting at plain commas is enough because the stored rows contain
        // no commas.
        for (const QByteArray& line : lines)
            rooms << line.split(',').value(7);
        EXPECT_EQ(rooms, c.rooms) << r.out.constData();
    }
}

// --------------------------------------------------------------------------- start and stop lines

// Starts a gateway on a free loopback port and waits for its start lines.
struct RunningDaemon {
    explicit RunningDaemon(const QString& home)
    {
        port = FreePort();
        process.start(kDaemonProgram,
                      {"--home", home, "--port", QString::number(port), "--listen", "127.0.0.1"});
        // The wait also ends when the process has exited, so a failed start does not use up the
        // ten seconds. started is therefore true in that case too, and the tests go on to check
        // the text in err.
        started = QTest::qWaitFor(
            [&] {
                err += process.readAllStandardError();
                return err.contains("Hotspot endpoint on") || process.state() == QProcess::NotRunning;
            },
            10000);
    }
    ~RunningDaemon()
    {
        // After terminate() has worked there is nothing left to do; otherwise this keeps a failed
        // test from leaving a gateway behind.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // SIGTERM; the exit code (-1 when it did not end normally).
    int terminate()
    {
        ::kill(pid_t(process.processId()), SIGTERM);
        // waitForFinished returns false for a process that has already ended, so the state is
        // checked first to tell that apart from a timeout.
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(10000))
            return -1;
        // The lines logged while stopping arrive after the last wait and would be missing from err
        // without this read.
        err += process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    // The search covers everything gathered since the start, so a text that was logged before
    // returns at once. To wait for a new event, pass a text that only this event produces.
    bool waitFor(const QByteArray& text)
    {
        return QTest::qWaitFor(
            [&] {
                err += process.readAllStandardError();
                return err.contains(text);
            },
            10000);
    }
    QProcess process;
    // Each read takes the output out of the process, so every reader must append it here or later
    // checks will not see it.
    QByteArray err;
    quint16 port = 0;
    bool started = false;
};

TEST(RoomgatedLogLines, StartNamesTheEndpointAndTypeAndStopIsLogged)
{
    TempHome home;
    ASSERT_EQ(
        RunDaemonToEnd({"--home", home.path(), "--save", "Generic XML", "Edit_Addr=127.0.0.1"}).exitCode, 0);
    RunningDaemon d(home.path());
    ASSERT_TRUE(d.started) << d.err.constData();
    EXPECT_TRUE(d.err.contains("Hotspot endpoint on 127.0.0.1:" + QByteArray::number(d.port) +
                               ", interface Generic XML (6)"))
        << d.err.constData();
    // This comes before the check for the stop line because terminate() collects that output.
    EXPECT_EQ(d.terminate(), 0);
    EXPECT_TRUE(d.err.contains("]  STOPPING API INTERFACE")) << d.err.constData();
}

TEST(RoomgatedLogLines, AGatewayWithoutAnInterfaceSaysSoAtStart)
{
    TempHome home;
    RunningDaemon d(home.path());
    ASSERT_TRUE(d.started) << d.err.constData();
    // Nothing was saved in this home. The gateway still listens and ends with 0; only the text
    // after the port differs from a configured start.
    EXPECT_TRUE(d.err.contains("Hotspot endpoint on 127.0.0.1:" + QByteArray::number(d.port) +
                               ": no interface configured"))
        << d.err.constData();
    EXPECT_EQ(d.terminate(), 0);
}

// --------------------------------------------------------------------------- reload

// SIGHUP applies a changed PMS port in the same process: the link moves to the new listener.
TEST(RoomgatedReload, SighupAppliesTheStoredSettingsWithoutANewProcess)
{
    TempHome home;
    // Both listeners are open at the same time, so the system must give them different ports and
    // the two connection messages cannot be confused.
    QTcpServer before, after;
    ASSERT_TRUE(before.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(after.listen(QHostAddress::LocalHost, 0));
    const auto saveProtel = [&](quint16 port) {
        return RunDaemonToEnd({"--home", home.path(), "--save", "Protel", "Edit_Addr=127.0.0.1",
                               "Edit_Port=" + QString::number(port)})
            .exitCode;
    };
    ASSERT_EQ(saveProtel(before.serverPort()), 0);
    RunningDaemon d(home.path());
    ASSERT_TRUE(d.started) << d.err.constData();
    const QByteArray first = "PMS link connected to 127.0.0.1:" + QByteArray::number(before.serverPort());
    ASSERT_TRUE(d.waitFor(first)) << d.err.constData();

    // This save runs in a process of its own and changes only what is stored; the running gateway
    // is told about it by the signal that follows.
    ASSERT_EQ(saveProtel(after.serverPort()), 0);
    const qint64 pid = d.process.processId();
    ::kill(pid_t(pid), SIGHUP);
    EXPECT_TRUE(d.waitFor("]  Settings reloaded")) << d.err.constData();
    EXPECT_TRUE(d.waitFor("PMS link connected to 127.0.0.1:" + QByteArray::number(after.serverPort())))
        << d.err.constData();
    // This confirms the move from the listener's side and not only from the log. QTcpServer needs
    // a running event loop to notice a connection, and qWaitFor provides one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return after.hasPendingConnections(); }, 5000));
    EXPECT_EQ(d.process.state(), QProcess::Running);
    // The same process id rules out that a replacement process made the new connection.
    EXPECT_EQ(d.process.processId(), pid);

    // A file that cannot be read (a folder in its place stops root too) is reported and changes nothing.
    QFile::remove(home.dataFile("pmsini.ini"));
    // mkdir fails when a file of that name exists, which is why any such file is removed first.
    ASSERT_TRUE(QDir(home.dataDir()).mkdir("pmsini.ini"));
    ::kill(pid_t(pid), SIGHUP);
    EXPECT_TRUE(d.waitFor("Settings not reloaded: ")) << d.err.constData();
    // The two are the link at the start and the one after the first reload. A third would mean
    // that the failed reload had reconnected anyway.
    EXPECT_EQ(d.err.count("PMS link connected to"), 2);
    EXPECT_EQ(d.terminate(), 0);
}

} // namespace
