#include "engine/guestcache.h"

#include "base/clock.h"

#include <algorithm>

namespace {

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
// Room in the index beyond the count, for the pending entries that may go past it.
constexpr int kIndexSlack = 64;

qint64 NowMs()
{
    return TClock::now().toMSecsSinceEpoch();
}

bool IsPending(const TTempDBEntry& e)
{
    return e.VerifyPending || e.PaymentPending;
}

} // namespace

// The index is sized by the first device, not here: a gateway that has cached nobody yet keeps its
// memory.
TTempDB::TTempDB() = default;

TTempDB::~TTempDB() = default;

bool TTempDB::holds(int index) const
{
    return index >= 0 && index < m_slotsUsed && slot(index).added != 0;
}

int TTempDB::indexOf(const QByteArray& mac) const
{
    return m_byMac.value(cutField(mac, TTempDBEntry::kMac), -1);
}

TTempDBEntry* TTempDB::find(const QByteArray& mac)
{
    const int i = indexOf(mac);
    return i < 0 ? nullptr : &at(i);
}

int TTempDB::indexOfCurrent(const QByteArray& mac)
{
    const int i = indexOf(mac);
    if (i < 0 || !pastKeepTime(i, NowMs()) || IsPending(at(i)))
        return i;
    drop(i);
    return -1;
}

int TTempDB::append(const TTempDBEntry& entry)
{
    if (m_byMac.capacity() == 0)
        reserveIndex();
    const int index = takeFreeSlot();
    TSlot& s = slot(index);
    s.entry = entry;
    s.entry.MAC = cutField(entry.MAC, TTempDBEntry::kMac);
    s.added = m_nextAdded++;
    s.usedMs = NowMs();
    linkNewest(index);
    ++m_live;
    // Verify appends only on a miss; should a duplicate ever be added, the first entry keeps the key.
    if (!m_byMac.contains(s.entry.MAC))
        m_byMac.insert(s.entry.MAC, index);
    return index;
}

void TTempDB::touch(int index)
{
    slot(index).usedMs = NowMs();
    if (index == m_newest)
        return;
    unlink(index);
    linkNewest(index);
}

void TTempDB::clear()
{
    m_blocks.clear();
    m_byMac.clear();
    m_slotsUsed = 0;
    m_firstFree = m_oldest = m_newest = -1;
    m_live = 0;
}

void TTempDB::setLimits(const TCacheLimits& limits)
{
    m_limits = limits;
    if (m_byMac.capacity() > 0) // an index in use grows with the count; an unused one waits for a device
        reserveIndex();
}

bool TTempDB::dropStale(int budget, int room)
{
    const qint64 now = NowMs();
    bool dropped = false;
    for (int looked = 0; looked < budget && dueToGo(now, room); ++looked) {
        if (IsPending(at(m_oldest))) {
            touch(m_oldest);
        } else {
            drop(m_oldest);
            dropped = true;
        }
    }
    // When only pending entries were met, going on at once would meet them again.
    return dropped && dueToGo(now, room);
}

// A slot of the free list, else the next one of the last block, else the first of a new block.
int TTempDB::takeFreeSlot()
{
    if (m_firstFree >= 0) {
        const int index = m_firstFree;
        m_firstFree = slot(index).newer;
        return index;
    }
    if (m_slotsUsed == int(m_blocks.size()) * kBlockSlots)
        m_blocks.push_back(std::make_unique<TSlot[]>(kBlockSlots));
    return m_slotsUsed++;
}

void TTempDB::linkNewest(int index)
{
    TSlot& s = slot(index);
    s.older = m_newest;
    s.newer = -1;
    if (m_newest >= 0)
        slot(m_newest).newer = index;
    else
        m_oldest = index;
    m_newest = index;
}

void TTempDB::unlink(int index)
{
    TSlot& s = slot(index);
    if (s.older >= 0)
        slot(s.older).newer = s.newer;
    else
        m_oldest = s.newer;
    if (s.newer >= 0)
        slot(s.newer).older = s.older;
    else
        m_newest = s.older;
}

void TTempDB::drop(int index)
{
    TSlot& s = slot(index);
    if (const auto it = m_byMac.constFind(s.entry.MAC); it != m_byMac.cend() && it.value() == index)
        m_byMac.erase(it);
    unlink(index);
    s.entry = TTempDBEntry();
    s.added = 0;
    s.newer = m_firstFree;
    m_firstFree = index;
    --m_live;
}

bool TTempDB::pastKeepTime(int index, qint64 nowMs) const
{
    return nowMs - slot(index).usedMs >= qint64(std::max(m_limits.keepDays, 1)) * kDayMs;
}

bool TTempDB::dueToGo(qint64 nowMs, int room) const
{
    return m_oldest >= 0 &&
           (m_live + room > std::max(m_limits.maxEntries, 1) || pastKeepTime(m_oldest, nowMs));
}

// The index is sized for the whole count at once: growing it while verifies come would rehash every key.
void TTempDB::reserveIndex()
{
    m_byMac.reserve(std::max(m_limits.maxEntries, 1) + kIndexSlack);
}
