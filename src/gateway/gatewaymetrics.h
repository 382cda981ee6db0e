#pragma once
#include "gateway/requestrecord.h"

#include <QByteArray>
#include <array>
#include <map>
#include <utility>

// Counters of the answered verifies and payments and the histogram of how long the PMS took.
class TGatewayMetrics {
public:
    // Upper bounds of the latency buckets in microseconds, from 0.5 ms (a PMS on the same network) to
    // the 16 s wait and beyond; /metrics shows them in seconds.
    static constexpr std::array<qint64, 16> kLatencyBucketsUs = {
        500,    1000,   2500,    5000,    10000,   25000,    50000,    100000,
        250000, 500000, 1000000, 2000000, 5000000, 10000000, 16000000, 20000000};

    void RequestCompleted(const TRequestRecord& record);

    // A stable label for a record's outcome: "success", "not_found", "timeout", ...
    static QByteArray ResultLabel(const TRequestRecord& record);
    qint64 count(TRequestRecord::TKind kind, const QByteArray& label) const;

    // The counters and the histogram in the Prometheus text format.
    QByteArray CountersText() const;

private:
    std::map<std::pair<int, QByteArray>, qint64> m_counts;
    std::array<qint64, kLatencyBucketsUs.size()> m_buckets{};
    qint64 m_latencyCount = 0;
    qint64 m_latencySumUs = 0; // whole microseconds, so the sum does not drift as it grows
};
