// The hotspot server's connections on real loopback sockets, with a handler that answers what the test
// asks for: closed connections really go away, answers larger than the socket takes at once arrive
// whole, and keep-alive deadlines of different lengths expire in their own order.
#include "base/timing.h"
#include "gateway/hotspotconnection.h"
#include "gateway/hotspothttpserver.h"

#include "support/rawhttpclient.h"
#include "support/temphome.h"

#include <QElapsedTimer>
#include <QTest>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Answers "/big" with a body of bigSize bytes, everything else with the path.
class TEchoHandler : public THttpRequestHandler {
public:
    qsizetype bigSize = 8 * 1024 * 1024;
    int requests = 0;
    void handle(const THttpRequest& request, const THttpResponder& responder) override
    {
        ++requests;
        THttpAnswer answer;
        answer.body = request.path == "/big" ? QByteArray(bigSize, 'b') : request.path;
        responder.respond(answer);
    }
};

class HotspotConnections : public ::testing::Test {
protected:
    TEchoHandler handler;
    THotspotHttpServer server{&handler};

    void SetUp() override
    {
        server.setListenAddress(QHostAddress::LocalHost);
        server.setPort(0);
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    }
    quint16 port() const { return server.serverPort(); }

    // The server notices every close and the objects are deleted (qWaitFor runs deferred deletes).
    bool settles(int liveBefore)
    {
        return QTest::qWaitFor(
            [&] { return server.connectionCount() == 0 && THotspotConnection::liveCount() == liveBefore; },
            10000);
    }
};

TEST_F(HotspotConnections, ThousandsOfConnectionsOpenedAndClosedLeaveNoConnectionObjectBehind)
{
    const int liveBefore = THotspotConnection::liveCount();
    struct Case {
        const char* name;
        bool sendRequest; // a request answered before the client leaves
        bool halfRequest; // a head that never ends
    } cases[] = {{"silent", false, false}, {"answered", true, false}, {"half a request", false, true}};
    constexpr int kRounds = 3, kPerRound = 400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < kRounds; ++round) {
            std::vector<std::unique_ptr<QTcpSocket>> sockets;
            for (int i = 0; i < kPerRound; ++i) {
                auto s = std::make_unique<QTcpSocket>();
                s->connectToHost(QHostAddress::LocalHost, port());
                sockets.push_back(std::move(s));
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == kPerRound; }, 10000))
                << server.connectionCount();
            for (auto& s : sockets) {
                if (c.sendRequest)
                    s->write("GET /x HTTP/1.1\r\n\r\n");
                if (c.halfRequest)
                    s->write("GET /verify?ro");
            }
            if (c.sendRequest) {
                const bool answered = QTest::qWaitFor(
                    [&] {
                        for (auto& s : sockets)
                            if (s->bytesAvailable() == 0)
                                return false;
                        return true;
                    },
                    10000);
                ASSERT_TRUE(answered);
            }
            sockets.clear();
            ASSERT_TRUE(settles(liveBefore)) << "open " << server.connectionCount() << ", objects "
                                             << THotspotConnection::liveCount() - liveBefore;
        }
    }
}

TEST_F(HotspotConnections, AnAnswerLargerThanTheSocketTakesArrivesWholeAndTheConnectionGoesOn)
{
    TRawHttpClient client(port());
    client.socket().setReadBufferSize(64 * 1024); // a slow reader: the server's send must wait
    client.send("GET /big HTTP/1.1\r\n\r\nGET /after HTTP/1.1\r\n\r\n");
    const auto big = client.next(20000);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->body.size(), handler.bigSize);
    EXPECT_EQ(big->body.count('b'), handler.bigSize);
    EXPECT_EQ(big->header("Connection"), "Keep-Alive");
    const auto after = client.next();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, "/after");
    EXPECT_EQ(handler.requests, 2);
}

TEST_F(HotspotConnections, AClosingAnswerLargerThanTheSocketTakesIsSentBeforeTheClose)
{
    TRawHttpClient client(port());
    client.socket().setReadBufferSize(64 * 1024);
    client.send("GET /big HTTP/1.0\r\n\r\n");
    const auto big = client.next(20000);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->body.size(), handler.bigSize);
    EXPECT_EQ(big->header("Connection"), "Close");
    EXPECT_TRUE(client.waitClosed());
}

TEST_F(HotspotConnections, KeepAliveTimesOfDifferentLengthsExpireInTheirOwnOrder)
{
    TTimings t = timings();
    t.keepAliveMs = 3000;
    ScopedTimings longer(t);
    TRawHttpClient first(port()); // armed with 3 s
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 1; }, 5000));
    t.keepAliveMs = 150;
    ScopedTimings shorter(t);
    TRawHttpClient second(port()); // armed later, but expires first
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(second.waitClosed(2500));
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_FALSE(first.isClosedByPeer());
    // A request re-arms the first one with the time in force now.
    first.get("/x");
    ASSERT_TRUE(first.next());
    EXPECT_TRUE(first.waitClosed(2500));
}

TEST_F(HotspotConnections, StopClosesEveryConnectionAndFreesItsObject)
{
    const int liveBefore = THotspotConnection::liveCount();
    TRawHttpClient idle(port());
    TRawHttpClient used(port());
    used.get("/x");
    ASSERT_TRUE(used.next());
    server.stop();
    EXPECT_TRUE(idle.waitClosed());
    EXPECT_TRUE(used.waitClosed());
    EXPECT_TRUE(settles(liveBefore));
}

} // namespace
