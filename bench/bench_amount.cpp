// Cost of reading a payment amount by its length. A portal can send any length, so the cost must not
// grow with it: 8 and 32 characters are read, 8000 (digits ending in a letter, the hardest case for a
// backtracking pattern) are refused unread.
#include "gateway/hotspotquery.h"

#include <benchmark/benchmark.h>
#include <stdexcept>

namespace {

QByteArray AmountOfLength(qsizetype length)
{
    if (length <= kMaxAmountLength)
        return QByteArray(length - 4, '0') + "12.5";
    return QByteArray(length - 1, '1') + "X";
}

void BM_ParseAmount(benchmark::State& state)
{
    const QByteArray text = AmountOfLength(state.range(0));
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(ParseAmount(text));
        } catch (const std::runtime_error&) {
        }
    }
}
BENCHMARK(BM_ParseAmount)->Arg(8)->Arg(32)->Arg(8000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
