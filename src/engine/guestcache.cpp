#include "engine/guestcache.h"

int TTempDB::indexOf(const QByteArray& mac) const
{
    return m_byMac.value(cutField(mac, TTempDBEntry::kMac), -1);
}

TTempDBEntry* TTempDB::find(const QByteArray& mac)
{
    const int i = indexOf(mac);
    return i < 0 ? nullptr : &m_entries[i];
}

int TTempDB::append(const TTempDBEntry& entry)
{
    m_entries.append(entry);
    m_entries.last().MAC = cutField(entry.MAC, TTempDBEntry::kMac);
    const int index = int(m_entries.size()) - 1;
    // Verify appends only on a miss; should a duplicate ever be added, the first entry keeps the key.
    if (!m_byMac.contains(m_entries.last().MAC))
        m_byMac.insert(m_entries.last().MAC, index);
    return index;
}

void TTempDB::clear()
{
    m_entries.clear();
    m_byMac.clear();
}

int TTempDB::firstVerifyPending(const QByteArray* room) const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].VerifyPending && (!room || m_entries[i].Room == *room))
            return i;
    return -1;
}

int TTempDB::firstPaymentPending() const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].PaymentPending)
            return i;
    return -1;
}
