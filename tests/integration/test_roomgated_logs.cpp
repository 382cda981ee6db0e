// What roomgated's log says of failures that used to leave no clear trace, from the real process on
// loopback: a test PMS whose port is taken, and an HTTP PMS that refuses the connection.
#include "support/daemonprocess.h"
#include "support/freeport.h"
#include "support/rawhttpclient.h"
#include "support/temphome.h"

#include <QFile>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

// roomgated on a free loopback port with the given options; its log is what it writes to stderr.
class Gateway {
public:
    Gateway(const TempHome& home, const QStringList& extra)
    {
        port = FreePort();
        process.start(kDaemonProgram, QStringList{"--home", home.path(), "--port", QString::number(port),
                                                  "--listen", "127.0.0.1"} +
                                          extra);
    }
    ~Gateway()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    bool WaitFor(const QByteArray& text, int timeoutMs = 10000)
    {
        return QTest::qWaitFor(
                   [&] {
                       err += process.readAllStandardError();
                       return err.contains(text) || process.state() == QProcess::NotRunning;
                   },
                   timeoutMs) &&
               err.contains(text);
    }
    std::optional<TRawResponse> Get(const QByteArray& target) const
    {
        TRawHttpClient client(port);
        client.get(target);
        return client.next(10000);
    }

    quint16 port = 0;
    QProcess process;
    QByteArray err;
};

void SaveGenericXml(const TempHome& home, quint16 pmsPort)
{
    const TDaemonRun saved =
        RunDaemonToEnd({"--home", home.path(), "--save", "Generic XML", "Edit_Addr=127.0.0.1",
                        "Edit_KWXML_Port=" + QString::number(pmsPort)});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
}

TEST(RoomgatedLogs, ATestServerPortInUseIsOneClearLineAndTheGatewayStillServes)
{
    TempHome home;
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    const QByteArray taken = QByteArray::number(squatter.serverPort());
    Gateway gateway(home, {"--test-server", QString::fromLatin1(taken)});
    ASSERT_TRUE(gateway.WaitFor("]  STARTING API INTERFACE")) << gateway.err.constData();
    EXPECT_TRUE(gateway.err.contains("]  Test Server cannot listen on port " + taken +
                                     ": The bound address is already in use\n"))
        << gateway.err.constData();
    EXPECT_FALSE(gateway.err.contains("EXCEPTION")) << gateway.err.constData();
    EXPECT_FALSE(gateway.err.contains("Test Server listening"));
    const auto health = gateway.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_TRUE(health->statusLine.contains(" 503 ")) << health->statusLine.constData(); // no type configured
}

// A refused HTTP PMS is named like a refused TCP link: "HOST:PORT: cause".
TEST(RoomgatedLogs, ARefusedHttpPmsIsNamedByHostAndPort)
{
    TempHome home;
    const QByteArray refused = QByteArray::number(FreePort());
    SaveGenericXml(home, quint16(refused.toUInt()));
    Gateway gateway(home, {});
    ASSERT_TRUE(gateway.WaitFor("]  STARTING API INTERFACE")) << gateway.err.constData();
    TRawHttpClient guest(gateway.port);
    guest.get("/verify?room=100&lastname=Smith&mac=AA-BB-CC-DD-EE-01&ip=10.0.0.5");
    const QByteArray entry = "]  PMS refused / unreachable: 127.0.0.1:" + refused + ": Connection refused\n";
    EXPECT_TRUE(gateway.WaitFor(entry)) << gateway.err.constData();
}

// The daemon's stderr carries the whole log of its run, in the file's order, up to the last entry it
// writes as it stops.
TEST(RoomgatedLogs, StderrHoldsEveryLineOfTheFileWhenTheGatewayHasStopped)
{
    TempHome home;
    const quint16 pmsPort = FreePort();
    SaveGenericXml(home, pmsPort);
    Gateway gateway(home, {"--detail-log", "--test-server", QString::number(pmsPort)}); // its own PMS
    ASSERT_TRUE(gateway.WaitFor("]  STARTING API INTERFACE")) << gateway.err.constData();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(gateway.Get("/verify?room=100&lastname=Smith&mac=AA-BB-CC-DD-EE-02&ip=10.0.0.5"))
            << gateway.err.constData();
    ::kill(pid_t(gateway.process.processId()), SIGTERM);
    ASSERT_TRUE(gateway.process.state() == QProcess::NotRunning || gateway.process.waitForFinished(10000));
    gateway.err += gateway.process.readAllStandardError();
    QFile file(home.dataFile("PMSLog.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray logged = file.readAll().replace("\r\n", "\n");
    ASSERT_TRUE(logged.contains("]  STOPPING API INTERFACE\n")) << logged.constData();
    EXPECT_TRUE(gateway.err.contains(logged)) << "stderr:\n"
                                              << gateway.err.constData() << "file:\n"
                                              << logged.constData();
}

} // namespace
