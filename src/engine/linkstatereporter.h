#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class TOperatorLog;
class TPmsLink;
class TEngineHttpClient;

// Whether the PMS can be reached, as far as the gateway has seen.
enum class TLinkHealth { Unknown, Up, Down };

// Tells the operator every change of the PMS link's state with its cause, once per change: a link
// that is refused every 300 ms is one entry, not one per attempt. The HTTP types have no link; their
// first failed request and the first success after it count as the changes. Keeps the state, since
// when it holds and when the PMS last answered, for the health route.
class TLinkStateReporter : public QObject {
    Q_OBJECT
public:
    explicit TLinkStateReporter(TOperatorLog* log, QObject* parent = nullptr);

    void Watch(TPmsLink& link);
    void Watch(TEngineHttpClient& client);

    // A new configuration starts the story afresh.
    void Restarted();
    void Connected(const QByteArray& host, const QByteArray& port);
    void Lost(const QString& cause);
    void Unreachable(const QString& cause);
    void HttpFinished(bool ok, const QString& error, bool aborted);
    // A serial port that cannot be opened is one entry until it opens or fails in another way: opening
    // it again on every Save or reload says nothing new.
    void SerialOpened();
    // A PMS reached some other way (a database, files): the state only, the driver logs why.
    void Reachable(bool ok);
    void SerialFailed(const QString& cause);
    void PmsAnswered();

    TLinkHealth health() const { return m_health; }
    QDateTime since() const { return m_since; }           // UTC; invalid while Unknown
    QDateTime lastAnswer() const { return m_lastAnswer; } // UTC; invalid before the first answer

signals:
    // The health changed (since() tells when); Restarted reports Unknown.
    void healthChanged(TLinkHealth health);

private:
    void BeginOutage(const QByteArray& entry);
    void EndOutage(const QByteArray& entry);
    void Enter(TLinkHealth health);

    TOperatorLog* m_log;
    TLinkHealth m_health = TLinkHealth::Unknown;
    QDateTime m_since;
    QDateTime m_lastAnswer;
    QElapsedTimer m_outage;  // valid while an outage was reported and has not ended
    QString m_serialFailure; // the serial port's failure last reported
};
