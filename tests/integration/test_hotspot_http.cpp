// HTTP on the hotspot endpoint's connections: persistence, limits per connection, idle time, broken
// or refused requests, requests in pieces and pipelined requests.
#include "support/hotspotendpointfixture.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

TEST_F(HotspotEndpoint, PersistenceAndStatusLineFollowTheRequest)
{
    {
        TRawHttpClient client(port());
        client.get("/x");
        auto first = client.next();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(first->header("Content-Type"), "text/html");
        EXPECT_EQ(first->header("Content-Length"), "0");
        EXPECT_EQ(first->header("Connection"), "Keep-Alive");
        client.get("/y");
        EXPECT_TRUE(client.next());
        EXPECT_FALSE(client.isClosedByPeer());
    }
    struct Case {
        QByteArray request;
        QByteArray statusLine, connection;
        bool closes;
    } cases[] = {
        {"GET /x HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", "Close", true},
        {"GET /x HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "HTTP/1.0 200 OK", "Keep-Alive", false},
        {"GET /x HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK", "Close", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.constData());
        TRawHttpClient client(port());
        client.send(c.request);
        const auto r = client.next();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->statusLine, c.statusLine);
        EXPECT_EQ(r->header("Connection"), c.connection);
        if (c.closes)
            EXPECT_TRUE(client.waitClosed());
        else
            EXPECT_FALSE(client.waitClosed(100));
    }
}

TEST_F(HotspotEndpoint, AtMostOneHundredRequestsPerConnection)
{
    TRawHttpClient client(port());
    QByteArray burst;
    for (int i = 0; i < 101; ++i)
        burst += "GET /n" + QByteArray::number(i) + " HTTP/1.1\r\n\r\n";
    client.send(burst);
    for (int i = 0; i < 100; ++i) {
        const auto r = client.next();
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->header("Connection"), i < 99 ? "Keep-Alive" : "Close") << i;
    }
    EXPECT_TRUE(client.waitClosed());
    EXPECT_FALSE(client.next(100)); // the 101st is never answered
}

TEST_F(HotspotEndpoint, IdleConnectionsAreClosedAfterTheKeepAliveTime)
{
    TTimings t = timings();
    t.keepAliveMs = 200;
    ScopedTimings shorter(t);
    TRawHttpClient silent(port());
    TRawHttpClient used(port());
    used.get("/x");
    ASSERT_TRUE(used.next());
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(silent.waitClosed(3000));
    EXPECT_TRUE(used.waitClosed(3000));
    EXPECT_GE(clock.elapsed(), 150);
}

TEST_F(HotspotEndpoint, BrokenAndOversizedHeadsGetAnErrorStatusAndAClose)
{
    struct Case {
        QByteArray bytes;
        QByteArray statusLine;
    } cases[] = {
        {"GET / HTTP/1.1\r\nX-Big: " + QByteArray(9000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"GET / HTTP/1.1\r\nX-Big: " + QByteArray(20000, 'a'),
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"NOT HTTP AT ALL\r\n\r\n", "HTTP/1.1 400 Bad Request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statusLine.constData());
        TRawHttpClient client(port());
        client.send(c.bytes);
        const auto r = client.next();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->statusLine, c.statusLine);
        EXPECT_EQ(r->header("Connection"), "Close");
        EXPECT_TRUE(client.waitClosed());
    }
}

TEST_F(HotspotEndpoint, OtherMethodsGetAStandardErrorAndTheConnectionGoesOn)
{
    TRawHttpClient client(port());
    client.send("POST /verify HTTP/1.1\r\nContent-Length: 9\r\n\r\nroom=101&"
                "HEAD /verify HTTP/1.1\r\n\r\n"
                "BREW /pot HTTP/1.1\r\n\r\n"
                "GET /x HTTP/1.1\r\n\r\n");
    const auto post = client.next();
    ASSERT_TRUE(post);
    EXPECT_EQ(post->statusLine, "HTTP/1.1 405 Method Not Allowed");
    EXPECT_EQ(post->header("Allow"), "GET");
    const auto head = client.next();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->statusLine, "HTTP/1.1 405 Method Not Allowed");
    const auto brew = client.next();
    ASSERT_TRUE(brew);
    EXPECT_EQ(brew->statusLine, "HTTP/1.1 501 Not Implemented");
    const auto get = client.next();
    ASSERT_TRUE(get);
    EXPECT_EQ(get->statusLine, "HTTP/1.1 200 OK");
    EXPECT_TRUE(driver->verifiedMacs.isEmpty());
}

// The endpoint takes GET only: a body with a Transfer-Encoding is refused before it is parsed, however
// it is split (a split chunked body used to trip an assertion inside Beast in Debug builds).
TEST_F(HotspotEndpoint, RequestsWithATransferEncodingGet400BeforeTheirBody)
{
    const QByteArray chunked = "POST /verify HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "5\r\nroom=\r\n3\r\n101\r\n0\r\n\r\n";
    const QByteArray getChunked =
        "GET /verify?room=1 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n";
    const QByteArray gzip = "GET /x HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n";
    for (const QByteArray& request : {chunked, getChunked, gzip}) {
        for (int piece : {1, 3, 4096}) {
            SCOPED_TRACE(request.left(40).constData());
            SCOPED_TRACE(piece);
            TRawHttpClient client(port());
            for (qsizetype at = 0; at < request.size(); at += piece) {
                client.send(request.mid(at, piece));
                QTest::qWait(0);
            }
            const auto r = client.next();
            ASSERT_TRUE(r);
            EXPECT_EQ(r->statusLine, "HTTP/1.1 400 Bad Request");
            EXPECT_EQ(r->header("Connection"), "Close");
            EXPECT_TRUE(client.waitClosed());
        }
    }
    EXPECT_TRUE(driver->verifiedMacs.isEmpty());
}

TEST_F(HotspotEndpoint, ARequestSplitIntoManySmallSegmentsIsUnderstood)
{
    TRawHttpClient client(port());
    client.socket().setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QByteArray request = "GET /verify?room=101&lastname=smith&mac=aa-bb HTTP/1.1\r\nHost: h\r\n\r\n";
    for (char byte : request) {
        client.send(QByteArray(1, byte));
        QTest::qWait(1);
    }
    ASSERT_TRUE(waitUntilWaiting());
    engine.FinishPendingVerify(true, "Found");
    const auto r = client.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(tagValue(r->body, "Room"), "101");
    EXPECT_EQ(tagValue(r->body, "Status"), "1");
}

TEST_F(HotspotEndpoint, PipelinedRequestsAreAnsweredInOrderEvenWhenTheFirstWaits)
{
    TRawHttpClient client(port());
    client.send("GET /verify?room=1&lastname=x&mac=aa HTTP/1.1\r\n\r\n"
                "GET /elsewhere HTTP/1.1\r\n\r\n"
                "GET /verify?room=2&lastname=y&mac=bb HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntilWaiting());
    QTest::qWait(50);
    EXPECT_FALSE(client.hasPendingBytes());
    engine.FinishPendingVerify(true, "Found");
    const auto first = client.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(tagValue(first->body, "Room"), "1");
    const auto second = client.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->body, "");
    // The third is handled only now, so it is not refused as busy.
    ASSERT_TRUE(waitUntilWaiting());
    engine.FinishPendingVerify(false, "Not Found");
    const auto third = client.next();
    ASSERT_TRUE(third);
    EXPECT_EQ(tagValue(third->body, "Room"), "2");
    EXPECT_EQ(tagValue(third->body, "Status"), "3");
}

TEST_F(HotspotEndpoint, AClientThatLeavesWhileWaitingDoesNotBlockTheNextOne)
{
    {
        TRawHttpClient client(port());
        client.get("/verify?room=1&lastname=x&mac=aa");
        ASSERT_TRUE(waitUntilWaiting());
    }
    QTest::qWait(50);
    engine.FinishPendingVerify(true, "Found");
    EXPECT_TRUE(QTest::qWaitFor([this] { return !state.Busy; }, 2000));
    TRawHttpClient next(port());
    next.get("/verify?room=2&lastname=y&mac=bb");
    EXPECT_TRUE(waitUntilWaiting());
}

} // namespace
