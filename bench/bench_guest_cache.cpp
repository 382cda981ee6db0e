// The guest cache at 1,000,000 remembered devices: how long the slowest verify waits while the cache
// fills, and then while new devices keep coming to a full cache (each one pushes the least recently used
// device out), and how much memory one device costs. The whole run is one iteration: the figures are
// the counters, in microseconds and bytes.
//
//   build/bench_guest_cache [--benchmark_counters_tabular=true]
#include "drivers/icg/icgmodule.h"
#include "drivers/typeregistry.h"
#include "engine/guestcache.h"
#include "engine/pmsdriver.h"
#include "engine/pmsengine.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRemembered = 1'000'000;
constexpr int kMeasured = 100'000;

// Answers every verify at once, as a synchronous PMS would: what is measured is the engine's own work.
class InstantDriver : public TPmsDriver {
public:
    using TPmsDriver::TPmsDriver;
    void Verify(TTempDBEntry&) override { engine().FinishPendingVerify(true, QByteArrayLiteral("Found")); }
    void Post(TTempDBEntry&, const QByteArray&, TAmount) override {}
};

QByteArray MacFor(int i)
{
    return QByteArray("AA-BB-") + QByteArray::number(i, 16).rightJustified(8, '0');
}

qint64 ResidentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Microseconds of each verify of the devices [from, from + count).
std::vector<double> TimedVerifies(TPmsEngine& engine, int from, int count)
{
    std::vector<double> micros;
    micros.reserve(size_t(count));
    for (int i = from; i < from + count; ++i) {
        const QByteArray mac = MacFor(i);
        const auto start = std::chrono::steady_clock::now();
        engine.VerifyGuest(mac, false, true, false, "101", "", "", "SMITH", "", QDate());
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return micros;
}

double Percentile(std::vector<double> values, double fraction)
{
    const auto at = values.begin() + std::ptrdiff_t(fraction * double(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

void BM_GuestCacheAtAMillionDevices(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir home;
        QDir(home.path()).mkpath("data");
        TPmsEngine engine(home.path(), nullptr, BuiltInInterfaceTypes());
        engine.ReplaceDriver(InterfaceCodes::Icg, std::make_unique<InstantDriver>(engine));
        ConfigureIcg(engine, QByteArray(), false, false, false, QByteArray());
        engine.SetCacheLimits(30, kRemembered);

        const qint64 rssBefore = ResidentBytes();
        const std::vector<double> filling = TimedVerifies(engine, 0, kRemembered);
        const qint64 rssFull = ResidentBytes();
        const std::vector<double> full = TimedVerifies(engine, kRemembered, kMeasured);

        state.counters["fill_max_us"] = *std::max_element(filling.begin(), filling.end());
        state.counters["full_p50_us"] = Percentile(full, 0.5);
        state.counters["full_p99_us"] = Percentile(full, 0.99);
        state.counters["full_max_us"] = *std::max_element(full.begin(), full.end());
        state.counters["rss_per_device_B"] = double(rssFull - rssBefore) / kRemembered;
        state.counters["cached"] = double(engine.cache().size());
    }
}
BENCHMARK(BM_GuestCacheAtAMillionDevices)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
