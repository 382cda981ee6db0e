#pragma once
#include "base/amount.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>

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

// The guest cache (TTempDB): entries in the order they were added, never removed one by one.
// Lookups by MAC go through a hash index, so a verify costs the same with 100,000 cached devices as
// with 10. A verify appends only when no entry has the MAC, so each (cut) MAC has one entry.
class TTempDB {
public:
    int size() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    TTempDBEntry& at(int index) { return m_entries[index]; }
    const TTempDBEntry& at(int index) const { return m_entries[index]; }

    // Index of the entry whose MAC equals the given MAC once cut to capacity; -1 when none.
    int indexOf(const QByteArray& mac) const;
    TTempDBEntry* find(const QByteArray& mac);

    // Appends an entry (its MAC already cut) and returns its index.
    int append(const TTempDBEntry& entry);
    void clear();

    // First entry with a verify or payment in progress, optionally only among the entries of one room;
    // -1 when none. These scan: they serve answer evaluation and the time-out, not per-MAC lookups.
    int firstVerifyPending(const QByteArray* room = nullptr) const;
    int firstPaymentPending() const;

private:
    QList<TTempDBEntry> m_entries;
    QHash<QByteArray, int> m_byMac;
};
