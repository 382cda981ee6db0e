/*
 * Holds the process-wide timings in one function-local static, built on first use.
 */
#include "base/timing.h"

namespace {
TTimings& current()
{
    static TTimings t;
    return t;
}
} // namespace

const TTimings& timings()
{
    return current();
}

TTimings setTimingsForTests(const TTimings& t)
{
    TTimings previous = current();
    current() = t;
    return previous;
}
