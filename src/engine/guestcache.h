#pragma once
#include "base/amount.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <memory>
#include <vector>

// One hotspot client (keyed by its MAC): what the guest typed at verify time, the pending marks and
// the PMS references the payment needs. Texts have fixed capacities and are cut when stored.
struct TTempDBEntry {
    static constexpr int kMac = 20, kRoom = 10, kResNo = 20, kName = 50, kMatchedName = 16, kProfileId = 20,
                         kChkNumber = 10, kOperaItem = 10, kOperaId = 20;
    QByteArray MAC;
    qint32 PmsGuestId = 0;
    QByteArray Room;
    QByteArray ResNo;
    QByteArray FirstName;
    QByteArray LastName;
    bool HasFirstName = false;
    bool HasLastName = false;
    bool HasResNo = false;
    bool VerifyPending = false;
    bool PaymentPending = false;
    bool VerifiedFound = false; // the device's last verify found the guest: only then may it pay
    TAmount Amount;
    QByteArray MatchedName;
    qint32 MatchedSlot = 0;
    QDate BirthDate; // invalid when the hotspot sent none
    QByteArray ProfileId;
    QByteArray ChkNumber;
    QByteArray OperaItem;
    QByteArray OperaReservationId;
    QByteArray OperaProfileId;
    QByteArray OperaHotelId;
};

// Cuts a text to a field's capacity, as every store into a fixed-capacity field does.
inline QByteArray cutField(const QByteArray& value, int capacity)
{
    return value.size() > capacity ? value.left(capacity) : value;
}

// How long and how many devices the cache remembers ([Cache] of pmsini.ini).
struct TCacheLimits {
    static constexpr int kDefaultKeepDays = 30;
    static constexpr int kDefaultMaxEntries = 200000;
    int keepDays = kDefaultKeepDays;     // an entry not used for this many days is dropped
    int maxEntries = kDefaultMaxEntries; // beyond this many, the least recently used entry goes first
};

// The guest cache (TTempDB). Lookups by MAC go through a hash index, so a verify costs the same with
// 1,000,000 cached devices as with 10; a verify adds an entry only when no entry has the MAC, so each
// (cut) MAC has one entry. Entries live in fixed blocks that never move, so growing the cache copies
// nothing and an entry's index and address stay its own until it is dropped (a later entry may then
// get the index). Entries are kept in the order of their last use; the least recently used ones are
// dropped once they pass the keep time or the count, never one whose request is pending.
class TTempDB {
public:
    TTempDB();
    ~TTempDB();
    TTempDB(const TTempDB&) = delete;
    TTempDB& operator=(const TTempDB&) = delete;

    int size() const { return m_live; }
    bool isEmpty() const { return m_live == 0; }
    TTempDBEntry& at(int index) { return slot(index).entry; }
    const TTempDBEntry& at(int index) const { return slot(index).entry; }
    // Does the index name an entry the cache holds?
    bool holds(int index) const;
    // Was the entry at index a added before the one at index b?
    bool addedBefore(int a, int b) const { return slot(a).added < slot(b).added; }

    // Index of the entry whose MAC equals the given MAC once cut to capacity; -1 when none.
    int indexOf(const QByteArray& mac) const;
    TTempDBEntry* find(const QByteArray& mac);
    // The same, but an entry past its keep time counts as gone (and is dropped) unless it is pending.
    int indexOfCurrent(const QByteArray& mac);

    // Appends an entry (its MAC already cut) as the most recently used one and returns its index.
    int append(const TTempDBEntry& entry);
    // The entry is used now: it becomes the last to be dropped.
    void touch(int index);
    void clear();

    void setLimits(const TCacheLimits& limits);
    const TCacheLimits& limits() const { return m_limits; }
    // Keys the index has room for without growing: none until the first device is added.
    qsizetype indexCapacity() const { return m_byMac.capacity(); }
    // Drops entries past the keep time or beyond the count (with room left for `room` more), oldest use
    // first, looking at `budget` entries at most. A pending entry met on the way counts as used now.
    // Returns whether more entries are due to go that another call could drop.
    bool dropStale(int budget, int room = 0);

private:
    struct TSlot {
        TTempDBEntry entry;
        qint64 usedMs = 0;
        quint64 added = 0; // order of addition; 0 for a free slot
        int older = -1;    // neighbours in the order of use; a free slot's next free one in `newer`
        int newer = -1;
    };
    static constexpr int kBlockBits = 10;
    static constexpr int kBlockSlots = 1 << kBlockBits;

    TSlot& slot(int index) { return m_blocks[size_t(index >> kBlockBits)][index & (kBlockSlots - 1)]; }
    const TSlot& slot(int index) const
    {
        return m_blocks[size_t(index >> kBlockBits)][index & (kBlockSlots - 1)];
    }
    int takeFreeSlot();
    void linkNewest(int index);
    void unlink(int index);
    void drop(int index);
    bool pastKeepTime(int index, qint64 nowMs) const;
    bool dueToGo(qint64 nowMs, int room) const;
    void reserveIndex();

    std::vector<std::unique_ptr<TSlot[]>> m_blocks;
    int m_slotsUsed = 0; // slots handed out so far, free ones included
    int m_firstFree = -1;
    int m_oldest = -1;
    int m_newest = -1;
    int m_live = 0;
    quint64 m_nextAdded = 1;
    QHash<QByteArray, int> m_byMac;
    TCacheLimits m_limits;
};
