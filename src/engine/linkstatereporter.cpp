/*
 * Turns signals from the link and the HTTP clients into a health state, its start time and
 * operator-log entries. Link and HTTP failures go through BeginOutage, and m_outage then both
 * marks the outage as reported and times it until a success ends it. Serial failures are told
 * apart by their cause text instead. State changes pass through Enter, except the reset in
 * Restarted, which also forgets any open outage.
 */
#include "engine/linkstatereporter.h"

#include "base/clock.h"
#include "engine/httpclient.h"
#include "engine/pmslink.h"
#include "log/operatorlog.h"

TLinkStateReporter::TLinkStateReporter(TOperatorLog* log, QObject* parent) : QObject(parent), m_log(log) {}

void TLinkStateReporter::Watch(TPmsLink& link)
{
    connect(&link, &TPmsLink::started, this, &TLinkStateReporter::Restarted);
    connect(&link, &TPmsLink::connected, this, [this, &link] { Connected(link.Host(), link.Port()); });
    connect(&link, &TPmsLink::lost, this, &TLinkStateReporter::Lost);
    connect(&link, &TPmsLink::unreachable, this, &TLinkStateReporter::Unreachable);
    connect(&link, &TPmsLink::dataArrived, this, &TLinkStateReporter::PmsAnswered);
    connect(&link, &TPmsLink::serialOpened, this, &TLinkStateReporter::SerialOpened);
    connect(&link, &TPmsLink::serialFailed, this, &TLinkStateReporter::SerialFailed);
}

void TLinkStateReporter::Watch(TEngineHttpClient& client)
{
    // Named like a TCP link's failure: "HOST:PORT: cause".
    connect(&client, &TEngineHttpClient::finished, this,
            [this, &client](bool ok, const QString& error, bool aborted) {
                HttpFinished(ok, ok ? error : client.Target() + QStringLiteral(": ") + error, aborted);
            });
}

// Sets the state directly because Enter would stamp a start time, and Unknown has none.
// m_lastAnswer survives the reset.
void TLinkStateReporter::Restarted()
{
    m_outage.invalidate();
    m_serialFailure.clear();
    const bool changed = m_health != TLinkHealth::Unknown;
    m_health = TLinkHealth::Unknown;
    m_since = QDateTime();
    if (changed)
        emit healthChanged(m_health);
}

void TLinkStateReporter::Connected(const QByteArray& host, const QByteArray& port)
{
    // Whole seconds since the first failure: 4700 ms is logged as 4 s. The time must be read here,
    // before EndOutage invalidates the timer.
    if (m_outage.isValid())
        EndOutage("PMS link back after " + QByteArray::number(m_outage.elapsed() / 1000) + " s");
    else if (m_log)
        m_log->AddToLog("PMS link connected to " + host + ":" + port);
    Enter(TLinkHealth::Up);
}

void TLinkStateReporter::Lost(const QString& cause)
{
    BeginOutage("PMS link lost: " + cause.toLocal8Bit());
}

void TLinkStateReporter::Unreachable(const QString& cause)
{
    BeginOutage("PMS refused / unreachable: " + cause.toLocal8Bit());
}

void TLinkStateReporter::HttpFinished(bool ok, const QString& error, bool aborted)
{
    if (aborted)
        return; // the gateway ended it (time-out, a new request): says nothing about the PMS
    if (!ok) {
        Unreachable(error);
        return;
    }
    PmsAnswered();
    // Without an open outage nothing is logged, so ordinary successful requests leave no entry.
    if (m_outage.isValid())
        EndOutage("PMS link back after " + QByteArray::number(m_outage.elapsed() / 1000) + " s");
    Enter(TLinkHealth::Up);
}

void TLinkStateReporter::SerialOpened()
{
    m_serialFailure.clear();
    Enter(TLinkHealth::Up);
}

void TLinkStateReporter::Reachable(bool ok)
{
    if (ok)
        PmsAnswered();
    Enter(ok ? TLinkHealth::Up : TLinkHealth::Down);
}

void TLinkStateReporter::SerialFailed(const QString& cause)
{
    // Comes before the cause check, so a repeated failure still sets the state to Down.
    Enter(TLinkHealth::Down);
    if (cause == m_serialFailure)
        return;
    m_serialFailure = cause;
    if (m_log)
        m_log->AddToLog("PMS serial port cannot be opened: " + cause.toLocal8Bit());
}

void TLinkStateReporter::PmsAnswered()
{
    m_lastAnswer = TClock::now().toUTC();
}

// Only the first failure of an outage is worth an entry; the retries that follow say nothing new.
void TLinkStateReporter::BeginOutage(const QByteArray& entry)
{
    // Runs even while an outage is open, because SerialOpened and Reachable can set Up without
    // ending it.
    Enter(TLinkHealth::Down);
    if (m_outage.isValid())
        return;
    m_outage.start();
    if (m_log)
        m_log->AddToLog(entry);
}

void TLinkStateReporter::EndOutage(const QByteArray& entry)
{
    m_outage.invalidate();
    if (m_log)
        m_log->AddToLog(entry);
}

void TLinkStateReporter::Enter(TLinkHealth health)
{
    if (m_health == health)
        return;
    // Both fields are set before the signal, so a directly connected slot already reads the new
    // state and time.
    m_health = health;
    m_since = TClock::now().toUTC();
    emit healthChanged(health);
}
