#pragma once
#include "gateway/requestrecord.h"

#include <QByteArray>
#include <array>
#include <map>
#include <utility>

// Counters of the answered verifies and payments and the histogram of how long the PMS took.
class TGatewayMetrics : public TRequestObserver {
public:
    // Upper bounds of the latency buckets, in seconds (the last one is the 16 s wait).
    static constexpr std::array<double, 10> kLatencyBuckets = {0.05, 0.1, 0.25, 0.5, 1, 2, 5, 10, 16, 20};

    void RequestCompleted(const TRequestRecord& record) override;

    // A stable label for a record's outcome: "success", "not_found", "timeout", ...
    static QByteArray ResultLabel(const TRequestRecord& record);
    qint64 count(TRequestRecord::TKind kind, const QByteArray& label) const;

    // The counters and the histogram in the Prometheus text format.
    QByteArray CountersText() const;

private:
    std::map<std::pair<int, QByteArray>, qint64> m_counts;
    std::array<qint64, kLatencyBuckets.size()> m_buckets{};
    qint64 m_latencyCount = 0;
    double m_latencySum = 0;
};
