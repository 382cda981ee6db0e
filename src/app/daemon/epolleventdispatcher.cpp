#include "app/daemon/epolleventdispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kWakeTag = ~std::uint64_t(0);
constexpr int kMaxReady = 256; // more ready descriptors are simply reported by the next round

// Nanoseconds: a due time in whole milliseconds would let a timer fire up to a millisecond early.
qint64 nowNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
constexpr qint64 kNsPerMs = 1000000;

std::uint64_t tag(int fd, std::uint32_t generation)
{
    return (std::uint64_t(generation) << 32) | std::uint32_t(fd);
}

} // namespace

TEpollEventDispatcher::TEpollEventDispatcher(QObject* parent)
    : QAbstractEventDispatcher(parent), m_thread(std::this_thread::get_id())
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epoll >= 0 && m_wakeFd >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kWakeTag;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeFd, &ev);
    }
}

TEpollEventDispatcher::~TEpollEventDispatcher()
{
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_epoll >= 0)
        ::close(m_epoll);
}

void TEpollEventDispatcher::wakeUp()
{
    // Posted from the loop's own thread: the loop is running, it only must not block next time.
    if (m_wakeUps.exchange(true) || std::this_thread::get_id() == m_thread)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

void TEpollEventDispatcher::startingUp()
{
    m_thread = std::this_thread::get_id();
}

void TEpollEventDispatcher::interrupt()
{
    m_interrupted = true;
    m_wakeUps = false; // make wakeUp write even when a wake-up is already marked
    wakeUp();
}

bool TEpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    m_interrupted = false;
    emit awake();
    m_wakeUps = false;
    QCoreApplication::sendPostedEvents();

    const bool wait = (flags & QEventLoop::WaitForMoreEvents) && !m_wakeUps && !m_interrupted;
    int timeout = 0;
    if (wait) {
        timeout = waitMs();
        emit aboutToBlock();
    }
    if (m_interrupted)
        return false;

    // On the stack: a handler may run a nested loop, which has its own round.
    epoll_event events[kMaxReady];
    int ready = ::epoll_wait(m_epoll, events, kMaxReady, timeout);
    if (ready < 0)
        ready = 0; // EINTR: a signal; the round simply ends
    int handled = 0;
    if (!(flags & QEventLoop::ExcludeSocketNotifiers))
        handled += activateSockets(events, ready);
    else
        for (int i = 0; i < ready; ++i)
            if (events[i].data.u64 == kWakeTag)
                activateSockets(&events[i], 1);
    if (!(flags & QEventLoop::X11ExcludeTimers))
        handled += activateTimers();
    return handled > 0;
}

// Every ready descriptor's notifiers, read first; a notifier a handler removed is not activated, and a
// descriptor number reused within the round (its generation changed) is skipped.
int TEpollEventDispatcher::activateSockets(const epoll_event* ready, int count)
{
    int handled = 0;
    for (int i = 0; i < count; ++i) {
        if (ready[i].data.u64 == kWakeTag) {
            std::uint64_t posts = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &posts, sizeof posts);
            continue;
        }
        const int fd = int(std::uint32_t(ready[i].data.u64));
        const std::uint32_t generation = std::uint32_t(ready[i].data.u64 >> 32);
        const std::uint32_t events = ready[i].events;
        const bool failed = events & (EPOLLERR | EPOLLHUP);
        struct {
            std::uint32_t mask;
            QSocketNotifier* TDescriptor::*slot;
        } const kinds[] = {{EPOLLIN | EPOLLRDHUP, &TDescriptor::read},
                           {EPOLLOUT, &TDescriptor::write},
                           {EPOLLPRI, &TDescriptor::exception}};
        for (const auto& kind : kinds) {
            if (size_t(fd) >= m_descriptors.size())
                break;
            TDescriptor& d = m_descriptors[size_t(fd)];
            if (d.generation != generation)
                break;
            QSocketNotifier* notifier = d.*kind.slot;
            if (!notifier || !((events & kind.mask) || (failed && kind.slot != &TDescriptor::exception)))
                continue;
            QEvent activation(QEvent::SockAct);
            QCoreApplication::sendEvent(notifier, &activation);
            ++handled;
        }
    }
    return handled;
}

void TEpollEventDispatcher::registerSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = int(notifier->socket());
    if (fd < 0)
        return;
    if (size_t(fd) >= m_descriptors.size())
        m_descriptors.resize(std::max(size_t(fd) + 1, m_descriptors.size() * 2));
    TDescriptor& d = m_descriptors[size_t(fd)];
    if (!d.read && !d.write && !d.exception)
        d.generation = ++m_generation;
    switch (notifier->type()) {
    case QSocketNotifier::Read: d.read = notifier; break;
    case QSocketNotifier::Write: d.write = notifier; break;
    case QSocketNotifier::Exception: d.exception = notifier; break;
    }
    updateEpoll(fd, d);
}

void TEpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = int(notifier->socket());
    if (fd < 0 || size_t(fd) >= m_descriptors.size())
        return;
    TDescriptor& d = m_descriptors[size_t(fd)];
    if (d.read == notifier)
        d.read = nullptr;
    else if (d.write == notifier)
        d.write = nullptr;
    else if (d.exception == notifier)
        d.exception = nullptr;
    else
        return;
    updateEpoll(fd, d);
}

void TEpollEventDispatcher::updateEpoll(int fd, TDescriptor& d)
{
    const std::uint32_t wanted =
        (d.read ? EPOLLIN | EPOLLRDHUP : 0u) | (d.write ? EPOLLOUT : 0u) | (d.exception ? EPOLLPRI : 0u);
    if (wanted == d.events)
        return;
    epoll_event ev{};
    ev.events = wanted;
    ev.data.u64 = tag(fd, d.generation);
    int op = EPOLL_CTL_MOD;
    if (d.events == 0)
        op = EPOLL_CTL_ADD;
    else if (wanted == 0)
        op = EPOLL_CTL_DEL;
    if (::epoll_ctl(m_epoll, op, fd, &ev) != 0) {
        // A descriptor closed before its notifier went away has left epoll by itself; one that is
        // reused may still be there under its old registration.
        if (op == EPOLL_CTL_ADD && errno == EEXIST)
            ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev);
        else if (op == EPOLL_CTL_MOD && errno == ENOENT)
            ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
    }
    d.events = wanted;
}

void TEpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                                          QObject* object)
{
    // Every timer fires on time; a coarse timer firing exactly is within what it allows.
    m_timers.push_back({timerId, interval, timerType, object, nowNs() + interval * kNsPerMs, false});
}

TEpollEventDispatcher::TTimer* TEpollEventDispatcher::findTimer(int timerId)
{
    for (TTimer& t : m_timers)
        if (t.id == timerId)
            return &t;
    return nullptr;
}

bool TEpollEventDispatcher::unregisterTimer(int timerId)
{
    const auto it = std::find_if(m_timers.begin(), m_timers.end(),
                                 [timerId](const TTimer& t) { return t.id == timerId; });
    if (it == m_timers.end())
        return false;
    m_timers.erase(it);
    return true;
}

bool TEpollEventDispatcher::unregisterTimers(QObject* object)
{
    const auto before = m_timers.size();
    std::erase_if(m_timers, [object](const TTimer& t) { return t.object == object; });
    return m_timers.size() != before;
}

QList<QAbstractEventDispatcher::TimerInfo> TEpollEventDispatcher::registeredTimers(QObject* object) const
{
    QList<TimerInfo> list;
    for (const TTimer& t : m_timers)
        if (t.object == object)
            list.append(TimerInfo(t.id, int(t.intervalMs), t.type));
    return list;
}

int TEpollEventDispatcher::remainingTime(int timerId)
{
    const TTimer* t = findTimer(timerId);
    if (!t)
        return -1;
    return int(std::max<qint64>(0, (t->dueNs - nowNs() + kNsPerMs - 1) / kNsPerMs));
}

int TEpollEventDispatcher::waitMs() const
{
    qint64 wait = -1;
    const qint64 now = nowNs();
    for (const TTimer& t : m_timers) {
        if (t.inEvent)
            continue;
        const qint64 left = std::max<qint64>(0, t.dueNs - now);
        if (wait < 0 || left < wait)
            wait = left;
    }
    if (wait < 0)
        return -1;
    // Rounded up: waking before the due time would only spin.
    return int(std::min<qint64>((wait + kNsPerMs - 1) / kNsPerMs, 24 * 3600 * 1000));
}

// Fires each timer that is due once; a timer started by a handler waits for the next round.
int TEpollEventDispatcher::activateTimers()
{
    if (m_timers.empty())
        return 0;
    const qint64 now = nowNs();
    m_dueTimers.clear();
    for (const TTimer& t : m_timers)
        if (!t.inEvent && t.dueNs <= now)
            m_dueTimers.push_back(t.id);
    int fired = 0;
    for (const int id : m_dueTimers) {
        TTimer* t = findTimer(id);
        if (!t || t->inEvent || t->dueNs > now) // gone, or its id reused by a new timer meanwhile
            continue;
        t->dueNs += t->intervalMs * kNsPerMs;
        if (t->dueNs <= now)
            t->dueNs = now + t->intervalMs * kNsPerMs; // missed rounds are not made up
        t->inEvent = true;
        QObject* object = t->object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        if (TTimer* still = findTimer(id))
            still->inEvent = false;
        ++fired;
    }
    return fired;
}
