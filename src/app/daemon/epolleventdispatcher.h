#pragma once
#include <QAbstractEventDispatcher>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class QSocketNotifier;
struct epoll_event;

// The headless daemon's event loop on epoll (Linux). Qt's default dispatchers (GLib's and Qt's own UNIX
// one) hand every descriptor to poll() on each wake-up, so 10,000 idle keep-alive connections cost
// every request; they also wake themselves through an eventfd for each event posted from the loop's own
// thread. Here only ready descriptors come back, a post from the loop's own thread just marks that the
// next round must not block, and only posts from other threads (the database worker) write the eventfd.
// Timers are few in this program (none per connection), so they live in a small vector.
class TEpollEventDispatcher final : public QAbstractEventDispatcher {
    Q_OBJECT
public:
    explicit TEpollEventDispatcher(QObject* parent = nullptr);
    ~TEpollEventDispatcher() override;

    // False when epoll or the eventfd could not be created; do not install it then.
    bool isValid() const { return m_epoll >= 0 && m_wakeFd >= 0; }

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;
    void wakeUp() override;
    void interrupt() override;
    void startingUp() override;

private:
    struct TDescriptor {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
        QSocketNotifier* exception = nullptr;
        std::uint32_t generation = 0; // tells a stale ready event from one of a reused descriptor
        std::uint32_t events = 0;     // what epoll watches
    };
    struct TTimer {
        int id;
        qint64 intervalMs;
        Qt::TimerType type;
        QObject* object;
        qint64 dueNs; // CLOCK_MONOTONIC
        bool inEvent; // its QTimerEvent is being delivered (a nested loop must not fire it again)
    };

    void updateEpoll(int fd, TDescriptor& d);
    int activateSockets(const epoll_event* ready, int count);
    int activateTimers();
    int waitMs() const; // -1: no timer
    TTimer* findTimer(int timerId);

    int m_epoll = -1;
    int m_wakeFd = -1;
    std::atomic<std::thread::id> m_thread; // the loop's thread: the one that starts it
    std::atomic<bool> m_wakeUps{false};
    std::atomic<bool> m_interrupted{false};
    std::vector<TDescriptor> m_descriptors; // indexed by descriptor
    std::vector<TTimer> m_timers;
    std::vector<int> m_dueTimers; // scratch of activateTimers
    std::uint32_t m_generation = 0;
};
