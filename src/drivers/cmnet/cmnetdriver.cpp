#include "drivers/cmnet/cmnetdriver.h"

#include "base/clock.h"
#include "base/timing.h"
#include "engine/driverkit.h"
#include "engine/guestcache.h"
#include "engine/pmsengine.h"

#include <QFile>

namespace {
QByteArray Normalized(const QByteArray& text) { return text.trimmed().toUpper(); }
} // namespace

TCmnetDriver::TCmnetDriver(TPmsEngine& engine) : TPmsDriver(engine)
{
    QObject::connect(&m_rereadTimer, &QTimer::timeout, &m_rereadTimer, [this] { ReadGuestFile(); });
}

void TCmnetDriver::Configured(bool first)
{
    // Later configurations only change the paths; the next tick reads the file named then.
    if (!first)
        return;
    m_rereadTimer.start(timings().cmnetRereadMs);
    ReadGuestFile();
}

void TCmnetDriver::ReadGuestFile()
{
    const QString path = QString::fromLocal8Bit(engine().cmnet().FCmnetGuestFile);
    QFile file(path);
    if (path.isEmpty() || !file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        engine().Log("CMNET guest file " + path.toLocal8Bit() + " cannot be read: " + file.errorString().toLocal8Bit());
        return;
    }
    const TCmnetGuestFile read = ParseCmnetGuestFile(file.readAll(), TClock::now().date());
    for (const QByteArray& problem : read.problems)
        engine().Log("CMNET guest file " + path.toLocal8Bit() + ", " + problem + ": line skipped");
    if (const qsizetype more = read.skippedLines - read.problems.size(); more > 0)
        engine().Log("CMNET guest file " + path.toLocal8Bit() + ", " + QByteArray::number(more) +
                     " more lines whose date cannot be read: skipped");
    m_guests = read.guests;
}

bool TCmnetDriver::Matches(const TTempDBEntry& entry, const TCmnetGuest& guest) const
{
    if (!guest.inHouse || Normalized(entry.FirstName) != Normalized(guest.firstName) ||
        Normalized(entry.LastName) != Normalized(guest.lastName))
        return false;
    const QByteArray room = Normalized(guest.room);
    return Normalized(entry.Room) == room || Normalized(entry.ResNo) == room;
}

void TCmnetDriver::Verify(TTempDBEntry& entry)
{
    TClaritySearchResult result;
    for (const TCmnetGuest& guest : std::as_const(m_guests)) {
        if (!Matches(entry, guest))
            continue;
        result.Number = cutField(guest.room.trimmed(), TClaritySearchResult::kNumber);
        TGuestData found;
        found.FirstName = cutField(Normalized(guest.firstName), TGuestData::kName);
        found.Surname = cutField(Normalized(guest.lastName), TGuestData::kName);
        result.Guests.append(found);
    }
    if (!result.Guests.isEmpty()) {
        engine().FinishPendingVerify(true, ResultText::Found, result);
        return;
    }
    result.Number = entry.Room.isEmpty() ? entry.ResNo : entry.Room;
    TGuestData typed;
    typed.FirstName = cutField(Normalized(entry.FirstName), TGuestData::kName);
    typed.Surname = cutField(Normalized(entry.LastName), TGuestData::kName);
    result.Guests.append(typed);
    engine().FinishPendingVerify(false, ResultText::NotFound, result);
}

void TCmnetDriver::Post(TTempDBEntry& entry, const QByteArray&, double amount)
{
    const QByteArray room = (entry.Room.isEmpty() ? entry.ResNo : entry.Room).trimmed();
    if (!CmnetRoomWritable(room)) {
        engine().Log("CMNET payment refused: the room \"" + room.toPercentEncoding(" ") +
                     "\" cannot be written as one field of a charge line");
        engine().FinishPendingPayment(false, ResultText::GuestNotVerified);
        return;
    }
    const QString path = QString::fromLocal8Bit(engine().cmnet().FCmnetPaymentFile);
    AppendCmnetPaymentLine(path, CmnetPaymentLine(room, amount, TClock::now()));
    engine().FinishPendingPayment(true, ResultText::Success);
}
