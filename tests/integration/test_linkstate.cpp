// What the operator log says of the PMS link: connect, refused, lost and back, each once per change,
// on real loopback sockets; the HTTP types' first failure and recovery through a real HTTP client.
#include "engine/httpclient.h"
#include "engine/linkstatereporter.h"
#include "engine/pmslink.h"
#include "log/operatorlog.h"
#include "support/freeport.h"
#include "support/temphome.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// The 20 ms reconnect delay fits many refused attempts into the 5000 ms waits below, and the 2000
// ms transfer timeout is shorter than those waits too.
TTimings ShortTimings()
{
    TTimings t;
    t.reconnectMs = 20;
    t.httpTransferTimeoutMs = 2000;
    return t;
}

// Counts log lines, not occurrences, by plain substring. A shorter text therefore also counts
// longer entries: "PMS link lost: " matches a loss at any address.
int EntriesWith(const TOperatorLog& log, const QByteArray& text)
{
    int n = 0;
    for (const QByteArray& line : log.lines())
        n += line.contains(text) ? 1 : 0;
    return n;
}

class LinkState : public ::testing::Test {
protected:
    LinkState()
    {
        // Watching starts before a test can call StartTcp, so the reporter sees the link's first
        // state change.
        reporter.Watch(link);
        // Counts changes to connecting, the first try as well as the retries.
        QObject::connect(&link, &TPmsLink::stateChanged,
                         [this](TConnEnumState s) { attempts += s == TConnEnumState::connecting ? 1 : 0; });
        // Keeps the PMS end of each accepted connection so a test can hang up from that side. The
        // sockets stay children of the server, and closed ones stay in the list, so the newest is
        // the last.
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection())
                peers.append(s);
        });
    }
    QByteArray portText() const { return QByteArray::number(port); }
    // Uses the same port each time, so calling it again after server.close() brings the PMS back
    // at the address the link is retrying.
    bool Listen() { return server.listen(QHostAddress::LocalHost, port); }
    bool WaitConnected()
    {
        return QTest::qWaitFor([&] { return link.State() == TConnEnumState::connected; }, 5000);
    }
    // Several refused attempts must pass so "once per outage" is really tested.
    bool WaitMoreAttempts(int more)
    {
        // The target is relative to the attempts so far: with 3 counted and 4 more asked for, the
        // wait ends at 7.
        const int target = attempts + more;
        return QTest::qWaitFor([&] { return attempts >= target; }, 5000);
    }

    // Member order matters: the timings are set before the link is constructed, and the log
    // outlives the reporter that holds a pointer to it.
    ScopedTimings timings{ShortTimings()};
    TOperatorLog log;
    TPmsLink link;
    TLinkStateReporter reporter{&log};
    QTcpServer server;
    QList<QTcpSocket*> peers;
    quint16 port = FreePort();
    int attempts = 0;
};

TEST_F(LinkState, AConnectIsOneEntryNamingTheAddress)
{
    ASSERT_TRUE(Listen());
    link.StartTcp("127.0.0.1", portText());
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(EntriesWith(log, "PMS link connected to 127.0.0.1:" + portText()), 1);
    EXPECT_EQ(reporter.health(), TLinkHealth::Up);
    EXPECT_TRUE(reporter.since().isValid());
}

TEST_F(LinkState, ARefusedPortIsOneEntryPerOutageAndItsEndSaysHowLong)
{
    // Nothing listens on the port yet, so each attempt is refused until Listen() below.
    link.StartTcp("127.0.0.1", portText());
    ASSERT_TRUE(WaitMoreAttempts(4));
    EXPECT_EQ(EntriesWith(log, "PMS refused / unreachable: 127.0.0.1:" + portText()), 1);
    EXPECT_EQ(reporter.health(), TLinkHealth::Down);

    ASSERT_TRUE(Listen());
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(EntriesWith(log, "PMS link back after "), 1);
    EXPECT_EQ(EntriesWith(log, "PMS link connected to"), 0); // the recovery entry says it
    EXPECT_EQ(reporter.health(), TLinkHealth::Up);
}

TEST_F(LinkState, ALostLinkIsOneEntryThroughItsRetriesAndOneWhenBack)
{
    ASSERT_TRUE(Listen());
    link.StartTcp("127.0.0.1", portText());
    ASSERT_TRUE(WaitConnected());
    // The link can report connected before the server has handed over its socket; peers.last()
    // needs a non-empty list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !peers.isEmpty(); }, 5000));
    // The listener goes first. Were only the peer closed, a retry 20 ms later could be accepted
    // and end the outage at once. Closing the listener alone would leave the accepted connection
    // open.
    server.close();
    peers.last()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.State() != TConnEnumState::connected; }, 5000));
    ASSERT_TRUE(WaitMoreAttempts(4)); // refused again and again while the PMS is away

    EXPECT_EQ(EntriesWith(log, "PMS link lost: 127.0.0.1:" + portText()), 1);
    EXPECT_EQ(EntriesWith(log, "PMS refused / unreachable"), 0); // the same outage
    ASSERT_TRUE(Listen());
    ASSERT_TRUE(WaitConnected());
    EXPECT_EQ(EntriesWith(log, "PMS link back after "), 1);

    // A second outage is told again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peers.size() >= 2; }, 5000));
    // The first connection's socket is still in peers, so the wait for a size of 2 made sure that
    // last() is the new connection and not the dead one.
    server.close();
    peers.last()->close();
    ASSERT_TRUE(WaitMoreAttempts(2));
    EXPECT_EQ(EntriesWith(log, "PMS link lost: "), 2);
}

TEST_F(LinkState, ClosesTheGatewayAsksForAreNotOutages)
{
    ASSERT_TRUE(Listen());
    link.StartTcp("127.0.0.1", portText());
    ASSERT_TRUE(WaitConnected());
    link.StartTcp("127.0.0.1", portText()); // Save with the same address
    ASSERT_TRUE(WaitConnected());
    link.Disconnect();
    // Three times the 20 ms reconnect delay, so a retry after Disconnect() would have time to show
    // in the log.
    QTest::qWait(60);
    EXPECT_EQ(EntriesWith(log, "PMS link lost"), 0);
    EXPECT_EQ(EntriesWith(log, "PMS refused"), 0);
    EXPECT_EQ(EntriesWith(log, "PMS link connected to"), 2);
}

TEST_F(LinkState, AnUnknownHostIsUnreachable)
{
    // The .invalid domain is reserved and never resolves. The longer wait allows for a slow
    // resolver.
    link.StartTcp("no-such-host.invalid", "91");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return EntriesWith(log, "PMS refused / unreachable: no-such-host.invalid:91") == 1; }, 10000));
}

// The HTTP types: a real client against a port that refuses, then one that answers.
TEST(LinkStateHttp, FirstFailureAndRecoveryOfAnHttpPms)
{
    ScopedTimings timings{ShortTimings()};
    TOperatorLog log;
    TEngineHttpClient client(false);
    TLinkStateReporter reporter(&log);
    reporter.Watch(client);
    int finished = 0;
    QObject::connect(&client, &TEngineHttpClient::finished, [&] { ++finished; });
    const quint16 port = FreePort();
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/verify?room=1").arg(port));

    // One request at a time: the next starts only after the previous has finished, giving three
    // separate failures for a single entry.
    for (int i = 1; i <= 3; ++i) {
        client.Get(url);
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished == i; }, 5000));
    }
    // The bare prefix shows there is no second entry with another address or reason; the next
    // check fixes the full text of the one there is.
    EXPECT_EQ(EntriesWith(log, "PMS refused / unreachable: "), 1);
    // Named like a TCP link's failure.
    EXPECT_EQ(EntriesWith(log, "PMS refused / unreachable: 127.0.0.1:" + QByteArray::number(port) +
                                   ": Connection refused"),
              1);
    EXPECT_EQ(reporter.health(), TLinkHealth::Down);
    // A refused connection is a finished request but not an answer, so this time stays unset until
    // the server below replies.
    EXPECT_FALSE(reporter.lastAnswer().isValid());

    QTcpServer pms;
    ASSERT_TRUE(pms.listen(QHostAddress::LocalHost, port));
    // Replies as soon as the first bytes of the request arrive. The length of 2 matches "ok", and
    // closing after each reply makes the next Get open a new connection, which this handler serves
    // again.
    QObject::connect(&pms, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = pms.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
            s->readAll();
            s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            s->disconnectFromHost();
        });
    });
    client.Get(url);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 4; }, 5000));
    EXPECT_EQ(EntriesWith(log, "PMS link back after "), 1);
    EXPECT_EQ(reporter.health(), TLinkHealth::Up);
    EXPECT_TRUE(reporter.lastAnswer().isValid());

    client.Get(url); // further successes say nothing
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 5; }, 5000));
    EXPECT_EQ(EntriesWith(log, "PMS link back after "), 1);
}

TEST(LinkStateHttp, AnAbortedRequestSaysNothingOfThePms)
{
    TOperatorLog log;
    TLinkStateReporter reporter(&log);
    // Fed straight to the reporter without a client. A cancelled request proves nothing about the
    // PMS, so health stays Unknown instead of turning Down.
    reporter.HttpFinished(false, QStringLiteral("Operation canceled"), true);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(reporter.health(), TLinkHealth::Unknown);
}

} // namespace
