// Cost of one verify dispatch (busy test, cache update by MAC, driver call, result event) with a small
// and a very large guest cache. The MAC index should make both the same.
#include "drivers/icg/icgmodule.h"
#include "drivers/typeregistry.h"
#include "engine/guestcache.h"
#include "engine/pmsdriver.h"
#include "engine/pmsengine.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Answers every verify at once, as a synchronous PMS would.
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

void BM_VerifyDispatch(benchmark::State& state)
{
    QTemporaryDir home;
    QDir(home.path()).mkpath("data");
    TPmsEngine engine(home.path(), nullptr, BuiltInInterfaceTypes());
    engine.ReplaceDriver(InterfaceCodes::Icg, std::make_unique<InstantDriver>(engine));
    ConfigureIcg(engine, QByteArray(), false, false, false, QByteArray());
    const int cached = int(state.range(0));
    for (int i = 0; i < cached; ++i)
        engine.VerifyGuest(MacFor(i), false, true, false, "101", "", "", "SMITH", "", QDate());

    int i = 0;
    for (auto _ : state) {
        // Alternate between the first and the last cached device: a scan would pay for the distance.
        const QByteArray mac = MacFor((i++ & 1) ? cached - 1 : 0);
        engine.VerifyGuest(mac, false, true, false, "101", "", "", "SMITH", "", QDate());
    }
    state.counters["cached"] = double(engine.cache().size());
}
BENCHMARK(BM_VerifyDispatch)->Arg(10)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
