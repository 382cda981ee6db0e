// roomgated run as a service would run it, as real processes on loopback: the detail-log switch and
// SIGUSR1, the home-folder lock, the exit code when the port is taken, and the posting journal
// surviving kill -9 right after an answer, read back with --journal, and a daemon out of descriptors.
#include "journal/postingjournal.h"

#include "support/daemonprocess.h"
#include "support/freeport.h"
#include "support/rawhttpclient.h"
#include "support/temphome.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// A gateway process on a free port, Generic XML against its own test PMS. A descriptor limit above 0
// lowers the process's RLIMIT_NOFILE; the dispatcher "qt" runs it on Qt's event loop instead of its own.
class Daemon {
public:
    explicit Daemon(const TempHome& home, QStringList extra = {}, rlim_t descriptorLimit = 0,
                    const QString& dispatcher = {}, const std::function<void()>& childSetup = {})
        : m_home(home.path()), m_extra(std::move(extra))
    {
        if (childSetup)
            process.setChildProcessModifier(childSetup);
        else if (descriptorLimit > 0)
            process.setChildProcessModifier([descriptorLimit] {
                rlimit limit{};
                ::getrlimit(RLIMIT_NOFILE, &limit);
                limit.rlim_cur = descriptorLimit;
                ::setrlimit(RLIMIT_NOFILE, &limit);
            });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (dispatcher == QLatin1String("qt"))
            environment.insert("ROOMGATE_EVENT_DISPATCHER", "qt");
        process.setProcessEnvironment(environment);
        launch();
    }
    ~Daemon() { stop(); }
    // Waits until the gateway serves. A free port can be taken by another test between the probe and the
    // gateway's listen: the gateway is then started again on new ports, so that race never fails a test.
    bool Started()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const bool settled = QTest::qWaitFor(
                [&] {
                    read();
                    return err.contains("]  STARTING API INTERFACE") ||
                           err.contains("ERROR STARTING API INTERFACE") ||
                           process.state() == QProcess::NotRunning;
                },
                10000);
            if (!settled)
                return false;
            if (err.contains("]  STARTING API INTERFACE") && err.contains("Test Server listening on port"))
                return true;
            stop();
            launch();
        }
        return false;
    }
    bool WaitFor(const QByteArray& text, int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
            [&] {
                read();
                return err.contains(text);
            },
            timeoutMs);
    }
    QByteArray Get(const QByteArray& target)
    {
        TRawHttpClient client(port);
        client.get(target);
        const auto r = client.next(10000);
        return r ? r->body : QByteArray("no answer; log: ") + err;
    }
    int Count(const QByteArray& text)
    {
        read();
        return int(err.count(text));
    }

    quint16 port = 0;
    QProcess process;
    QByteArray err;

private:
    void launch()
    {
        port = FreePort();
        const quint16 pmsPort = FreePort();
        const TDaemonRun saved =
            RunDaemonToEnd({"--home", m_home, "--save", "Generic XML", "Edit_Addr=127.0.0.1",
                            "Edit_KWXML_Port=" + QString::number(pmsPort)});
        EXPECT_EQ(saved.exitCode, 0) << saved.err.constData();
        err.clear();
        process.start(kDaemonProgram,
                      QStringList{"--home", m_home, "--port", QString::number(port), "--listen", "127.0.0.1",
                                  "--test-server", QString::number(pmsPort)} +
                          m_extra);
    }
    void stop()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    void read() { err += process.readAllStandardError(); }

    QString m_home;
    QStringList m_extra;
};

const QByteArray kFoundVerify = "/verify?room=100&lastname=Smith&mac=AA-BB-CC-DD-EE-01&ip=10.0.0.5";

TEST(RoomgatedService, DetailLogFromTheStartAndSigusr1TogglesIt)
{
    TempHome home;
    Daemon d(home, {"--detail-log"});
    ASSERT_TRUE(d.Started()) << d.err.constData();
    EXPECT_TRUE(d.Get(kFoundVerify).contains("<Status>1</Status>"));
    ASSERT_TRUE(d.WaitFor("LOG : HS send verify request"));
    EXPECT_EQ(d.Count("LOG : mac - AA-BB-CC-DD-EE-01"), 1);

    ::kill(pid_t(d.process.processId()), SIGUSR1);
    ASSERT_TRUE(d.WaitFor("Detail log off"));
    EXPECT_TRUE(d.Get(kFoundVerify).contains("<Status>1</Status>"));
    QTest::qWait(100);
    EXPECT_EQ(d.Count("LOG : HS send verify request"), 1);

    ::kill(pid_t(d.process.processId()), SIGUSR1);
    ASSERT_TRUE(d.WaitFor("Detail log on"));
    EXPECT_TRUE(d.Get(kFoundVerify).contains("<Status>1</Status>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.Count("LOG : HS send verify request") == 2; }, 5000));
}

TEST(RoomgatedService, WithoutTheOptionNoDetailLines)
{
    TempHome home;
    Daemon d(home);
    ASSERT_TRUE(d.Started());
    const QByteArray body = d.Get(kFoundVerify);
    EXPECT_TRUE(body.contains("<Status>1</Status>")) << body.constData();
    QTest::qWait(100);
    EXPECT_EQ(d.Count("LOG : HS send verify request"), 0);
}

TEST(RoomgatedService, ASecondGatewayOnTheSameHomeRefusesToStart)
{
    TempHome home;
    Daemon first(home);
    ASSERT_TRUE(first.Started());
    const TDaemonRun second = RunDaemonToEnd(
        {"--home", home.path(), "--port", QString::number(FreePort()), "--listen", "127.0.0.1"});
    EXPECT_EQ(second.exitCode, 4);
    EXPECT_TRUE(
        second.err.contains("Another gateway (process " + QByteArray::number(first.process.processId())))
        << second.err.constData();
    EXPECT_TRUE(second.err.contains("already uses the home folder")) << second.err.constData();

    // Another home is no conflict; a holder that died leaves nothing in the way.
    TempHome other;
    Daemon beside(other);
    EXPECT_TRUE(beside.Started()) << beside.err.constData();
    first.process.kill();
    ASSERT_TRUE(first.process.waitForFinished(5000));
    Daemon again(home);
    EXPECT_TRUE(again.Started()) << again.err.constData();
}

// A lock file that no running gateway holds is taken over, whatever it holds: a crash may have left it
// empty, or naming a process that is gone or a live one that is no gateway. The gateway's own lock
// names it and goes with its orderly stop.
TEST(RoomgatedService, ALockFileNobodyHoldsIsTakenOver)
{
    struct Case {
        const char* what;
        QByteArray contents;
    };
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const std::vector<Case> cases = {
        {"empty", ""},
        {"garbled", "\x01\x02 not a lock\n"},
        {"a process that is gone", "999999999\nroomgated\n" + host + "\n"},
        {"a live process that is no gateway",
         QByteArray::number(QCoreApplication::applicationPid()) + "\nroomgated\n" + host + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        const QString lockPath = QDir(home.path()).filePath(QStringLiteral("roomgate.lock"));
        WriteFileBytes(lockPath, c.contents);
        Daemon d(home);
        ASSERT_TRUE(d.Started()) << d.err.constData();
        QFile lock(lockPath);
        ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = lock.readAll().split('\n');
        EXPECT_EQ(lines.value(0), QByteArray::number(d.process.processId()));
        EXPECT_EQ(lines.value(1), "roomgated");
        EXPECT_EQ(lines.value(2), host);
        d.process.terminate();
        ASSERT_TRUE(d.process.waitForFinished(10000));
        EXPECT_EQ(d.process.exitCode(), 0);
        EXPECT_FALSE(QFile::exists(lockPath));
    }
}

// The lock is whoever holds the file's flock, as the kernel says, not what the file names: a holder
// is never taken over, even one whose process id names another program.
TEST(RoomgatedService, ALockFileHeldByALiveProcessIsNotTakenOver)
{
    TempHome home;
    const QString lockPath = QDir(home.path()).filePath(QStringLiteral("roomgate.lock"));
    const QByteArray me = QByteArray::number(QCoreApplication::applicationPid());
    WriteFileBytes(lockPath, me + "\nroomgated\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    QFile lock(lockPath);
    ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
    ASSERT_EQ(::flock(lock.handle(), LOCK_EX | LOCK_NB), 0);
    const TDaemonRun r = RunDaemonToEnd(
        {"--home", home.path(), "--port", QString::number(FreePort()), "--listen", "127.0.0.1"});
    EXPECT_EQ(r.exitCode, 4) << r.err.constData();
    EXPECT_TRUE(r.err.contains("Another gateway (process " + me)) << r.err.constData();
    EXPECT_TRUE(QFile::exists(lockPath));
}

TEST(RoomgatedService, ATakenPortEndsTheDaemonWithExitCode3)
{
    TempHome home;
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    const TDaemonRun r = RunDaemonToEnd(
        {"--home", home.path(), "--port", QString::number(squatter.serverPort()), "--listen", "127.0.0.1"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.err.contains("ERROR STARTING API INTERFACE")) << r.err.constData();
    EXPECT_TRUE(r.err.contains("Cannot listen on 127.0.0.1:" + QByteArray::number(squatter.serverPort())));
}

TEST(RoomgatedService, AJournalRowSurvivesKill9RightAfterTheAnswer)
{
    TempHome home;
    {
        Daemon d(home);
        ASSERT_TRUE(d.Started());
        ASSERT_TRUE(d.Get(kFoundVerify).contains("<Status>1</Status>"));
        // A payment's answer waits for its row, and the verify's row is written with it at the latest.
        ASSERT_TRUE(d.Get("/addpayment?amount=2.50&mac=AA-BB-CC-DD-EE-01").contains("<Status>1</Status>"));
        ::kill(pid_t(d.process.processId()), SIGKILL); // no chance to flush or close anything
        ASSERT_TRUE(d.process.waitForFinished(5000));
        EXPECT_EQ(d.process.exitStatus(), QProcess::CrashExit);
    }
    const TDaemonRun csv = RunDaemonToEnd({"--home", home.path(), "--journal", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err.constData();
    const QList<QByteArray> lines = csv.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << csv.out.constData();
    EXPECT_TRUE(
        lines[0].startsWith("id,time_utc,time_local,kind,interface_code,interface_name,mac,room,amount"));
    EXPECT_TRUE(lines[1].contains(",verify,6,Generic XML,AA-BB-CC-DD-EE-01,100,,")) << lines[1].constData();
    EXPECT_TRUE(lines[1].contains(",1,Found,success,")) << lines[1].constData();
    EXPECT_TRUE(lines[2].contains(",payment,6,Generic XML,AA-BB-CC-DD-EE-01,100,2.50,"))
        << lines[2].constData();

    const TDaemonRun text = RunDaemonToEnd({"--home", home.path(), "--journal"});
    EXPECT_TRUE(text.out.contains("verify Generic XML  room 100  mac AA-BB-CC-DD-EE-01"))
        << text.out.constData();
    const TDaemonRun tomorrow = RunDaemonToEnd({"--home", home.path(), "--journal", "--since",
                                                QDate::currentDate().addDays(1).toString(Qt::ISODate)});
    EXPECT_EQ(tomorrow.exitCode, 0);
    EXPECT_TRUE(tomorrow.out.isEmpty()) << tomorrow.out.constData();
    EXPECT_EQ(RunDaemonToEnd({"--home", home.path(), "--journal", "--since", "yesterday"}).exitCode, 2);
}

// The disk fills up while payments are posted: the daemon runs with a file-size limit (RLIMIT_FSIZE, with
// SIGXFSZ ignored, so a write past it fails with EFBIG as on a full disk) just above its journal's size.
// Every payment is still answered, no row is lost without a trace (/health, /metrics and one log line say
// so), and once there is room again (the limit raised with prlimit) every row is written.
TEST(RoomgatedService, AFullDiskLosesNoJournalRowSilently)
{
    TempHome home;
    const QString path = home.dataFile("journal.sqlite");
    {
        TPostingJournal journal(path, nullptr);
        TRequestRecord r;
        r.finished = QDateTime::currentDateTime();
        r.resultText = QByteArray(150, 'r');
        for (int i = 0; i < 300; ++i)
            journal.RequestCompleted(r);
        ASSERT_TRUE(journal.Flush());
    }
    const rlim_t limit = rlim_t(QFileInfo(path).size()) + 4096;
    Daemon d(home, {}, 0, {}, [limit] {
        const rlimit fileSize{limit, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        ::signal(SIGXFSZ, SIG_IGN);
    });
    ASSERT_TRUE(d.Started());
    const QByteArray payment = "/addpayment?amount=1.00&mac=AA-BB-CC-DD-EE-07";
    int sent = 0;
    for (; sent < 300 && !d.Get("/metrics").contains("\nroomgate_journal_ok 0\n"); ++sent)
        ASSERT_TRUE(d.Get(payment).contains("<Status>3</Status>"));
    ASSERT_LT(sent, 300) << "the journal never reached the limit";
    for (int i = 0; i < 3; ++i, ++sent)
        EXPECT_TRUE(d.Get(payment).contains("<Status>3</Status>"));
    const QJsonObject journal = QJsonDocument::fromJson(d.Get("/health")).object()["journal"].toObject();
    EXPECT_EQ(journal["state"].toString(), "failing");
    const int queued = journal["rowsQueued"].toInt();
    EXPECT_GE(queued, 3);
    EXPECT_EQ(journal["rowsLost"].toInt(), 0);
    const QByteArray metrics = d.Get("/metrics");
    EXPECT_TRUE(metrics.contains("\nroomgate_journal_rows_queued " + QByteArray::number(queued) + "\n") ||
                metrics.contains("\nroomgate_journal_rows_queued " + QByteArray::number(queued + 1) + "\n"))
        << metrics.constData();
    EXPECT_FALSE(metrics.contains("\nroomgate_journal_rows_not_written_total 0\n"));
    EXPECT_TRUE(d.WaitFor("Journal: cannot write the rows"));

    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(::prlimit(pid_t(d.process.processId()), RLIMIT_FSIZE, &unlimited, nullptr), 0);
    EXPECT_TRUE(d.WaitFor("Journal: writing again"));
    EXPECT_EQ(d.Count("Journal: cannot write the rows"), 1);
    const QJsonObject after = QJsonDocument::fromJson(d.Get("/health")).object()["journal"].toObject();
    EXPECT_EQ(after["state"].toString(), "writing");
    EXPECT_EQ(after["rowsQueued"].toInt(), 0);
    ::kill(pid_t(d.process.processId()), SIGKILL);
    ASSERT_TRUE(d.process.waitForFinished(5000));

    const TDaemonRun csv = RunDaemonToEnd({"--home", home.path(), "--journal", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err.constData();
    EXPECT_EQ(csv.out.count(",payment,6,Generic XML,AA-BB-CC-DD-EE-07,,1.00,"), sent);
}

TEST(RoomgatedService, TheJournalNeverHoldsAPassword)
{
    TempHome home;
    const QByteArray password = "Pw-Kept-Secret-42";
    const quint16 refused = FreePort();
    ASSERT_EQ(RunDaemonToEnd({"--home", home.path(), "--save", "Clarity",
                              "Edit_Addr=127.0.0.1:" + QString::number(refused), "Edit_ClarityUser=night",
                              "Edit_ClarityPass=" + password})
                  .exitCode,
              0);
    const quint16 port = FreePort();
    QProcess d;
    d.start(kDaemonProgram,
            {"--home", home.path(), "--port", QString::number(port), "--listen", "127.0.0.1"});
    ASSERT_TRUE(d.waitForStarted(5000));
    QByteArray err;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            err += d.readAllStandardError();
            return err.contains("]  STARTING API INTERFACE");
        },
        10000));
    TRawHttpClient client(port);
    client.get("/verify?room=101&lastname=Night&mac=AA-BB-CC-DD-EE-02");
    ASSERT_TRUE(client.next(20000));
    d.terminate();
    ASSERT_TRUE(d.waitForFinished(10000));
    EXPECT_EQ(d.exitCode(), 0);

    int journalFiles = 0;
    for (QDirIterator it(home.dataDir(), {"journal.sqlite*"}, QDir::Files); it.hasNext();) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains(password)) << f.fileName().toStdString();
        ++journalFiles;
    }
    EXPECT_GE(journalFiles, 1);
    EXPECT_TRUE(RunDaemonToEnd({"--home", home.path(), "--journal"}).out.contains("room 101"));
}

// Seconds of CPU (user and system) the process has used so far, from /proc/PID/stat.
double CpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // After the command name in parentheses come the state (field 3), ..., utime (14) and stime (15).
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) /
           double(::sysconf(_SC_CLK_TCK));
}

// More idle clients than the daemon may open descriptors: it pauses accepting instead of trying again at
// once (which spins a whole core), says so once for the run of failures, and serves again as soon as
// the clients are gone. The spin came in some starts only, so each event loop gets five daemons.
class RoomgatedOutOfDescriptors : public testing::TestWithParam<const char*> {};

TEST_P(RoomgatedOutOfDescriptors, PausesAcceptingInsteadOfSpinningAndServesAgain)
{
    constexpr rlim_t kDescriptorLimit = 64;
    constexpr int kClients = 100;
    constexpr int kHoldMs = 1500;
    constexpr double kMaxShareOfACore = 0.3; // a spin takes about all of it; a paused loop next to nothing
    const QByteArray pauseLine =
        "Cannot accept hotspot connections: Out of resources; trying again every 250 ms";
    TempHome home;
    for (int run = 1; run <= 5; ++run) {
        SCOPED_TRACE(run);
        Daemon d(home, {}, kDescriptorLimit, GetParam());
        ASSERT_TRUE(d.Started()) << d.err.constData();
        std::vector<std::unique_ptr<TRawHttpClient>> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<TRawHttpClient>(d.port));
            ASSERT_TRUE(clients.back()->isConnected()) << i;
        }
        const qint64 pid = d.process.processId();
        const double cpuBefore = CpuSecondsOf(pid);
        QElapsedTimer held;
        held.start();
        QTest::qWait(kHoldMs);
        const double share = (CpuSecondsOf(pid) - cpuBefore) * 1000.0 / double(held.elapsed());
        EXPECT_LT(share, kMaxShareOfACore);
        EXPECT_EQ(d.Count(pauseLine), 1) << d.err.constData();

        clients.clear();
        const QByteArray body = d.Get(kFoundVerify);
        EXPECT_TRUE(body.contains("<Status>1</Status>")) << body.constData();
    }
}

INSTANTIATE_TEST_SUITE_P(EventLoop, RoomgatedOutOfDescriptors, testing::Values("epoll", "qt"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

TEST(RoomgatedService, HelpListsEveryOptionWithItsDefault)
{
    const TDaemonRun help = RunDaemonToEnd({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    const QByteArray text = help.out + help.err;
    const char* options[] = {"--home", "--port",    "--listen", "--test-server", "--detail-log",
                             "--save", "--journal", "--since",  "--csv"};
    for (const char* option : options)
        EXPECT_TRUE(text.contains(option)) << option;
    for (const char* def : {"(default 90)", "(default 0.0.0.0)", "(default: the program's", "port 85",
                            "(default off", "(default: all rows)"})
        EXPECT_TRUE(text.contains(def)) << def;
}

// What a Generic XML gateway has no use for is not loaded or made before its first request needs it:
// each line of /proc/PID/maps is looked at once it listens, and again once it has answered a verify.
struct TAbsentMapping {
    const char* what;
    std::function<bool(const QByteArray& line)> matches;
};

QList<QByteArray> MappingsOf(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll().split('\n') : QList<QByteArray>();
}

TEST(RoomgatedService, AGenericXmlGatewayLoadsNothingItDoesNotUse)
{
    const std::vector<TAbsentMapping> absent = {
        // Regular expressions checked at start-up (the options, leftover files, addresses): PCRE2 maps
        // writable and executable pages for each compiled one.
        {"compiled regular expression code",
         [](const QByteArray& line) { return line.split(' ').value(1) == "rwxp"; }},
        // libcrypto: no password is stored and the admin page is off.
        {"libcrypto", [](const QByteArray& line) { return line.contains("/libcrypto.so"); }},
        // libodbc: only the ICG interface talks ODBC.
        {"libodbc", [](const QByteArray& line) { return line.contains("/libodbc.so"); }},
    };
    TempHome home;
    Daemon d(home);
    ASSERT_TRUE(d.Started()) << d.err.constData();
    const QList<QByteArray> idle = MappingsOf(d.process.processId());
    ASSERT_FALSE(idle.isEmpty());
    EXPECT_TRUE(d.Get(kFoundVerify).contains("<Status>1</Status>"));
    const QList<QByteArray> served = MappingsOf(d.process.processId());
    ASSERT_FALSE(served.isEmpty());
    for (const auto& [what, matches] : absent) {
        EXPECT_TRUE(std::none_of(idle.begin(), idle.end(), matches)) << what << " mapped at start-up";
        EXPECT_TRUE(std::none_of(served.begin(), served.end(), matches)) << what << " mapped by a verify";
    }
}

// A gateway whose settings hold a password loads libcrypto to reveal it, and starts with it.
TEST(RoomgatedService, AStoredPasswordLoadsLibcryptoToRevealIt)
{
    TempHome home;
    ASSERT_EQ(RunDaemonToEnd({"--home", home.path(), "--save", "Clarity",
                              "Edit_Addr=127.0.0.1:" + QString::number(FreePort()), "Edit_ClarityUser=night",
                              "Edit_ClarityPass=Pw-Kept-Secret-42"})
                  .exitCode,
              0);
    ASSERT_TRUE(QFile::exists(home.dataFile(QStringLiteral("Roomgate.secrets"))));
    const quint16 port = FreePort();
    QProcess d;
    d.start(kDaemonProgram,
            {"--home", home.path(), "--port", QString::number(port), "--listen", "127.0.0.1"});
    ASSERT_TRUE(d.waitForStarted(5000));
    QByteArray err;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            err += d.readAllStandardError();
            return err.contains("]  STARTING API INTERFACE");
        },
        10000));
    const QList<QByteArray> maps = MappingsOf(d.processId());
    EXPECT_TRUE(std::any_of(maps.begin(), maps.end(),
                            [](const QByteArray& line) { return line.contains("/libcrypto.so"); }));
    EXPECT_FALSE(err.contains("EXCEPTION")) << err.constData();
    d.kill();
    d.waitForFinished(5000);
}

} // namespace
