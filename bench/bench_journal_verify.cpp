// Verify latency through the whole gateway with its posting journal on: TGatewayApp (Generic XML against
// its own test PMS, journal in a temporary home) on its own thread's event loop, a blocking client on
// loopback sending verifies on a kept-alive connection. Reports the wall time per verify as seen by the
// hotspot: p50_us and p99_us.
#include "app/core/gatewayapp.h"
#include "app/core/savecommand.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

QThread* g_thread = nullptr;
QObject* g_context = nullptr; // lives on g_thread
std::unique_ptr<TGatewayApp> g_app;
// Written on g_thread within a blocking call, and only after start() succeeded, so main can read 0
// as a failed start.
quint16 g_port = 0;

// Binding port 0 makes the system pick an unused port. The probe closes on return, which leaves
// the number free for the caller to bind; 0 means listening failed.
quint16 FreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Gives a connected blocking socket that the caller must close, or -1.
int connectLoopback()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(g_port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // Without this, Nagle's algorithm could hold back small writes, and that wait would count as
    // gateway latency.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads one answer; false when the connection ended first. closes tells "Connection: Close".
bool readAnswer(int fd, std::string& buffer, bool& closes)
{
    char chunk[4096];
    for (;;) {
        // The buffer is searched before receiving, because it may still hold bytes kept from the
        // previous call.
        const auto end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            const auto lengthAt = buffer.find("Content-Length: ");
            // A missing header gives npos, which is never below end, so the length is 0; a match
            // inside the body is ignored likewise. 16 is the length of "Content-Length: ".
            const size_t length = lengthAt < end ? std::stoul(buffer.substr(lengthAt + 16)) : 0;
            // The 4 is the blank line's CR LF CR LF: with end at 120 and a length of 300, the
            // answer is whole at 424 bytes.
            if (buffer.size() >= end + 4 + length) {
                closes = buffer.substr(0, end).find("Connection: Close") != std::string::npos;
                buffer.erase(0, end + 4 + length);
                return true;
            }
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, size_t(n));
    }
}

void BM_VerifyWithJournal(benchmark::State& state)
{
    const std::string request =
        "GET /verify?room=100&lastname=Smith&mac=AA-BB-CC-DD-EE-01 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const int count = int(state.range(0));
    std::vector<double> latencies;
    latencies.reserve(size_t(count));
    for (auto _ : state) {
        // Connecting happens outside the timed span, here and after a close, so the samples hold
        // only send, verify and answer.
        int fd = connectLoopback();
        std::string buffer;
        for (int i = 0; i < count; ++i) {
            bool closes = false;
            const auto before = std::chrono::steady_clock::now();
            // The order matters: a failed connect is caught before send uses the descriptor.
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
            // that would end the process.
            if (fd < 0 ||
                ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()) ||
                !readAnswer(fd, buffer, closes)) {
                state.SkipWithError("the gateway did not answer");
                break;
            }
            latencies.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before).count());
            if (closes) { // the 100-request limit
                ::close(fd);
                fd = connectLoopback();
                buffer.clear();
            }
        }
        if (fd >= 0)
            ::close(fd);
    }
    // With no samples, size() - 1 below would wrap around and at() would index an empty vector.
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    // Needs the sorted vector. With 5000 samples, 0.50 picks index 2500 and 0.99 picks index 4950;
    // the min keeps a share of 1 on the last sample.
    const auto at = [&](double share) {
        return latencies[std::min(latencies.size() - 1, size_t(share * double(latencies.size())))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["verifies"] = double(latencies.size());
}
// The argument is the number of verifies in the single iteration. Real time is used because the
// gateway works on another thread while this one waits.
BENCHMARK(BM_VerifyWithJournal)->Arg(5000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("data"));
    TGatewayOptions options;
    options.home = home.path();
    options.port = FreePort();
    options.listen = QHostAddress::LocalHost;
    options.testServer = true;
    options.testServerPort = FreePort();
    QString out, err;
    QTextStream o(&out), e(&err);
    // The settings must be saved before the gateway starts, and the PMS port in them must equal
    // testServerPort, where the test PMS is to listen.
    if (RunSaveCommand(home.path(),
                       {"Generic XML", "Edit_Addr=127.0.0.1",
                        "Edit_KWXML_Port=" + QString::number(options.testServerPort)},
                       o, e) != 0) {
        std::fprintf(stderr, "cannot save the settings: %s\n", qPrintable(err));
        return 1;
    }
    g_thread = new QThread;
    g_thread->start();
    g_context = new QObject;
    g_context->moveToThread(g_thread);
    // The context belongs to g_thread, so it is deleted there as the thread finishes, not from
    // main.
    QObject::connect(g_thread, &QThread::finished, g_context, &QObject::deleteLater);
    // The gateway's objects are created on its thread, through an object that lives there.
    QMetaObject::invokeMethod(
        g_context,
        [&options] {
            // Capturing options by reference is sound because main stays blocked until this lambda
            // returns.
            g_app = std::make_unique<TGatewayApp>(options);
            if (g_app->start())
                g_port = options.port;
        },
        Qt::BlockingQueuedConnection);
    if (g_port == 0) {
        std::fprintf(stderr, "the gateway did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The gateway is destroyed on the thread that created it, and before quit(): a blocking call
    // to a stopped event loop would never return.
    QMetaObject::invokeMethod(
        g_context, [] { g_app.reset(); }, Qt::BlockingQueuedConnection);
    g_thread->quit();
    // A QThread must not be deleted while it still runs, so the wait comes before the delete.
    g_thread->wait();
    delete g_thread;
    return 0;
}
