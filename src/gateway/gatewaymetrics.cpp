/*
 * Tallies finished requests and renders the tallies as text for a metrics reader. RequestCompleted
 * adds a record to the counter of its kind and result label and to one latency histogram shared by
 * verifies and payments; CountersText only reads these members. No lock guards them, so recording
 * and rendering must not run at the same time.
 */
#include "gateway/gatewaymetrics.h"

namespace {

// Status codes as labels; the description of code "7" is whatever the PMS said, too many to count by.
QByteArray LabelOfStatus(const QByteArray& status, TRequestRecord::TKind kind)
{
    if (status == "1")
        return "success";
    if (status == "2")
        return "disconnected";
    if (status == "3")
        return kind == TRequestRecord::Verify ? "not_found" : "not_verified";
    if (status == "4")
        return "server_error";
    if (status == "5")
        return "busy";
    if (status == "6")
        return "timeout";
    // Unlisted codes share one label, which keeps the number of counters bounded.
    return "other";
}

QByteArray Seconds(qint64 microseconds)
{
    // Twelve significant digits without trailing zeros: 500 becomes 0.0005 and 16000000 becomes
    // 16.
    return QByteArray::number(double(microseconds) / 1e6, 'g', 12);
}

void AppendFamily(QByteArray& out, const char* name, const char* type, const char* help)
{
    out += QByteArray("# HELP ") + name + ' ' + help + '\n';
    out += QByteArray("# TYPE ") + name + ' ' + type + '\n';
}

} // namespace

QByteArray TGatewayMetrics::ResultLabel(const TRequestRecord& record)
{
    // An error result outranks the status, which is not looked at in that case.
    if (record.result == TRequestRecord::Error)
        return "error";
    return LabelOfStatus(record.status, record.kind);
}

void TGatewayMetrics::RequestCompleted(const TRequestRecord& record)
{
    // The first record of a kind and label creates its counter at zero before the increment.
    ++m_counts[{record.kind, ResultLabel(record)}];
    // Buckets are cumulative: 7000 us raises the 10000 bucket and each larger one, and a time
    // equal to a bound counts within it. Above 20000000 no bucket rises, only the total count and
    // the sum.
    for (size_t i = 0; i < kLatencyBucketsUs.size(); ++i)
        if (record.latencyUs <= kLatencyBucketsUs[i])
            ++m_buckets[i];
    ++m_latencyCount;
    m_latencySumUs += record.latencyUs;
}

qint64 TGatewayMetrics::count(TRequestRecord::TKind kind, const QByteArray& label) const
{
    // Looking up with find keeps a query from adding an empty counter, which would then show up in
    // CountersText.
    const auto it = m_counts.find({kind, label});
    return it == m_counts.end() ? 0 : it->second;
}

QByteArray TGatewayMetrics::CountersText() const
{
    QByteArray out;
    const std::pair<TRequestRecord::TKind, const char*> families[] = {
        {TRequestRecord::Verify, "roomgate_verifies_total"},
        {TRequestRecord::Payment, "roomgate_payments_total"}};
    for (const auto& [kind, name] : families) {
        AppendFamily(out, name, "counter",
                     kind == TRequestRecord::Verify ? "Verify requests answered, by result."
                                                    : "Payment requests answered, by result.");
        // Both kinds share the map, so each family picks out its own entries. A result not seen
        // yet has no line, though the family's HELP and TYPE lines are still written.
        for (const auto& [key, value] : m_counts)
            if (key.first == kind)
                out +=
                    QByteArray(name) + "{result=\"" + key.second + "\"} " + QByteArray::number(value) + '\n';
    }
    const char* latency = "roomgate_pms_latency_seconds";
    AppendFamily(out, latency, "histogram", "Time from handing a request to the PMS until its result.");
    // The stored buckets are already cumulative, as the format wants them, so they are printed
    // without summing.
    for (size_t i = 0; i < kLatencyBucketsUs.size(); ++i)
        out += QByteArray(latency) + "_bucket{le=\"" + Seconds(kLatencyBucketsUs[i]) + "\"} " +
               QByteArray::number(m_buckets[i]) + '\n';
    // The +Inf bucket has to equal the total count; it also covers the times beyond the last
    // bound.
    out += QByteArray(latency) + "_bucket{le=\"+Inf\"} " + QByteArray::number(m_latencyCount) + '\n';
    out += QByteArray(latency) + "_sum " + Seconds(m_latencySumUs) + '\n';
    out += QByteArray(latency) + "_count " + QByteArray::number(m_latencyCount) + '\n';
    return out;
}
