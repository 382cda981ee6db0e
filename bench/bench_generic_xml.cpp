// Latency of a Generic XML verify through the gateway (hotspot -> endpoint -> engine -> driver -> test PMS
// and back) next to the same GET sent straight to the test PMS, measured in one run on loopback.
// The gateway and the test PMS share the main thread's event loop, as in `roomgated --test-server`; the
// hotspot client runs on its own thread with blocking sockets. Requests of the two kinds alternate so
// both see the same machine load. Prints median and p99 of each and the gateway's cost per verify.
//
// Usage: bench_generic_xml [REQUESTS]   (default 2000 of each kind)
#include "app/core/gatewayapp.h"
#include "drivers/genericxml/genericxmlmodule.h"
#include "engine/pmsengine.h"
#include "gateway/hotspothttpserver.h"
#include "log/operatorlog.h"
#include "testserver/testpmsserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// A keep-alive HTTP/1.1 client on blocking sockets; reconnects when the server closes after an answer.
class TBlockingClient {
public:
    explicit TBlockingClient(quint16 port) : m_port(port) {}

    // Sends one GET and reads its whole answer; returns the body, empty on failure.
    QByteArray get(const QByteArray& target)
    {
        if (m_socket.state() != QAbstractSocket::ConnectedState) {
            m_socket.abort();
            m_socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (!m_socket.waitForConnected(5000))
                return {};
        }
        m_socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        if (!m_socket.waitForBytesWritten(5000))
            return {};
        QByteArray buffer;
        qsizetype headEnd = -1;
        qsizetype length = -1;
        while (true) {
            if (headEnd < 0 && (headEnd = buffer.indexOf("\r\n\r\n")) >= 0)
                length = contentLength(buffer.left(headEnd));
            if (headEnd >= 0 && buffer.size() >= headEnd + 4 + length)
                break;
            if (!m_socket.waitForReadyRead(5000))
                return {};
            buffer += m_socket.readAll();
        }
        if (buffer.left(headEnd).toLower().contains("connection: close"))
            m_socket.disconnectFromHost();
        return buffer.mid(headEnd + 4, length);
    }

private:
    static qsizetype contentLength(const QByteArray& head)
    {
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith("content-length:"))
                return line.mid(15).trimmed().toLongLong();
        return 0;
    }

    quint16 m_port;
    QTcpSocket m_socket;
};

struct TSummary {
    double medianUs = 0, p99Us = 0;
};

TSummary summarise(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    const auto at = [&us](double q) {
        return us[std::min(us.size() - 1, size_t(q * double(us.size() - 1) + 0.5))];
    };
    return {at(0.5), at(0.99)};
}

struct TRun {
    std::vector<double> gatewayUs, directUs;
    int failures = 0;
};

void measure(quint16 gatewayPort, quint16 pmsPort, int requests, TRun& run)
{
    TBlockingClient gateway(gatewayPort);
    TBlockingClient direct(pmsPort);
    const QByteArray verify = "/verify?ip=10.0.0.5&mac=AA-00-00-00-00-01&room=100&firstname=&lastname=smith";
    const QByteArray straight = "/verify?room=100";
    const int warmUp = std::max(20, requests / 20);
    QElapsedTimer clock;
    for (int i = 0; i < warmUp + requests; ++i) {
        clock.start();
        const bool gatewayOk = gateway.get(verify).contains("<Description>Found</Description>");
        const double gatewayUs = double(clock.nsecsElapsed()) / 1000.0;
        clock.start();
        const bool directOk = direct.get(straight).contains("<Status>Occupied</Status>");
        const double directUs = double(clock.nsecsElapsed()) / 1000.0;
        if (!gatewayOk || !directOk) {
            ++run.failures;
            continue;
        }
        if (i < warmUp)
            continue;
        run.gatewayUs.push_back(gatewayUs);
        run.directUs.push_back(directUs);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int requests = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;

    QTemporaryDir home;
    TGatewayOptions options;
    options.home = home.path();
    options.port = 0;
    options.listen = QHostAddress::LocalHost;
    options.testServer = true;
    options.testServerPort = 0;
    options.logToStderr = false;
    TGatewayApp gateway(options);
    if (!gateway.start() || !gateway.testPms() || !gateway.testPms()->isRunning()) {
        std::fprintf(stderr, "the gateway or its test PMS did not start\n");
        return 1;
    }
    const quint16 pmsPort = gateway.testPms()->serverPort();
    ConfigureGenericXml(*gateway.engine(), "127.0.0.1", QByteArray::number(pmsPort), "/verify?room=*",
                        "/addpayment?room=*&guestid=*&amount=*", true);
    gateway.state().InterfaceCode = InterfaceCodes::GenericXml;

    TRun run;
    std::thread client([&] {
        measure(gateway.server().serverPort(), pmsPort, requests, run);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    client.join();

    if (run.gatewayUs.empty()) {
        std::fprintf(stderr, "no request succeeded (%d failures)\n", run.failures);
        return 1;
    }
    const TSummary g = summarise(run.gatewayUs);
    const TSummary d = summarise(run.directUs);
    std::printf("Generic XML verify, %zu requests of each kind on loopback (%d failed)\n",
                run.gatewayUs.size(), run.failures);
    std::printf("%-34s %12s %12s\n", "", "median us", "p99 us");
    std::printf("%-34s %12.1f %12.1f\n", "hotspot -> gateway -> test PMS", g.medianUs, g.p99Us);
    std::printf("%-34s %12.1f %12.1f\n", "straight to the test PMS", d.medianUs, d.p99Us);
    std::printf("%-34s %12.1f %12.1f\n", "added by the gateway", g.medianUs - d.medianUs, g.p99Us - d.p99Us);
    std::printf("ratio gateway / straight at the median: %.2f\n", g.medianUs / d.medianUs);
    std::printf("goal: the gateway adds < 1000 us at the median: %s\n",
                g.medianUs - d.medianUs < 1000.0 ? "met" : "NOT met");
    return run.failures == 0 ? 0 : 1;
}
