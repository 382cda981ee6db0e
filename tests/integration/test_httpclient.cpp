/*
 * Runs the engine's HTTP client against a scripted loopback server and checks both what the client
 * signals and what reaches the wire. Answers are queued on the server, the client reports body
 * pieces and then one outcome, and a recorder keeps these reports in order for comparison. The
 * client works through the event loop, so the tests wait by running it, or block the thread on
 * purpose to keep the client unaware of a close. The later tests leave connections open and check
 * when one is reused, replaced or given up, and that a charge is not sent twice.
 */
#include "engine/httpclient.h"

#include "support/scriptedhttpserver.h"
#include "support/temphome.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using Server = TScriptedHttpServer;

// Everything a client reported, in order: "piece:<bytes>" and "finished:<ok>:<aborted>".
struct TClientRecorder {
    QStringList events;
    // Grows over all requests of the client and is never cleared, so after two answers a test
    // expects both joined, such as "firstsecond".
    QByteArray body;
    int finishedCount = 0;
    // This and the two fields below describe the latest outcome only; a further request overwrites
    // them.
    bool ok = false;
    bool aborted = false;
    QString message;

    // The connected lambdas hold this object's address, so a recorder must not be copied or moved
    // while its client can still signal.
    explicit TClientRecorder(TEngineHttpClient& client)
    {
        QObject::connect(&client, &TEngineHttpClient::bodyPiece, [this](const QByteArray& piece) {
            events << "piece:" + QString::fromLatin1(piece);
            body += piece;
        });
        QObject::connect(&client, &TEngineHttpClient::finished,
                         [this](bool isOk, const QString& errorMessage, bool wasAborted) {
                             // The flags are written as 1 or 0, so a success reads "finished:1:0"
                             // and an abort "finished:0:1".
                             events << QStringLiteral("finished:%1:%2").arg(isOk).arg(wasAborted);
                             ++finishedCount;
                             ok = isOk;
                             aborted = wasAborted;
                             message = errorMessage;
                         });
    }
    // The count is the total since the recorder was made, not the number still to come: after a
    // first answer, waiting for the second needs 2. It runs the event loop meanwhile, returns at
    // once when the total is already reached, and gives false after ten seconds.
    bool waitFinished(int count = 1)
    {
        return QTest::qWaitFor([&] { return finishedCount >= count; }, 10000);
    }
};

// The recorder is declared after the client because its initialiser connects to the client's
// signals, and members are built in declaration order.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    Server server;
    // False selects plain HTTP; the TLS tests build their own client with true.
    TEngineHttpClient client{false};
    TClientRecorder recorder{client};
};

TEST_F(HttpClientTest, PiecesArriveInOrderBeforeFinished)
{
    // The server takes the request but sends nothing by itself, which lets the test write the
    // answer step by step.
    server.enqueue(TScriptedAnswer::silent());
    client.Get(server.url("/verify?room=101"));
    // There must be a connection to write to before the head can be sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 5000));
    EXPECT_TRUE(client.InProgress());

    server.writeToLatest(Server::responseHead(200, "OK", 10));
    QByteArray sent;
    for (const QByteArray& piece : {QByteArray("<a>"), QByteArray("123"), QByteArray("</a>")}) {
        server.writeToLatest(piece);
        sent += piece;
        // Waiting for each piece before sending the next keeps the network from joining them;
        // otherwise the exact event list below would not be reliable.
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.body == sent; }, 5000));
        // The pieces are 3, 3 and 4 bytes long, which makes the announced 10. After the third the
        // answer is complete and the outcome may already have come, so only the totals 3 and 6 are
        // checked.
        if (sent.size() < 10) {
            EXPECT_EQ(recorder.finishedCount, 0);
        }
    }
    server.closeLatest();
    ASSERT_TRUE(recorder.waitFinished());
    EXPECT_EQ(recorder.events, QStringList({"piece:<a>", "piece:123", "piece:</a>", "finished:1:0"}));
    EXPECT_TRUE(recorder.ok);
    EXPECT_TRUE(recorder.message.isEmpty());
    EXPECT_FALSE(client.InProgress());
}

TEST_F(HttpClientTest, TimedPiecesAllArriveBeforeFinished)
{
    const QByteArray body = "<response><room>101</room><name>Smith</name></response>";
    server.enqueue(TScriptedAnswer::pieces(Server::response(200, "OK", body), 16, 20));
    client.Get(server.url("/"));
    ASSERT_TRUE(recorder.waitFinished());
    // How many pieces arrive depends on the network, so only their sum and the closing event are
    // compared.
    EXPECT_EQ(recorder.body, body);
    EXPECT_EQ(recorder.events.last(), QStringLiteral("finished:1:0"));
    EXPECT_EQ(recorder.finishedCount, 1);
}

// The body is handed on whatever the status; the status only decides the outcome. Note that 401
// and 407 count as success, unlike the other 4xx codes here, so a caller cannot take ok as proof
// that its credentials were accepted.
TEST_F(HttpClientTest, StatusDecidesTheOutcomeAfterTheBody)
{
    const struct {
        int status;
        const char* reason;
        bool ok;
    } cases[] = {
        {200, "OK", true},
        {204, "No Content", true},
        {401, "Unauthorized", true},
        {407, "Proxy Authentication Required", true},
        {400, "Bad Request", false},
        {403, "Forbidden", false},
        {404, "Not Found", false},
        {500, "Internal Server Error", false},
        {503, "Service Unavailable", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // A 204 answer has no body by the HTTP standard, so the client must finish without waiting
        // for one.
        const QByteArray body = c.status == 204 ? QByteArray() : "body of " + QByteArray::number(c.status);
        Server::THeaders headers;
        // A 401 has to name its challenge, and a 407 likewise in its own header.
        if (c.status == 401)
            headers.append(
                qMakePair(QByteArrayLiteral("WWW-Authenticate"), QByteArrayLiteral("Basic realm=\"pms\"")));
        if (c.status == 407)
            headers.append(qMakePair(QByteArrayLiteral("Proxy-Authenticate"),
                                     QByteArrayLiteral("Basic realm=\"proxy\"")));
        server.enqueue(TScriptedAnswer::whole(Server::response(c.status, c.reason, body, headers)));

        // A new client and recorder for each status let the body and the outcome count start from
        // nothing.
        TEngineHttpClient fresh(false);
        TClientRecorder rec(fresh);
        fresh.Get(server.url("/status"));
        ASSERT_TRUE(rec.waitFinished());
        EXPECT_EQ(rec.body, body);
        EXPECT_EQ(rec.ok, c.ok) << rec.message.toStdString();
        EXPECT_FALSE(rec.aborted);
        EXPECT_EQ(rec.message.isEmpty(), c.ok);
        EXPECT_TRUE(rec.events.last().startsWith("finished:"));
        EXPECT_EQ(rec.finishedCount, 1);
    }
}

TEST_F(HttpClientTest, ConnectionRefusedFails)
{
    // Listening for a moment and closing again yields a port on which nobody answers, so the
    // connection is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 freePort = probe.serverPort();
    probe.close();

    client.Get(QUrl(QStringLiteral("http://127.0.0.1:%1/verify").arg(freePort)));
    EXPECT_EQ(recorder.finishedCount, 0); // never inside Get: the caller learns of it after it returned
    ASSERT_TRUE(recorder.waitFinished());
    EXPECT_FALSE(recorder.ok);
    EXPECT_FALSE(recorder.aborted);
    EXPECT_FALSE(recorder.message.isEmpty());
    EXPECT_TRUE(recorder.body.isEmpty());
}

TEST_F(HttpClientTest, BrokenTransferFails)
{
    // Fewer body bytes than announced, then the connection drops.
    server.enqueue(TScriptedAnswer::whole(Server::responseHead(200, "OK", 100) + "partial"));
    client.Get(server.url("/"));
    ASSERT_TRUE(recorder.waitFinished());
    // The 7 bytes were handed on before the loss was known. Whoever handles pieces must therefore
    // treat them as provisional until the outcome says ok.
    EXPECT_EQ(recorder.body, QByteArray("partial"));
    EXPECT_FALSE(recorder.ok);
}

TEST_F(HttpClientTest, StalledAnswerTimesOut)
{
    TTimings shortened;
    shortened.httpTransferTimeoutMs = 200;
    // The shortened time-out has to be in place before the request starts.
    ScopedTimings scoped(shortened);
    server.enqueue(TScriptedAnswer::silent());
    client.Get(server.url("/"));
    ASSERT_TRUE(recorder.waitFinished());
    EXPECT_FALSE(recorder.ok);
    // A time-out is a failure but not an abort; aborted is for requests the client itself was made
    // to give up, by Close, a newer request or the answer limit.
    EXPECT_FALSE(recorder.aborted);
    EXPECT_TRUE(recorder.message.startsWith("Time-out")) << recorder.message.toStdString();
}

TEST_F(HttpClientTest, CloseAbortsWithoutFurtherPieces)
{
    server.enqueue(TScriptedAnswer::silent());
    client.Get(server.url("/"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 5000));
    server.writeToLatest(Server::responseHead(200, "OK", 10) + "first");
    // One piece must have arrived first, so that the abort hits an answer in the middle: 5 of the
    // 10 announced bytes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.body.isEmpty(); }, 5000));

    client.Close();
    EXPECT_EQ(recorder.finishedCount, 1); // reported before Close returns
    EXPECT_TRUE(recorder.aborted);
    EXPECT_FALSE(recorder.ok);
    EXPECT_FALSE(client.InProgress());

    // The connection is dropped; whatever the server still sends reaches nobody.
    server.writeToLatest("second");
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 0; }, 5000));
    // Gives a late piece time to show up before the event list is compared.
    QTest::qWait(50);
    EXPECT_EQ(recorder.events, QStringList({"piece:first", "finished:0:1"}));

    client.Close(); // nothing in progress: no second report
    EXPECT_EQ(recorder.finishedCount, 1);
}

TEST_F(HttpClientTest, CloseFromThePieceHandlerStopsDelivery)
{
    server.enqueue(TScriptedAnswer::pieces(Server::response(200, "OK", "0123456789"), 4, 30));
    // Connected after the recorder, and Qt calls slots in the order of connection, so the piece is
    // recorded before Close reports the abort. The client has to cope with being closed from
    // inside its own signal.
    QObject::connect(&client, &TEngineHttpClient::bodyPiece, [this] { client.Close(); });
    client.Get(server.url("/"));
    ASSERT_TRUE(recorder.waitFinished());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 0; }, 5000));
    EXPECT_EQ(recorder.finishedCount, 1);
    EXPECT_TRUE(recorder.aborted);
    EXPECT_EQ(recorder.events.count(), 2); // one piece, then the abort
}

TEST_F(HttpClientTest, NewRequestClosesThePreviousOne)
{
    // Queued answers are used up in request order: the silent one belongs to /first, the complete
    // one to /second.
    server.enqueue(TScriptedAnswer::silent());
    server.enqueue(TScriptedAnswer::whole(Server::response(200, "OK", "second answer")));
    client.Get(server.url("/first"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 5000));
    client.Get(server.url("/second"));
    // Checked without running the event loop: the second Get reports the abort of the first
    // request before it returns, so the two outcomes cannot mix.
    EXPECT_EQ(recorder.events, QStringList({"finished:0:1"}));
    ASSERT_TRUE(recorder.waitFinished(2));
    EXPECT_EQ(recorder.events, QStringList({"finished:0:1", "piece:second answer", "finished:1:0"}));
    EXPECT_EQ(Server::requestLine(server.requests().last()), QByteArray("GET /second HTTP/1.1"));
}

TEST_F(HttpClientTest, GetCarriesTheUserAgentAndQuery)
{
    server.enqueue(TScriptedAnswer::whole(Server::response(200, "OK", "x")));
    client.Get(server.url("/verify?room=101&name=SMITH"));
    ASSERT_TRUE(recorder.waitFinished());
    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray request = server.requests().first();
    EXPECT_EQ(Server::requestLine(request), QByteArray("GET /verify?room=101&name=SMITH HTTP/1.1"));
    EXPECT_EQ(Server::headerValue(request, "User-Agent"), QByteArray("Kestrowin HotSpot"));
    // The port belongs in the Host header because it is not the default one for HTTP.
    EXPECT_EQ(Server::headerValue(request, "Host"), "127.0.0.1:" + QByteArray::number(server.port()));
}

TEST_F(HttpClientTest, PostCarriesBodyContentTypeAndUserAgent)
{
    const QByteArray body = "<posting><room>101</room><amount>9.50</amount></posting>";
    server.enqueue(TScriptedAnswer::whole(Server::response(200, "OK", "<ok/>")));
    client.Post(server.url("/scripts/mgwms32.dll?MGWLPN=X"), body);
    ASSERT_TRUE(recorder.waitFinished());
    EXPECT_TRUE(recorder.ok);
    EXPECT_EQ(recorder.body, QByteArray("<ok/>"));
    ASSERT_EQ(server.requests().size(), 1);
    const QByteArray request = server.requests().first();
    // The path and query must arrive as given, upper case included.
    EXPECT_TRUE(Server::requestLine(request).startsWith("POST /scripts/mgwms32.dll?MGWLPN=X "));
    EXPECT_TRUE(request.contains("\r\nContent-Type: Content-type:text/xml\r\n")) << request.toStdString();
    EXPECT_EQ(Server::headerValue(request, "User-Agent"), QByteArray("Kestrowin HotSpot"));
    EXPECT_EQ(Server::headerValue(request, "Content-Length"), QByteArray::number(body.size()));
    EXPECT_EQ(Server::requestBody(request), body);
}

// The constructor's flag decides about TLS, not the URL.
TEST_F(HttpClientTest, TlsClientSpeaksTlsWhateverTheScheme)
{
    TEngineHttpClient tlsClient(true);
    TClientRecorder rec(tlsClient);
    // The plain scripted server cannot finish a handshake; what matters is what reaches the wire.
    tlsClient.Get(server.url("/"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.rawReceived().isEmpty(); }, 5000));
    EXPECT_EQ(quint8(server.rawReceived().at(0)), 0x16); // TLS handshake record, not "GET"
    // Closing the server ends the handshake that could not complete, so the request fails now
    // instead of at its time-out.
    server.close();
    ASSERT_TRUE(rec.waitFinished());
    EXPECT_FALSE(rec.ok);
    EXPECT_TRUE(server.requests().isEmpty());
}

// Looks for Qt's TLS plugin among the files mapped into this process, which Linux lists in
// /proc/self/maps. If that file cannot be opened the result is false, the same as for a plugin
// that is not loaded.
bool TlsBackendLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/tls/libq");
}

// Starting Qt's TLS backend took milliseconds of every start-up: clients load it with their first TLS
// connection, so a gateway whose PMS speaks plain HTTP never does.
TEST(HttpClientTls, IsLoadedOnlyByTheFirstTlsConnection)
{
    // The plugin stays loaded once some test has used TLS, so the check means something only while
    // this process has not; the test is skipped otherwise.
    if (TlsBackendLoaded())
        GTEST_SKIP() << "an earlier test of this process loaded the TLS backend";
    Server server;
    ASSERT_TRUE(server.listen());
    TEngineHttpClient plain(false);
    // Created before the plain request on purpose: the check after that request then also proves
    // that constructing a TLS client does not load the plugin.
    TEngineHttpClient tls(true);
    TClientRecorder recorder(plain);
    server.enqueue(TScriptedAnswer::whole(Server::response(200, "OK", "plain")));
    plain.Get(server.url("/plain"));
    ASSERT_TRUE(recorder.waitFinished());
    EXPECT_EQ(recorder.body, "plain");
    EXPECT_FALSE(TlsBackendLoaded());

    tls.Get(server.url("/"));
    // Checked with no event loop in between, so the loading happens within Get itself.
    EXPECT_TRUE(TlsBackendLoaded());
    tls.Close();
}

TEST_F(HttpClientTest, ReusedClientServesConsecutiveRequests)
{
    for (int i = 0; i < 3; ++i) {
        server.enqueue(
            TScriptedAnswer::whole(Server::response(200, "OK", "answer " + QByteArray::number(i))));
        client.Get(server.url("/n"));
        // The recorder counts over all rounds, hence i + 1.
        ASSERT_TRUE(recorder.waitFinished(i + 1));
    }
    EXPECT_EQ(recorder.body, QByteArray("answer 0answer 1answer 2"));
    EXPECT_EQ(server.requests().size(), 3);
    EXPECT_EQ(server.connectionsAccepted(), 3); // each answer said "Connection: close"
}

} // namespace

namespace {

// Past its answer limit the client stops reading: the pieces before the limit, answerTooLong once, then
// an aborted outcome, and nothing more however much the server still sends.
TEST_F(HttpClientTest, AnAnswerPastTheLimitIsAbortedWhereItIsRead)
{
    // With pieces of 300 bytes, three make 900 and still fit; the fourth would make 1200 and
    // passes the limit.
    client.SetAnswerLimit(1000);
    int tooLong = 0;
    QObject::connect(&client, &TEngineHttpClient::answerTooLong, [&] { ++tooLong; });
    server.enqueue(TScriptedAnswer::silent());
    client.Get(server.url("/verify?room=101"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 5000));
    // Announces far more than will be sent, so the answer cannot end by itself before the limit
    // acts.
    server.writeToLatest(Server::responseHead(200, "OK", 100000));
    // Ten pieces would be 3000 bytes, enough to pass the limit; the loop stops as soon as the
    // client has given up.
    for (int i = 0; i < 10 && recorder.finishedCount == 0; ++i) {
        server.writeToLatest(QByteArray(300, 'x'));
        QTest::qWait(20);
    }
    ASSERT_TRUE(recorder.waitFinished());
    EXPECT_EQ(tooLong, 1);
    // Only an upper bound, since the network may join or split the pieces and so change how much
    // was delivered before the limit.
    EXPECT_LE(recorder.body.size(), 1000);
    EXPECT_FALSE(recorder.ok);
    EXPECT_TRUE(recorder.aborted);
    EXPECT_EQ(recorder.message, "The answer passed 1000 bytes");
    EXPECT_FALSE(client.InProgress());
    const qsizetype kept = recorder.body.size();
    server.writeToLatest(QByteArray(300, 'y'));
    QTest::qWait(50);
    EXPECT_EQ(recorder.body.size(), kept);
    EXPECT_EQ(recorder.finishedCount, 1);
}

} // namespace

namespace {

// An answer that leaves the connection open, as most PMS web servers do.
TScriptedAnswer keptOpen(const QByteArray& body)
{
    // The Content-Length tells the client where the answer ends, as no close will. The false at
    // the end leaves the connection open.
    return {
        {{"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body, 0}},
        false};
}
// The PMS takes the request and closes the connection without a word.
TScriptedAnswer dropped()
{
    // No bytes to send, and true to close the connection afterwards.
    return {{}, true};
}

TEST_F(HttpClientTest, KeptConnectionCarriesTheNextRequests)
{
    for (int i = 0; i < 3; ++i) {
        server.enqueue(keptOpen("answer " + QByteArray::number(i)));
        client.Get(server.url(QStringLiteral("/n?i=%1").arg(i)));
        ASSERT_TRUE(recorder.waitFinished(i + 1));
        EXPECT_TRUE(recorder.ok) << recorder.message.toStdString();
    }
    EXPECT_EQ(recorder.body, QByteArray("answer 0answer 1answer 2"));
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(Server::requestLine(server.requests().at(2)), QByteArray("GET /n?i=2 HTTP/1.1"));
    // All three requests went over the first connection.
    EXPECT_EQ(server.connectionsAccepted(), 1);
}

// The PMS closes a kept connection while nothing is asked (its keep-alive time-out): the next request
// goes out on a new connection, whether the close was already seen or is still only in the kernel, and
// reaches the PMS once: a charge is never risked on the closed connection, a question that meets the
// close there is asked again.
TEST_F(HttpClientTest, KeptConnectionThePmsClosedIsReplaced)
{
    using TRepeat = TEngineHttpClient::TRepeat;
    const struct {
        const char* name;
        bool post;
        // Passed to Get only. Post is called without it, so the value in the POST row has no
        // effect.
        TRepeat repeat;
    } requests[] = {
        {"verify", false, TRepeat::IfKeptConnectionClosed},
        {"charge by GET", false, TRepeat::Never},
        {"charge by POST", true, TRepeat::Never},
    };
    for (const auto& request : requests) {
        for (const bool eventLoopSawTheClose : {true, false}) {
            SCOPED_TRACE(request.name);
            SCOPED_TRACE(eventLoopSawTheClose);
            Server pms;
            ASSERT_TRUE(pms.listen());
            TEngineHttpClient fresh(false);
            TClientRecorder rec(fresh);
            pms.enqueue(keptOpen("first"));
            fresh.Get(pms.url("/a"));
            ASSERT_TRUE(rec.waitFinished(1));
            // The first answer is complete by now, so this closes an idle connection and disturbs
            // no request.
            pms.closeLatest();
            // qWait runs the event loop, so the client learns of the close; msleep blocks the
            // thread, so the close stays unnoticed until the next request.
            if (eventLoopSawTheClose)
                QTest::qWait(50);
            else
                QThread::msleep(50);
            pms.enqueue(keptOpen("second"));
            if (request.post)
                fresh.Post(pms.url("/b"), "<charge/>");
            else
                fresh.Get(pms.url("/b"), request.repeat);
            ASSERT_TRUE(rec.waitFinished(2));
            EXPECT_TRUE(rec.ok) << rec.message.toStdString();
            EXPECT_EQ(rec.body, QByteArray("firstsecond"));
            ASSERT_EQ(pms.requests().size(), 2);
            EXPECT_EQ(Server::requestLine(pms.requests().at(1)),
                      request.post ? QByteArray("POST /b HTTP/1.1") : QByteArray("GET /b HTTP/1.1"));
            // The first connection and its replacement.
            EXPECT_EQ(pms.connectionsAccepted(), 2);
            // Time for a repeated request to show up; the count must stay at 2, or a charge would
            // have been posted twice.
            QTest::qWait(50);
            EXPECT_EQ(pms.requests().size(), 2);
            EXPECT_EQ(rec.finishedCount, 2);
        }
    }
}

// A PMS that answers its keep-alive time-out with a last word (a 408) and closes: a verify started before
// the event loop has read it must not take that word for its answer. A connection used moments ago is
// trusted (nothing times out that fast); one idle past the probe interval is asked first.
TEST_F(HttpClientTest, KeptConnectionIdleLongerIsAskedBeforeAVerifyUsesIt)
{
    // Starts from the timings in force, so only the probe interval changes.
    TTimings shortened = timings();
    shortened.keptConnectionProbeMs = 30;
    ScopedTimings scoped(shortened);
    Server pms;
    ASSERT_TRUE(pms.listen());
    TEngineHttpClient fresh(false);
    TClientRecorder rec(fresh);
    pms.enqueue(keptOpen("first"));
    fresh.Get(pms.url("/a"));
    ASSERT_TRUE(rec.waitFinished(1));
    // These bytes arrive unasked on the idle connection. A client that simply sent /b there would
    // read them as the answer to /b.
    pms.writeToLatest(Server::response(408, "Request Timeout", "", {{"Connection", "close"}}));
    pms.closeLatest();
    // At 100 ms the idle time is well past the probe interval of 30 ms.
    QThread::msleep(100); // the event loop does not see the bytes or the close
    pms.enqueue(keptOpen("second"));
    fresh.Get(pms.url("/b"), TEngineHttpClient::TRepeat::IfKeptConnectionClosed);
    ASSERT_TRUE(rec.waitFinished(2));
    EXPECT_TRUE(rec.ok) << rec.message.toStdString();
    EXPECT_EQ(rec.body, QByteArray("firstsecond"));
    EXPECT_EQ(pms.connectionsAccepted(), 2);
}

// A request larger than the kernel takes at once (the socket buffers) still reaches the PMS whole, on a
// new connection and on a kept one.
TEST_F(HttpClientTest, RequestLargerThanTheSocketBuffersArrivesWhole)
{
    // Left uninitialised because the loop below writes every byte. The pattern repeats after 23
    // letters, a length that divides no power of two, so a lost or doubled block of such a size
    // would shift the rest and be noticed.
    QByteArray body(8 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char('a' + i % 23);
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept);
        Server pms;
        ASSERT_TRUE(pms.listen());
        TEngineHttpClient fresh(false);
        TClientRecorder rec(fresh);
        if (kept) {
            pms.enqueue(keptOpen("first"));
            fresh.Get(pms.url("/first"));
            ASSERT_TRUE(rec.waitFinished(1));
        }
        pms.enqueue(keptOpen("taken"));
        fresh.Post(pms.url("/large"), body);
        ASSERT_TRUE(rec.waitFinished(kept ? 2 : 1));
        EXPECT_TRUE(rec.ok) << rec.message.toStdString();
        ASSERT_EQ(pms.requests().size(), kept ? 2 : 1);
        // Compared inside EXPECT_TRUE so that a failure does not print two bodies of 8 MiB.
        EXPECT_TRUE(Server::requestBody(pms.requests().last()) == body);
        // One connection in both rounds: with kept set, the large request shares the one that
        // carried the first.
        EXPECT_EQ(pms.connectionsAccepted(), 1);
    }
}

// The PMS closes the kept connection just as a request arrives on it, without answering. It may or
// may not have acted on it: a question is asked again on a new connection, a charge is not.
TEST_F(HttpClientTest, RequestTheKeptConnectionDroppedGoesOutAgainOnlyWhenItAsks)
{
    using TRepeat = TEngineHttpClient::TRepeat;
    const struct {
        const char* name;
        bool post;
        TRepeat repeat;
        // Whether the client may send the request a second time; it goes with the repeat choice,
        // and a charge never may.
        bool askedAgain;
    } cases[] = {
        {"verify", false, TRepeat::IfKeptConnectionClosed, true},
        {"charge by GET", false, TRepeat::Never, false},
        {"charge by POST", true, TRepeat::Never, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server pms;
        ASSERT_TRUE(pms.listen());
        TEngineHttpClient fresh(false);
        TClientRecorder rec(fresh);
        pms.enqueue(keptOpen("first"));
        // Meets the second request on the kept connection. The answer queued after it is used only
        // if the client asks again.
        pms.enqueue(dropped());
        pms.enqueue(keptOpen("again"));
        fresh.Get(pms.url("/first"));
        ASSERT_TRUE(rec.waitFinished(1));
        if (c.post)
            fresh.Post(pms.url("/charge"), "<charge/>");
        else
            fresh.Get(pms.url("/second"), c.repeat);
        ASSERT_TRUE(rec.waitFinished(2));
        EXPECT_FALSE(rec.aborted);
        if (c.askedAgain) {
            EXPECT_TRUE(rec.ok) << rec.message.toStdString();
            EXPECT_EQ(rec.body, QByteArray("firstagain"));
            // The first request, the one that was dropped, and its repeat, which went out on a
            // second connection.
            ASSERT_EQ(pms.requests().size(), 3);
            EXPECT_EQ(Server::requestLine(pms.requests().at(2)), QByteArray("GET /second HTTP/1.1"));
            EXPECT_EQ(pms.connectionsAccepted(), 2);
        } else {
            EXPECT_FALSE(rec.ok);
            // The message must say that the request was not repeated, because the PMS may already
            // have booked the charge.
            EXPECT_TRUE(rec.message.contains("not sent again")) << rec.message.toStdString();
            EXPECT_EQ(rec.body, QByteArray("first"));
            EXPECT_EQ(pms.requests().size(), 2);
            // A late repeat would appear within this time.
            QTest::qWait(50);
            EXPECT_EQ(pms.requests().size(), 2);
            EXPECT_EQ(rec.finishedCount, 2);
        }
    }
}

// A new PMS address never gets the connection of the old one.
TEST_F(HttpClientTest, KeptConnectionServesOnlyItsOwnHostAndPort)
{
    // Both servers are on the same host and differ only in their port, so the port alone must keep
    // the first connection from being used.
    Server other;
    ASSERT_TRUE(other.listen());
    server.enqueue(keptOpen("from the first"));
    other.enqueue(keptOpen("from the other"));
    client.Get(server.url("/a"));
    ASSERT_TRUE(recorder.waitFinished(1));
    client.Get(other.url("/b"));
    ASSERT_TRUE(recorder.waitFinished(2));
    EXPECT_TRUE(recorder.ok);
    EXPECT_EQ(recorder.body, QByteArray("from the firstfrom the other"));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(other.requests().size(), 1);
}

TEST_F(HttpClientTest, ChunkedAnswerIsHandedOnDecodedAndKeepsTheConnection)
{
    // Each chunk starts with its length in hexadecimal: 4 for "<a>1", 6 for "23</a>", and 0 for
    // the end. Joined they give the 10 bytes "<a>123</a>" with none of the lengths left in.
    const QByteArray raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                           "4\r\n<a>1\r\n6\r\n23</a>\r\n0\r\n\r\n";
    // Takes just the timed steps and pairs them with false, so the connection stays open and only
    // the zero chunk can end the answer.
    server.enqueue(TScriptedAnswer{TScriptedAnswer::pieces(raw, 5, 10).steps, false});
    server.enqueue(keptOpen("next"));
    client.Get(server.url("/chunked"));
    ASSERT_TRUE(recorder.waitFinished(1));
    EXPECT_TRUE(recorder.ok) << recorder.message.toStdString();
    EXPECT_EQ(recorder.body, QByteArray("<a>123</a>"));
    client.Get(server.url("/next"));
    ASSERT_TRUE(recorder.waitFinished(2));
    EXPECT_EQ(recorder.body, QByteArray("<a>123</a>next"));
    EXPECT_EQ(server.connectionsAccepted(), 1);
}

// A stalled answer on a kept connection times out like any other, and the connection is not used again.
TEST_F(HttpClientTest, StallOnAKeptConnectionTimesOutAndDropsIt)
{
    TTimings shortened;
    shortened.httpTransferTimeoutMs = 200;
    ScopedTimings scoped(shortened);
    server.enqueue(keptOpen("first"));
    // Stalls the second request, which travels on the connection kept from the first.
    server.enqueue(TScriptedAnswer::silent());
    server.enqueue(keptOpen("third"));
    client.Get(server.url("/1"));
    ASSERT_TRUE(recorder.waitFinished(1));
    client.Get(server.url("/2"));
    ASSERT_TRUE(recorder.waitFinished(2));
    EXPECT_FALSE(recorder.ok);
    EXPECT_TRUE(recorder.message.startsWith("Time-out")) << recorder.message.toStdString();
    // Must not use the stalled connection: a late answer to /2 would be read as the answer to /3.
    client.Get(server.url("/3"));
    ASSERT_TRUE(recorder.waitFinished(3));
    EXPECT_TRUE(recorder.ok);
    EXPECT_EQ(recorder.body, QByteArray("firstthird"));
    // One connection for /1 and /2, a new one for /3.
    EXPECT_EQ(server.connectionsAccepted(), 2);
}

} // namespace
