// The latency histogram of /metrics: microsecond resolution, buckets from 0.5 ms, cumulative counts.
#include "gateway/gatewaymetrics.h"

#include <gtest/gtest.h>

namespace {

// The value of the sample NAME (with its labels, as written) in the text, or empty when it is missing.
QByteArray SampleValue(const QByteArray& text, const QByteArray& name)
{
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(name + ' '))
            return line.mid(name.size() + 1);
    return {};
}

QByteArray Bucket(const char* le)
{
    return QByteArray("roomgate_pms_latency_seconds_bucket{le=\"") + le + "\"}";
}

TRequestRecord VerifyTaking(qint64 microseconds)
{
    TRequestRecord r;
    r.status = "1";
    r.result = TRequestRecord::Success;
    r.latencyUs = microseconds;
    r.latencyMs = microseconds / 1000;
    return r;
}

TEST(GatewayMetrics, ALatencyLandsInTheFirstBucketThatHoldsIt)
{
    struct Case {
        qint64 us;
        const char* sum;
        const char* emptyBucket; // the largest bound below the latency, or nullptr
        const char* firstBucket; // the smallest bound that holds it
    } cases[] = {
        {1300, "0.0013", "0.001", "0.0025"}, {400, "0.0004", nullptr, "0.0005"},
        {500, "0.0005", nullptr, "0.0005"}, // a bound holds what equals it
        {16000000, "16", "10", "16"},       // the 16 s wait
        {30000000, "30", "20", "+Inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.us);
        TGatewayMetrics metrics;
        metrics.RequestCompleted(VerifyTaking(c.us));
        const QByteArray text = metrics.CountersText();
        EXPECT_EQ(SampleValue(text, "roomgate_pms_latency_seconds_sum"), c.sum) << text.constData();
        EXPECT_EQ(SampleValue(text, "roomgate_pms_latency_seconds_count"), "1");
        if (c.emptyBucket) {
            EXPECT_EQ(SampleValue(text, Bucket(c.emptyBucket)), "0") << text.constData();
        }
        EXPECT_EQ(SampleValue(text, Bucket(c.firstBucket)), "1") << text.constData();
        EXPECT_EQ(SampleValue(text, Bucket("+Inf")), "1");
    }
}

TEST(GatewayMetrics, BucketsAreCumulativeAndTheSumKeepsMicroseconds)
{
    TGatewayMetrics metrics;
    for (const qint64 us : {300, 1300, 1300, 80000})
        metrics.RequestCompleted(VerifyTaking(us));
    const QByteArray text = metrics.CountersText();
    const std::pair<const char*, const char*> expected[] = {{"0.0005", "1"}, {"0.001", "1"}, {"0.0025", "3"},
                                                            {"0.05", "3"},   {"0.1", "4"},   {"20", "4"},
                                                            {"+Inf", "4"}};
    for (const auto& [le, count] : expected)
        EXPECT_EQ(SampleValue(text, Bucket(le)), count) << le << "\n" << text.constData();
    EXPECT_EQ(SampleValue(text, "roomgate_pms_latency_seconds_sum"), "0.0829");
    EXPECT_EQ(SampleValue(text, "roomgate_verifies_total{result=\"success\"}"), "4");
}

} // namespace
