#include "gateway/hotspotidlelist.h"

#include <QTimerEvent>

THotspotIdleList::THotspotIdleList(TExpired expired, QObject* parent) : QObject(parent), m_expired(expired)
{
    m_clock.start();
}

THotspotIdleList::~THotspotIdleList()
{
    while (m_head)
        disarm(m_head);
}

void THotspotIdleList::arm(TEntry* entry, int afterMs)
{
    disarm(entry);
    entry->deadline = m_clock.elapsed() + afterMs;
    entry->armed = true;
    // From the end: with one keep-alive time the new deadline is the latest, so this stops at once.
    TEntry* after = m_tail;
    while (after && after->deadline > entry->deadline)
        after = after->prev;
    entry->prev = after;
    entry->next = after ? after->next : m_head;
    if (entry->next)
        entry->next->prev = entry;
    else
        m_tail = entry;
    if (after)
        after->next = entry;
    else
        m_head = entry;
    ++m_count;
    if (m_head == entry)
        restartTimer();
}

void THotspotIdleList::disarm(TEntry* entry)
{
    if (!entry->armed)
        return;
    if (entry->prev)
        entry->prev->next = entry->next;
    else
        m_head = entry->next;
    if (entry->next)
        entry->next->prev = entry->prev;
    else
        m_tail = entry->prev;
    entry->prev = entry->next = nullptr;
    entry->armed = false;
    --m_count;
    // A timer left set for a removed head fires once for nothing and is then set for the new head;
    // cheaper than resetting it on every request.
    if (!m_head) {
        m_timer.stop();
        m_timerDeadline = -1;
    }
}

void THotspotIdleList::restartTimer()
{
    if (!m_head)
        return;
    if (m_timerDeadline >= 0 && m_timerDeadline <= m_head->deadline)
        return; // fires early enough; timerEvent sets it again
    m_timerDeadline = m_head->deadline;
    m_timer.start(int(qMax<qint64>(0, m_head->deadline - m_clock.elapsed())), Qt::PreciseTimer, this);
}

void THotspotIdleList::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_timer.stop();
    m_timerDeadline = -1;
    const qint64 now = m_clock.elapsed();
    // Expired entries are taken off before their owner hears of it, so it may arm or delete itself.
    while (m_head && m_head->deadline <= now) {
        TEntry* entry = m_head;
        disarm(entry);
        m_expired(entry);
    }
    restartTimer();
}
