#pragma once
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

// The keep-alive deadlines of every idle connection of one server, in one list sorted by deadline and
// one timer for all of them: a QTimer per connection cost memory and a timer registration per request.
// Arming is O(1) while the keep-alive time stays the same (a new deadline goes to the end).
class THotspotIdleList : public QObject {
public:
    struct TEntry {
        TEntry* prev = nullptr;
        TEntry* next = nullptr;
        qint64 deadline = 0;
        bool armed = false;
        void* owner = nullptr; // handed back to the expiry function
    };
    using TExpired = void (*)(TEntry*);

    explicit THotspotIdleList(TExpired expired, QObject* parent = nullptr);
    ~THotspotIdleList() override;

    // (Re)starts the entry's keep-alive time.
    void arm(TEntry* entry, int afterMs);
    void disarm(TEntry* entry);
    int armedCount() const { return m_count; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void restartTimer();

    TExpired m_expired;
    TEntry* m_head = nullptr;
    TEntry* m_tail = nullptr;
    int m_count = 0;
    QElapsedTimer m_clock;
    QBasicTimer m_timer;
    qint64 m_timerDeadline = -1; // what m_timer is set for; -1 when it is not running
};
