// Cost of reading a CMNET guest file: many check-ins each followed later by its check-out, and a file
// at the size the driver still accepts. Both should grow with the file, not with its square.
#include "drivers/cmnet/cmnetfiles.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

const QDate kToday(2021, 3, 5);

QByteArray RoomFor(int i)
{
    return QByteArray::number(100 + i);
}

// n check-ins, then the check-outs of all of them: every CHOUT comes after every CHIN.
QByteArray CheckInsThenCheckOuts(int n)
{
    QByteArray file;
    for (int i = 0; i < n; ++i)
        file += "CHIN " + RoomFor(i) + " 01/03/2021 10/03/2021 JOHN" + QByteArray::number(i) + " SMITH\r\n";
    for (int i = 0; i < n; ++i)
        file += "CHOUT " + RoomFor(i) + "\r\n";
    return file;
}

void BM_CheckInsThenCheckOuts(benchmark::State& state)
{
    const QByteArray file = CheckInsThenCheckOuts(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseCmnetGuestFile(file, kToday));
    state.SetBytesProcessed(qint64(state.iterations()) * file.size());
    state.counters["lines"] = double(2 * state.range(0));
}
BENCHMARK(BM_CheckInsThenCheckOuts)->Arg(1000)->Arg(30000)->Unit(benchmark::kMillisecond);

// A file of check-ins (with a check-out every tenth line) just under the given size.
QByteArray FileOfSize(qint64 bytes)
{
    QByteArray file;
    file.reserve(bytes);
    for (int i = 0;; ++i) {
        const QByteArray line = i % 10 == 9
                                    ? "CHOUT " + RoomFor(i - 1) + "\r\n"
                                    : "<CHIN> " + RoomFor(i) + " 01/03/2021 10/03/2021 MARY JONES\r\n";
        if (file.size() + line.size() > bytes)
            return file;
        file += line;
    }
}

void BM_FileAtTheSizeCap(benchmark::State& state)
{
    const QByteArray file = FileOfSize(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseCmnetGuestFile(file, kToday));
    state.SetBytesProcessed(qint64(state.iterations()) * file.size());
}
BENCHMARK(BM_FileAtTheSizeCap)->Arg(kCmnetGuestFileMaxBytes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
