/*
 * Answers the two monitoring paths from what the gateway's state, engine, journal and counters say
 * at the moment of the request; only the uptime clock is kept here. Answer first reduces the
 * engine and the configured interface type to a link view, a state text plus a usable flag, and
 * hands it to the JSON or the metrics builder. The flag also decides the HTTP status of the health
 * answer, so body and status cannot disagree. Engine, journal and connection count may each be
 * absent, and the answer is then built with defaults.
 */
#include "gateway/statusroute.h"

#include "engine/linkstatereporter.h"
#include "engine/pmsengine.h"
#include "engine/pmslink.h"
#include "gateway/gatewaymetrics.h"
#include "gateway/gatewaystate.h"
#include "gateway/interfaceapi.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// An invalid time becomes JSON null rather than an empty string. A valid one is converted first,
// so 14:30:05 at offset +02:00 ends in "12:30:05Z".
QJsonValue UtcText(const QDateTime& t)
{
    return t.isValid() ? QJsonValue(t.toUTC().toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null);
}

QByteArray LinkStateText(TConnEnumState state)
{
    // There is no default label, so a compiler can warn when an enumerator is added; a value
    // outside the cases reads as "disconnected".
    switch (state) {
    case TConnEnumState::connected: return "connected";
    case TConnEnumState::connecting: return "connecting";
    case TConnEnumState::disconnected: break;
    }
    return "disconnected";
}

QByteArray HealthText(TLinkHealth health)
{
    switch (health) {
    case TLinkHealth::Up: return "up";
    case TLinkHealth::Down: return "down";
    case TLinkHealth::Unknown: break;
    }
    return "unknown";
}

// Appends one metric in the Prometheus text format. The help text goes out unescaped, so it must
// hold no line break or backslash.
void Gauge(QByteArray& out, const char* name, const char* help, qint64 value)
{
    out += QByteArray("# HELP ") + name + ' ' + help + '\n';
    out += QByteArray("# TYPE ") + name + " gauge\n";
    out += QByteArray(name) + ' ' + QByteArray::number(value) + '\n';
}

// For totals that only grow while the process runs; a value that can fall belongs in Gauge.
void Counter(QByteArray& out, const char* name, const char* help, qint64 value)
{
    out += QByteArray("# HELP ") + name + ' ' + help + '\n';
    out += QByteArray("# TYPE ") + name + " counter\n";
    out += QByteArray(name) + ' ' + QByteArray::number(value) + '\n';
}

// "writing" while rows reach the file, "failing" while they wait in memory, "off" without a journal.
QJsonObject JournalObject(const TJournalHealth& j)
{
    // open is tested first: a default TJournalHealth gives "off" with ok false, not "writing".
    QJsonObject o{{"state", !j.open     ? "off"
                            : j.failing ? "failing"
                                        : "writing"},
                  {"ok", j.open && !j.failing},
                  {"rowsQueued", j.queued},
                  {"rowsNotWritten", j.notWritten},
                  {"rowsLost", j.lost}};
    if (j.failing)
        o["error"] = QString::fromLocal8Bit(j.lastError);
    return o;
}

} // namespace

TStatusRoute::TStatusRoute(const GatewayState& state, const TGatewayMetrics& metrics)
    : m_state(state), m_metrics(metrics)
{
    // A monotonic clock, so setting the system time does not shift the uptime.
    m_uptime.start();
}

bool TStatusRoute::Serves(const QByteArray& path)
{
    return path == "/health" || path == "/metrics";
}

// The type's health rule says what "usable" means: a link must be connected (or its serial port open);
// an HTTP PMS must not be in an outage; the others have nothing to watch once configured.
TStatusRoute::TLinkView TStatusRoute::LinkView() const
{
    if (!m_engine)
        return {"no engine", false};
    const TInterfaceType& type = m_engine->interfaceTypes().row(m_state.InterfaceCode);
    // The engine must already run the interface the state names; while the two codes differ, or
    // the code is 0, the link counts as unusable.
    const bool configured = m_state.InterfaceCode != 0 && m_engine->interfaceId() == m_state.InterfaceCode;
    if (!configured)
        return {"not configured", false};
    switch (type.health) {
    case THealthRule::LinkConnected: {
        TPmsLink& link = m_engine->link();
        // On a serial line the open port alone decides; the connection state is not consulted.
        if (link.UsesSerial())
            return {link.SerialOpen() ? "serial port open" : "serial port closed", link.SerialOpen()};
        return {LinkStateText(link.State()), link.State() == TConnEnumState::connected};
    }
    case THealthRule::NoHttpOutage: {
        const TLinkHealth health = m_engine->linkReport().health();
        // Unknown counts as usable: only a known outage turns "/health" to 503.
        return {HealthText(health), health != TLinkHealth::Down};
    }
    case THealthRule::NoPms: return {"no PMS", false};
    case THealthRule::Configured: break;
    }
    return {"configured", true};
}

THotspotResult TStatusRoute::Answer(const QByteArray& path, bool requestPending) const
{
    const TLinkView link = LinkView();
    THotspotResult result;
    // Metrics keep status 200 even with the link down, so a scraper still gets the numbers;
    // roomgate_pms_link_up then reads 0. Any other path gets the health document.
    if (path == "/metrics") {
        result.AnswerText = MetricsText(link, requestPending);
        result.ContentType = QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8");
        return result;
    }
    result.AnswerText = HealthDocument(link, requestPending);
    result.HttpStatus = link.usable ? 200 : 503;
    result.ContentType = QByteArrayLiteral("application/json");
    return result;
}

QByteArray TStatusRoute::HealthDocument(const TLinkView& link, bool requestPending) const
{
    QJsonObject interface {
        {
            "code", m_state.InterfaceCode
        }
    };
    QJsonObject linkObject{{"state", QString::fromLatin1(link.state)}, {"usable", link.usable}};
    QJsonValue lastAnswer(QJsonValue::Null);
    // Without an engine "name" and "since" are left out, while "lastPmsAnswer" stays present as
    // null.
    if (m_engine) {
        interface["name"] = QString::fromLatin1(m_engine->interfaceTypes().row(m_state.InterfaceCode).name);
        linkObject["since"] = UtcText(m_engine->linkReport().since());
        lastAnswer = UtcText(m_engine->linkReport().lastAnswer());
    }
    const QJsonObject doc{
        {"version", QStringLiteral(ROOMGATE_VERSION)},
        {"interface", interface},
        {"link", linkObject},
        {"lastPmsAnswer", lastAnswer},
        {"journal", JournalObject(m_journal ? m_journal() : TJournalHealth())},
        {"requestPending", requestPending},
        {"uptimeSeconds", m_uptime.elapsed() / 1000},
    };
    return QJsonDocument(doc).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray TStatusRoute::MetricsText(const TLinkView& link, bool requestPending) const
{
    QByteArray out = m_metrics.CountersText();
    Gauge(out, "roomgate_pms_link_up", "1 while requests can reach the PMS.", link.usable ? 1 : 0);
    Gauge(out, "roomgate_open_connections", "Hotspot connections open now.",
          m_openConnections ? m_openConnections() : 0);
    Gauge(out, "roomgate_request_pending", "1 while a verify or payment waits for the PMS.",
          requestPending ? 1 : 0);
    // Fetched once, so the journal figures below come from the same snapshot.
    const TJournalHealth journal = m_journal ? m_journal() : TJournalHealth();
    Gauge(out, "roomgate_journal_ok", "1 while the journal writes its rows.",
          journal.open && !journal.failing);
    Gauge(out, "roomgate_journal_rows_queued", "Journal rows waiting in memory to be written.",
          journal.queued);
    Counter(out, "roomgate_journal_rows_not_written_total",
            "Journal rows a write failed for (each counted once).", journal.notWritten);
    Counter(out, "roomgate_journal_rows_lost_total", "Journal rows dropped without being written.",
            journal.lost);
    Gauge(out, "roomgate_uptime_seconds", "Seconds since the gateway started.", m_uptime.elapsed() / 1000);
    return out;
}
