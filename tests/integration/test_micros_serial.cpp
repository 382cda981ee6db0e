// Micros over the serial port: the gateway on one end of a virtual serial pair (socat), the Micros
// simulator's protocol on the other, hotspot requests through the real endpoint.
#include "drivers/micros/microsmodule.h"
#include "engine/pmslink.h"
#include "sim/microsframe.h"
#include "sim/microssimulator.h"
#include "support/linkgatewayfixture.h"

#include <QProcess>
#include <QSerialPort>
#include <QStandardPaths>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

namespace S = MicrosSimFrame;

// Runs the gateway against a simulator that never listens: socat joins two pseudo-terminals, the
// gateway opens one and the test the other. Bytes read there are cut into frames and answered by
// calling the simulator's Respond directly.
class MicrosSerial : public LinkGatewayFixture {
protected:
    inline static const QByteArray kMac = "AA-00-00-00-00-07";

    void SetUp() override
    {
        const QString socatPath = QStandardPaths::findExecutable(QStringLiteral("socat"));
        if (socatPath.isEmpty())
            GTEST_SKIP() << "socat is not installed";
        // The base is set up after the check for socat, so a skipped test does not start the
        // application.
        LinkGatewayFixture::SetUp();
        // Both links live in the test's own home directory, so tests running side by side do not
        // share a port name.
        gatewayEnd = home.path() + "/ttyGateway";
        pmsEnd = home.path() + "/ttyPms";
        socat.start(socatPath, {"pty,raw,echo=0,link=" + gatewayEnd, "pty,raw,echo=0,link=" + pmsEnd});
        ASSERT_TRUE(socat.waitForStarted());
        // A started process is not yet a usable port: socat creates the two links a moment later,
        // and opening one before that would fail.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QFile::exists(gatewayEnd) && QFile::exists(pmsEnd); }, 3000));

        sim.setGuests(SampleGuests());
        pms.setPortName(pmsEnd);
        // The PMS end is opened and listening before the gateway's, so the first request finds a
        // reader.
        ASSERT_TRUE(pms.open(QIODevice::ReadWrite)) << pms.errorString().toStdString();
        QObject::connect(&pms, &QSerialPort::readyRead, &pms, [this] { OnPmsData(); });

        // Host and port stay empty and the serial flag is true, so the driver has the serial port
        // as its way to the PMS.
        ConfigureMicros(engine(), 1, "", "", "CompName", "1", true, true, gatewayEnd.toLocal8Bit(), 7, "1");
        app->state().InterfaceCode = InterfaceCodes::Micros;
        ASSERT_TRUE(engine().link().SerialOpen());
    }

    void TearDown() override
    {
        // TearDown also runs after a skip, when socat was not started.
        if (socat.state() != QProcess::NotRunning) {
            socat.terminate();
            socat.waitForFinished(2000);
        }
    }

    void OnPmsData()
    {
        const QByteArray bytes = pms.readAll();
        // Keeps the raw stream, including single ACK bytes that belong to no frame; the tests
        // count acknowledgements in it.
        received += bytes;
        buffer += bytes;
        // A read may end in the middle of a request. The bytes stay in buffer until TakeFrames can
        // hand out a whole frame.
        for (const QByteArray& request : S::TakeFrames(buffer)) {
            requests.append(request);
            // Queued answers are used up first, in order; with none left the simulator's protocol
            // makes the answer.
            pms.write(queued.isEmpty() ? sim.Respond(request) : queued.takeFirst());
        }
    }

    QString gatewayEnd, pmsEnd;
    QProcess socat;
    QSerialPort pms;
    TMicrosSimulator sim; // its protocol, without its TCP server
    QByteArray received, buffer;
    QList<QByteArray> requests, queued;
};

TEST_F(MicrosSerial, VerifyAndPostingOverTheSerialLink)
{
    EXPECT_NE(engine().link().State(), TConnEnumState::connected); // no TCP link, yet usable
    const QByteArray found = verify(kMac, "101", "john", "smith");
    EXPECT_EQ(status(found), "1") << found.constData();
    ASSERT_EQ(requests.size(), 1);
    // The same 49-byte room status frame as over TCP: the checksum sits at 45 to 48, EOT at 49.
    EXPECT_EQ(requests.first().size(), 49);
    EXPECT_EQ(S::Field(requests.first(), 45, 4), "0789");
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count('\x06') == 1; }, 2000)); // ACK on the serial line

    const QByteArray paid = pay(kMac, "3");
    EXPECT_EQ(description(paid), "Success") << paid.constData();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(S::Field(requests.last(), 44, 16), QByteArray("SMITH").leftJustified(16));
    // The count runs over the whole stream, so the posting's ACK is the second one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count('\x06') == 2; }, 2000));
}

// On the serial link the first name field is read as last,first, and later fields are compared as
// they stand. Sixteen blanks leave name 1 empty and move the tested name into slot 2, where
// "SMITH,JOHN" fails and "JOHN SMITH" matches.
TEST_F(MicrosSerial, LaterNameFieldsKeepTheirCommasOnTheSerialLink)
{
    const QByteArray header = S::DefaultHeader(" 1");
    struct Case {
        const char* name;
        QByteArray names;
        QByteArray status;
    };
    const QByteArray smith = QByteArray("SMITH,JOHN").leftJustified(16);
    for (const Case& c :
         {Case{"name 1 with a comma", smith, "1"},
          Case{"name 2 with a comma", QByteArray(16, ' ') + smith, "3"},
          Case{"name 2 without", QByteArray(16, ' ') + QByteArray("JOHN SMITH").leftJustified(16), "1"}}) {
        // Queued before the verify, because the answer is picked the moment the request arrives.
        queued.append(S::Answer(header, c.names));
        EXPECT_EQ(status(verify(kMac, "101", "john", "smith")), c.status) << c.name;
    }
}

TEST_F(MicrosSerial, AckInTheSameChunkAsTheAnswer)
{
    // One write puts the ACK and the frame behind it into the stream together, so the reader must
    // go on after the ACK.
    queued.append("\x06" + S::Answer(S::DefaultHeader(" 1"), QByteArray("SMITH,JOHN").leftJustified(16)));
    EXPECT_EQ(status(verify(kMac, "101", "", "smith")), "1");
}

// The terminal end of a pseudo-terminal, a serial port that opens.
class PseudoTerminal {
public:
    // O_NOCTTY keeps the new terminal from becoming the test process's controlling terminal.
    PseudoTerminal() : m_master(posix_openpt(O_RDWR | O_NOCTTY))
    {
        // The terminal end can be opened only after grantpt and unlockpt. If a step fails the name
        // stays empty, which the test asserts on. ptsname returns a static buffer, so its text is
        // copied.
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            m_name = ptsname(m_master);
    }
    // Closing the master hangs up the terminal end, so the object has to outlive the use of its
    // name.
    ~PseudoTerminal()
    {
        if (m_master >= 0)
            close(m_master);
    }
    QByteArray name() const { return m_name; }

private:
    int m_master;
    QByteArray m_name;
};

// A port that cannot be opened is told once with its name and the system's reason, not on every Save;
// a port that opened ends that run, so the next failure is told again.
TEST_F(LinkGatewayFixture, ASerialPortThatCannotBeOpenedIsLoggedOncePerRunWithTheCause)
{
    const QByteArray missing = "/dev/ttyRoomgateMissing";
    const QByteArray entry = "PMS serial port cannot be opened: " + missing + ": No such file or directory";
    const auto configure = [&](const QByteArray& port) {
        ConfigureMicros(engine(), 1, "", "", "CompName", "1", true, true, port, 7);
    };
    PseudoTerminal pty;
    ASSERT_FALSE(pty.name().isEmpty());
    // The steps share one log, so entries is a running total: three failures in a row give one
    // line, the port that opens adds none, and the failure after it brings the total to 2.
    const struct Step {
        QByteArray port;
        bool opens;
        int entries; // lines naming the missing port so far
    } steps[] = {{missing, false, 1},
                 {missing, false, 1},
                 {missing, false, 1},
                 {pty.name(), true, 1},
                 {missing, false, 2}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.port.toStdString());
        configure(step.port);
        EXPECT_EQ(engine().link().SerialOpen(), step.opens);
        EXPECT_EQ(logCount(entry), step.entries);
    }
    EXPECT_EQ(logCount("PMS serial port cannot be opened: " + pty.name()), 0);
}

} // namespace
