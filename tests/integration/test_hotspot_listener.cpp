// The hotspot endpoint's listening socket: thousands of idle and slow connections, stop and start on
// the same port, and accepting while the process is out of descriptors.
#include "support/hotspotendpointfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST_F(HotspotEndpoint, ThousandsOfIdleAndSlowConnectionsDoNotStopService)
{
    constexpr int kIdle = 1500, kSlow = 500;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < kIdle + kSlow; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, port());
        sockets.push_back(std::move(s));
        if (i % 200 == 199) // a burst larger than the accept queue only measures SYN retries
            QTest::qWait(5);
    }
    const bool all = QTest::qWaitFor([&] { return server.connectionCount() == kIdle + kSlow; }, 20000);
    ASSERT_TRUE(all) << server.connectionCount();
    for (int i = kIdle; i < kIdle + kSlow; ++i)
        sockets[size_t(i)]->write("GET /verify?room=1&la"); // heads that never end
    QTest::qWait(50);
    const auto r = get("/x");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
    {
        TRawHttpClient client(port());
        client.get("/verify?room=1&lastname=x&mac=aa");
        ASSERT_TRUE(waitUntilWaiting());
        engine.FinishPendingVerify(true, "Found");
        EXPECT_TRUE(client.next());
    }
    sockets.clear(); // the server notices every close without waiting for the keep-alive time
    EXPECT_TRUE(QTest::qWaitFor([this] { return server.connectionCount() == 0; }, 5000));
}

TEST_F(HotspotEndpoint, StopFreesThePortAndStartListensAgain)
{
    const quint16 first = port();
    server.setPort(first);
    server.stop();
    EXPECT_FALSE(server.isListening());
    TRawHttpClient refused(first, 1000);
    EXPECT_FALSE(refused.isConnected());
    ASSERT_TRUE(server.start());
    const auto r = get("/x");
    EXPECT_TRUE(r);
}

// Out of descriptors the endpoint pauses accepting, says so once, and lets the waiting client in as
// soon as descriptors are free again. The descriptor limit is lowered for this test process only.
TEST_F(HotspotEndpoint, OutOfDescriptorsAcceptingBacksOffAndResumes)
{
    TTimings t = timings();
    t.acceptBackoffMs = 20;
    ScopedTimings shortBackoff(t);
    int paused = 0;
    QObject::connect(&server, &THotspotHttpServer::acceptPaused, [&paused](const QString&) { ++paused; });

    // A client the kernel has connected; the server has yet to accept it.
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const QByteArray request = "GET /nothing HTTP/1.1\r\n\r\n";
    ASSERT_EQ(::send(client, request.constData(), size_t(request.size()), 0), request.size());

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    std::vector<int> fillers;
    const int probe = ::dup(0);
    rlimit low = old;
    low.rlim_cur = rlim_t(probe + 8);
    ::close(probe);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int fd; (fd = ::dup(0)) >= 0;)
        fillers.push_back(fd);
    // Without descriptors a test event loop cannot be used: the sanitizers' own checks need a pipe. The
    // plain dispatcher runs until several back-offs have passed after the first failure.
    QElapsedTimer clock;
    clock.start();
    qint64 pausedAt = -1;
    while (clock.elapsed() < 5000 && (pausedAt < 0 || clock.elapsed() - pausedAt < 100)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (paused > 0 && pausedAt < 0)
            pausedAt = clock.elapsed();
    }
    const bool reported = paused > 0;
    for (int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    ASSERT_TRUE(reported);
    EXPECT_EQ(paused, 1); // once, not once per attempt

    QByteArray answer;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            char buf[512];
            const ssize_t n = ::recv(client, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                answer.append(buf, n);
            return answer.contains("\r\n\r\n");
        },
        5000));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.constData();
    ::close(client);
}

} // namespace
