#pragma once
#include "gateway/journalhealth.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <functional>

struct GatewayState;
struct THotspotResult;
class TGatewayMetrics;
class TPmsEngine;

// "/health" (JSON, 200 while the PMS can be used, else 503; the journal's state beside the link's) and
// "/metrics" (Prometheus text) for the people who run the gateway. Both sit behind the allow-list of "/sett".
class TStatusRoute {
public:
    TStatusRoute(const GatewayState& state, const TGatewayMetrics& metrics);

    static bool Serves(const QByteArray& path);
    void setEngine(TPmsEngine* engine) { m_engine = engine; }
    void setOpenConnectionsSource(std::function<int()> source) { m_openConnections = std::move(source); }
    // The journal's state; without a source the journal counts as not open.
    void setJournalSource(std::function<TJournalHealth()> source) { m_journal = std::move(source); }

    THotspotResult Answer(const QByteArray& path, bool requestPending) const;

    // What the health answer says of the link: its state text and whether requests can reach the PMS.
    struct TLinkView {
        QByteArray state;
        bool usable = false;
    };
    TLinkView LinkView() const;

private:
    QByteArray HealthDocument(const TLinkView& link, bool requestPending) const;
    QByteArray MetricsText(const TLinkView& link, bool requestPending) const;

    const GatewayState& m_state;
    const TGatewayMetrics& m_metrics;
    TPmsEngine* m_engine = nullptr;
    std::function<int()> m_openConnections;
    std::function<TJournalHealth()> m_journal;
    QElapsedTimer m_uptime;
};
