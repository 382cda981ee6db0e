// Load on the real hotspot endpoint over loopback. The endpoint (engine, request processor, HTTP
// server) runs on its own thread's event loop; the client is plain blocking sockets.
//   BM_UnknownPathKeepAlive: requests per second on a path no route knows, kept-alive connections
//     (reconnecting after the 100-request limit).
//   BM_CpuWhileOneRequestWaits: process CPU time (getrusage) while one verify waits for a PMS that never
//     answers; the wait is the shipped 16 s unless ROOMGATE_BENCH_WAIT_MS shortens it.
#include "base/timing.h"
#include "drivers/typeregistry.h"
#include "engine/pmsengine.h"
#include "gateway/hotspotgethandler.h"
#include "gateway/hotspothttpserver.h"
#include "gateway/interfaceapi.h"
#include "log/operatorlog.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Everything the endpoint needs, created and destroyed on the endpoint thread.
struct TEndpoint {
    // Declaration order follows dependency: the engine takes the log, the api takes the state, the
    // handler takes the api and the server takes the handler, so start() fills the pointers in
    // that order.
    QTemporaryDir home;
    TOperatorLog log;
    GatewayState state;
    std::unique_ptr<TPmsEngine> engine;
    std::unique_ptr<TInterfaceApi> api;
    std::unique_ptr<THotspotGetHandler> handler;
    std::unique_ptr<THotspotHttpServer> server;

    quint16 start()
    {
        QDir(home.path()).mkpath(QStringLiteral("data"));
        engine =
            std::make_unique<TPmsEngine>(home.path() + QStringLiteral("/"), &log, BuiltInInterfaceTypes());
        api = std::make_unique<TInterfaceApi>(state, &log);
        api->attachEngine(engine.get());
        handler = std::make_unique<THotspotGetHandler>(*api);
        server = std::make_unique<THotspotHttpServer>(handler.get());
        server->setListenAddress(QHostAddress::LocalHost);
        // Port 0 lets the system pick a free port, so the real number is known only after start()
        // and is read back from the server. A result of 0 therefore means the start failed.
        server->setPort(0);
        return server->start() ? server->serverPort() : 0;
    }
};

QThread* g_thread = nullptr;
TEndpoint* g_endpoint = nullptr;
// Written on the endpoint thread inside a blocking call and read by the main thread only after
// that call returns, so it needs no lock.
quint16 g_port = 0;

int connectLoopback()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(g_port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket() lands here too: connect() on -1 fails, so the caller has just one failure
    // value to check.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // Sends each small request at once; with Nagle's algorithm on, a delay in the client could end
    // up in the figures.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads one answer; returns false when the connection ended first. closes tells "Connection: Close".
bool readAnswer(int fd, std::string& buffer, bool& closes)
{
    char chunk[4096];
    // The buffer is examined before each recv, so bytes left over from an earlier read are used
    // first and the call blocks only when the answer is incomplete.
    for (;;) {
        const auto end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            const auto lengthAt = buffer.find("Content-Length: ");
            // A missing header gives npos, and a match inside the body lies beyond end; both count
            // as length 0. The 16 skips "Content-Length: ". With end at 80 and a length of 25, the
            // answer is complete at 80 + 4 + 25 = 109 bytes.
            const size_t length = lengthAt < end ? std::stoul(buffer.substr(lengthAt + 16)) : 0;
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

bool sendAll(int fd, const std::string& bytes)
{
    // A partial send counts as failure. MSG_NOSIGNAL turns a connection closed by the peer into an
    // error return instead of a SIGPIPE that would end the process.
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

void BM_UnknownPathKeepAlive(benchmark::State& state)
{
    const std::string request = "GET /nothing?room=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    int fd = connectLoopback();
    std::string buffer;
    int64_t reconnects = 0;
    for (auto _ : state) {
        bool closes = false;
        // The fd test also catches a reconnect that failed at the end of the previous iteration.
        if (fd < 0 || !sendAll(fd, request) || !readAnswer(fd, buffer, closes)) {
            state.SkipWithError("endpoint did not answer");
            break;
        }
        // The reconnect happens inside the timed loop, so its cost is part of the reported rate.
        if (closes) { // the 100-request limit
            ::close(fd);
            fd = connectLoopback();
            buffer.clear();
            ++reconnects;
        }
    }
    if (fd >= 0)
        ::close(fd);
    state.SetItemsProcessed(state.iterations());
    state.counters["reconnects"] = double(reconnects);
}
// The serving is done on another thread while this one blocks in recv, so the rate has to come
// from wall time, not from this thread's CPU time.
BENCHMARK(BM_UnknownPathKeepAlive)->UseRealTime();

double processCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // User plus system time of all threads in the process, in milliseconds: 1 s and 250000 us give
    // 1000 + 250 = 1250.
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

void BM_CpuWhileOneRequestWaits(benchmark::State& state)
{
    for (auto _ : state) {
        const int fd = connectLoopback();
        std::string buffer;
        bool closes = false;
        // Taken after connecting, so the figures cover only sending the request and waiting for
        // its answer.
        const double cpuBefore = processCpuMs();
        const auto wallBefore = std::chrono::steady_clock::now();
        const bool answered = fd >= 0 &&
                              sendAll(fd, "GET /verify?room=101&lastname=smith&mac=aa HTTP/1.1\r\n\r\n") &&
                              readAnswer(fd, buffer, closes);
        const double wallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallBefore).count();
        const double cpuMs = processCpuMs() - cpuBefore;
        if (fd >= 0)
            ::close(fd);
        if (!answered) {
            state.SkipWithError("no answer");
            break;
        }
        state.counters["wait_ms"] = wallMs;
        state.counters["process_cpu_ms"] = cpuMs;
        // Relative to one core: 8 ms of CPU over a 16000 ms wait gives 0.05.
        state.counters["cpu_percent"] = 100.0 * cpuMs / wallMs;
    }
}
// One iteration is fixed because each lasts a whole wait; otherwise the library could repeat it to
// fill its minimum time.
BENCHMARK(BM_CpuWhileOneRequestWaits)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // An unset or non-numeric variable reads as 0 and leaves the timings alone. The override is
    // set before the engine is created.
    if (const int waitMs = qEnvironmentVariableIntValue("ROOMGATE_BENCH_WAIT_MS"); waitMs > 0) {
        TTimings t = timings();
        t.requestWaitMs = waitMs;
        setTimingsForTests(t);
    }
    g_thread = new QThread;
    g_thread->start();
    g_endpoint = new TEndpoint;
    // Gives the queued calls a target on the endpoint thread. An object can only be moved away
    // from the thread it currently belongs to, so this is done here and not in start().
    g_endpoint->log.moveToThread(g_thread);
    // The endpoint's objects are created on its thread, through an object that lives there.
    QMetaObject::invokeMethod(
        &g_endpoint->log, [] { g_port = g_endpoint->start(); }, Qt::BlockingQueuedConnection);
    if (g_port == 0) {
        std::fprintf(stderr, "endpoint did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QMetaObject::invokeMethod(
        &g_endpoint->log,
        [] {
            // Users go before what they use: the server first, then the api, then the engine
            // attached to it. This runs on the endpoint thread because the objects were created
            // there.
            g_endpoint->server.reset();
            g_endpoint->api.reset();
            g_endpoint->engine.reset();
        },
        Qt::BlockingQueuedConnection);
    // Only after the blocking call above, which needs the thread's event loop still running to be
    // delivered.
    g_thread->quit();
    g_thread->wait();
    return 0;
}
