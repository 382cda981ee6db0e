// The PMS link on real sockets (and a pseudo-terminal standing in for a serial port): states, reconnect,
// disconnect, a new address while connected, data delivery, and what the engine does with the bytes.
#include "drivers/protel/protelmodule.h"
#include "drivers/typeregistry.h"
#include "engine/pmsengine.h"
#include "engine/pmslink.h"
#include "log/operatorlog.h"
#include "support/engineprobe.h"
#include "support/temphome.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Kept short because several tests wait whole multiples of it to show that nothing more happens:
// six intervals are 240 ms, four are 160 ms.
constexpr int kReconnectMs = 40;

// Replaces the reconnect interval alone; the other timings keep the defaults of TTimings.
TTimings ShortTimings()
{
    TTimings t;
    t.reconnectMs = kReconnectMs;
    return t;
}

// A loopback server that keeps its accepted connections.
class Peer {
public:
    // One newConnection signal can stand for several pending connections, so the loop drains the
    // queue until it gets null. The lambda captures this, so a Peer must stay where it was built.
    // listen() is given no port: the system picks a free one, and port() means something from then
    // on.
    Peer()
    {
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection())
                sockets.append(s);
        });
        server.listen(QHostAddress::LocalHost);
    }
    QByteArray port() const { return QByteArray::number(server.serverPort()); }
    // Counts connections since the start, closed ones included, because sockets are not taken out
    // of the list. One drop and one reconnect therefore give 2.
    int accepted() const { return int(sockets.size()); }
    // Null until the first connection has been accepted, so a test waits for accepted() before it
    // uses the result.
    QTcpSocket* last() { return sockets.isEmpty() ? nullptr : sockets.last(); }

    QTcpServer server;
    QList<QTcpSocket*> sockets;
};

// Records what the link signals, in order, from before any Start call, so a test can compare the
// whole history of states and not just the current one.
class PmsLink : public ::testing::Test {
protected:
    PmsLink()
    {
        QObject::connect(&link, &TPmsLink::stateChanged, [this](TConnEnumState s) { states.append(s); });
        QObject::connect(&link, &TPmsLink::dataArrived, [this](const QByteArray& b) { data += b; });
    }
    int count(TConnEnumState s) const { return int(states.count(s)); }

    // Declared before link: members are built in this order and destroyed in reverse, so the short
    // interval is in force for the link's whole life.
    ScopedTimings timings{ShortTimings()};
    TPmsLink link;
    QList<TConnEnumState> states;
    QByteArray data;
};

TEST_F(PmsLink, ConnectsReportsItsStatesAndCarriesData)
{
    Peer peer;
    link.StartTcp("127.0.0.1", peer.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.State() == TConnEnumState::connected; }, 5000));
    // Compares the complete list, so a repeated or additional state would fail as well.
    EXPECT_EQ(states, (QList<TConnEnumState>{TConnEnumState::connecting, TConnEnumState::connected}));
    // The client can be connected before the server side has handled its newConnection signal, so
    // acceptance needs its own wait before last() is used.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.accepted() == 1; }, 5000));

    EXPECT_TRUE(link.Send("hello"));
    // TCP keeps no message borders; the test waits for the number of bytes, not for one arrival.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.last()->bytesAvailable() >= 5; }, 5000));
    EXPECT_EQ(peer.last()->readAll(), "hello");

    peer.last()->write("ans");
    peer.last()->flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return data.size() >= 3; }, 5000));
    EXPECT_EQ(data, "ans");
}

TEST_F(PmsLink, HostNamesAreLookedUp)
{
    Peer peer;
    // The peer listens on the IPv4 loopback address alone, so the link must get from the name to
    // 127.0.0.1.
    link.StartTcp("localhost", peer.port());
    EXPECT_TRUE(QTest::qWaitFor([&] { return link.State() == TConnEnumState::connected; }, 5000));
}

TEST_F(PmsLink, AFailedLookupLeavesTheLinkAlone)
{
    // The top-level domain "invalid" is reserved and does not resolve, so the lookup fails on any
    // properly set up network.
    const QByteArray host = "no-such-host.invalid";
    link.StartTcp(host, "5006");
    // A lookup of the same name alongside tells when the link's own has failed as well.
    bool lookedUp = false;
    QHostInfo::lookupHost(QString::fromLatin1(host), &link,
                          [&lookedUp](const QHostInfo&) { lookedUp = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return lookedUp; }, 15000));
    QTest::qWait(kReconnectMs * 6); // no retry follows
    EXPECT_TRUE(states.isEmpty());
    EXPECT_EQ(link.State(), TConnEnumState::disconnected);
    EXPECT_TRUE(link.LinkWanted()); // a later Configure operation tries again
}

// Uses no fixture because the link has to die in the middle of the test, while its lookup may
// still be running.
TEST(PmsLinkLifetime, ALinkDestroyedBeforeItsLookupEndsLeavesNothingBehind)
{
    Peer peer;
    for (const char* host : {"127.0.0.1", "localhost"}) {
        auto link = std::make_unique<TPmsLink>();
        link->StartTcp(host, peer.port());
        link.reset(); // the lookup's result has nobody to go to (the sanitizer build sees any leak)
    }
    // Gives late lookup results time to arrive; a connection accepted now would come from a link
    // that no longer exists.
    QTest::qWait(200);
    EXPECT_EQ(peer.accepted(), 0);
}

TEST_F(PmsLink, ARefusedConnectIsRetriedAndNeverConnected)
{
    // The port is borrowed from a server that is destroyed at the end of the block, which gives a
    // number that was free a moment ago and now refuses connections.
    QByteArray port;
    {
        Peer gone;
        port = gone.port();
    } // nobody listens there any more
    link.StartTcp("127.0.0.1", port);
    // Three disconnected states mean the first attempt and at least two retries, each announced by
    // a connecting state of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(TConnEnumState::disconnected) >= 3; }, 5000));
    EXPECT_EQ(count(TConnEnumState::connected), 0);
    EXPECT_GE(count(TConnEnumState::connecting), 3);
    EXPECT_FALSE(link.Send("x"));
}

TEST_F(PmsLink, AClosedLinkReconnectsAfterTheIntervalUntilDisconnected)
{
    Peer peer;
    link.StartTcp("127.0.0.1", peer.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.accepted() == 1; }, 5000));

    QElapsedTimer sinceClose;
    peer.last()->close();
    sinceClose.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.accepted() == 2; }, 5000));
    // The clock starts just after the close, and 5 ms are allowed for timer rounding: with a 40 ms
    // interval the second connection may come after 35 ms at the earliest.
    EXPECT_GE(sinceClose.elapsed(), kReconnectMs - 5); // not at once: after the reconnect interval
    // mid(2) skips the connecting and connected states of the first connection.
    EXPECT_EQ(states.mid(2), (QList<TConnEnumState>{TConnEnumState::disconnected, TConnEnumState::connecting,
                                                    TConnEnumState::connected}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.State() == TConnEnumState::connected; }, 5000));

    // Takes effect within the call: state and wish are checked with no event loop in between. The
    // wait that follows would show a reconnect timer left running, as a third accepted connection.
    link.Disconnect();
    EXPECT_EQ(link.State(), TConnEnumState::disconnected);
    EXPECT_FALSE(link.LinkWanted());
    QTest::qWait(kReconnectMs * 6);
    EXPECT_EQ(peer.accepted(), 2);
    EXPECT_EQ(states.last(), TConnEnumState::disconnected);
}

TEST_F(PmsLink, ANewAddressWhileConnectedMovesTheLink)
{
    Peer first, second;
    link.StartTcp("127.0.0.1", first.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.State() == TConnEnumState::connected; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.accepted() == 1; }, 5000));

    link.StartTcp("127.0.0.1", second.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.accepted() == 1; }, 5000));
    // The first peer must see its own side close; otherwise the link would hold two connections at
    // once.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return first.last()->state() != QAbstractSocket::ConnectedState; }, 5000));
    EXPECT_EQ(link.Port(), second.port());
    QTest::qWait(kReconnectMs * 4);
    EXPECT_EQ(first.accepted(), 1); // the old address is not tried again
}

TEST(PmsLinkBaudRates, IndexOfTheWindowsList)
{
    // Index 0 and an index outside 0 to 15 both give 0. Index 7 gives 9600, the rate the serial
    // tests below ask for.
    const qint32 expected[] = {0,     110,   300,   600,   1200,  2400,   4800,   9600,
                               14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(TPmsLink::BaudRateForIndex(i), expected[i]) << i;
    EXPECT_EQ(TPmsLink::BaudRateForIndex(16), 0);
    EXPECT_EQ(TPmsLink::BaudRateForIndex(-1), 0);
}

TEST_F(PmsLink, SerialPortCarriesDataBothWays)
{
    int master = -1, slave = -1;
    char name[128] = {};
    // The test plays the device on the master side, while the link opens the slave side by its
    // name.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ASSERT_TRUE(link.OpenSerial(name, 7)) << link.serialError().toStdString();
    EXPECT_TRUE(link.UsesSerial());

    ASSERT_EQ(write(master, "\x01PMS\x04", 5), 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return data.size() >= 5; }, 5000));
    EXPECT_EQ(data, "\x01PMS\x04");

    ASSERT_TRUE(link.Send("ACK\x06"));
    QByteArray got;
    // The wait below polls with read(). A blocking read would stop the event loop that has to run
    // for the link to write its bytes.
    fcntl(master, F_SETFL, O_NONBLOCK);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            char buf[64];
            const ssize_t n = read(master, buf, sizeof buf);
            // With nothing to read the call returns -1, which is skipped; pieces are collected
            // until all four bytes are there.
            if (n > 0)
                got.append(buf, n);
            return got.size() >= 4;
        },
        5000));
    EXPECT_EQ(got, "ACK\x06");
    EXPECT_TRUE(states.isEmpty()); // a serial link has no states

    // A TCP configuration afterwards sends over the socket again.
    link.StartTcp("127.0.0.1", "1");
    // The switch away from the serial port happens in StartTcp itself, before the lookup answers,
    // so Send already refuses.
    EXPECT_FALSE(link.UsesSerial());
    EXPECT_FALSE(link.Send("x"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !states.isEmpty(); }, 5000)); // the lookup has delivered
    close(slave);
    close(master);
}

TEST_F(PmsLink, OpeningAMissingSerialPortFails)
{
    EXPECT_FALSE(link.OpenSerial("/dev/roomgate-no-such-port", 7));
    EXPECT_FALSE(link.Send("x"));
}

// ---------------------------------------------------------------- the engine's receive buffer

// An engine whose link is up to a peer while the active code has no TCP driver (Generic TCP).
class PmsLinkEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The link is started under the Protel configuration and the code is changed afterwards,
        // so the connection comes up although the new code has no driver to read from it.
        ConfigureProtel(engine, "127.0.0.1", peer.port(), 1, 2, 1, 1, true);
        TEngineTestProbe::setInterface(engine, InterfaceCodes::GenericTcp);
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer.accepted() == 1; }, 5000));
    }

    ScopedTimings timings{ShortTimings()};
    TempHome home;
    TOperatorLog log;
    // Comes after timings, home and log because it is built with the path and the log and must be
    // destroyed before them.
    TPmsEngine engine{home.path(), &log, BuiltInInterfaceTypes()};
    Peer peer;
};

TEST_F(PmsLinkEngine, BytesForACodeWithoutDriverStayInTheBuffer)
{
    peer.last()->write("foreign");
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.Answer().size() >= 7; }, 5000));
    EXPECT_EQ(engine.Answer(), "foreign");
}

TEST_F(PmsLinkEngine, AnOversizedAnswerEmptiesTheBuffer)
{
    // Seventeen chunks of 65,536 bytes are 1,114,112 bytes in all.
    const QByteArray chunk(64 * 1024, 'x');
    for (int i = 0; i < 17; ++i)
        peer.last()->write(chunk);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QByteArray& line : log.lines())
                if (line.contains("answer buffer emptied"))
                    return true;
            return false;
        },
        5000));
    // Bytes that arrive after the emptying may be collected again, so the test checks the limit
    // and not an empty buffer.
    EXPECT_LE(engine.Answer().size(), TPmsEngine::kMaxAnswerBytes);
}

} // namespace

namespace {

// On the link too an answer past the cap ends the request in progress as failed at once (not after the
// engine's time-out), with one log line, and the link is closed so the flood stops; it restarts as after
// any close.
TEST_F(PmsLinkEngine, AnEndlessAnswerOnTheLinkEndsTheRequestAsFailed)
{
    // The engine's time-out of 8000 ms is longer than the 5000 ms wait for the result, so a result
    // in time cannot come from that timer, although its text is "Timeout" too.
    TTimings t = ShortTimings();
    t.engineTimeoutMs = 8000;
    ScopedTimings longTimeout(t);
    TEngineTestProbe::setInterface(engine, InterfaceCodes::Protel);
    QSignalSpy searches(&engine, &TPmsEngine::verifyFinished);
    engine.VerifyGuest("AA-01", false, true, false, "101", "", "", "Smith", "", QDate());
    ASSERT_EQ(engine.pendingKind(), TPendingKind::Verify);
    // Held in a variable because the link reconnects after the close, and peer.last() would then
    // be another socket.
    QTcpSocket* pms = peer.last();
    QSignalSpy closed(pms, &QTcpSocket::disconnected);
    const QByteArray chunk(64 * 1024, 'x');
    for (int i = 0; i < 40; ++i)
        pms->write(chunk);
    ASSERT_TRUE(searches.wait(5000));
    EXPECT_EQ(searches.at(0).at(0).value<TVerifyOutcome>().resultText, "Timeout");
    EXPECT_FALSE(searches.at(0).at(0).value<TVerifyOutcome>().success);
    EXPECT_EQ(engine.pendingKind(), TPendingKind::None);
    // The close may have happened during the wait for the result. wait() sees new signals only, so
    // the count is looked at first.
    EXPECT_TRUE(closed.count() > 0 || closed.wait(5000));
    int lines = 0;
    for (const QByteArray& line : log.lines())
        lines += line.contains("answer buffer emptied") ? 1 : 0;
    // Forty chunks are written, yet the overflow is logged a single time.
    EXPECT_EQ(lines, 1);
}

} // namespace
