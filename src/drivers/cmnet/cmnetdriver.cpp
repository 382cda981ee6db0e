/*
 * Answers verifies from a guest list held in memory and appends charges to the payment file. The
 * first configuration and a timer start reads of the guest file on a worker thread, which gets
 * copies of the path, the date and the last stamp and touches no member of the driver. The watcher
 * passes each result to ReadEnded inside an engine driver step. There the new guests replace the
 * old ones, and a verify that had to wait is answered.
 */
#include "drivers/cmnet/cmnetdriver.h"

#include "base/clock.h"
#include "base/timing.h"
#include "engine/driverkit.h"
#include "engine/guestcache.h"
#include "engine/pmsengine.h"

#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace {

// Makes comparisons ignore outer blanks and the case of ASCII letters: " Smith" equals "SMITH".
// Other bytes stay as they are, so accented letters must agree in case.
QByteArray Normalized(const QByteArray& text)
{
    return text.trimmed().toUpper();
}

QByteArray RefusalLine(const QByteArray& path, const TCmnetGuestFileRead& read)
{
    using O = TCmnetGuestFileRead::TOutcome;
    const QByteArray file = "CMNET guest file " + path;
    const QByteArray kept = ": refused, the guests read last are kept";
    switch (read.outcome) {
    case O::NotRegular: return file + " is not a regular file" + kept;
    case O::TooLarge:
        return file + " is larger than " + QByteArray::number(kCmnetGuestFileMaxBytes) + " bytes (" +
               QByteArray::number(read.stamp ? read.stamp->size : 0) + " bytes)" + kept;
    default: return file + " cannot be read: " + read.error;
    }
}

} // namespace

TCmnetDriver::TCmnetDriver(TPmsEngine& engine) : TConfiguredDriver(engine)
{
    QObject::connect(&m_rereadTimer, &QTimer::timeout, &m_rereadTimer, [this] { ReadGuestFile(); });
    // The watcher is its own context object, so the connection ends with it. Inside the
    // constructor a plain engine() would name the parameter, hence this->.
    QObject::connect(&m_read, &QFutureWatcher<TCmnetGuestFileRead>::finished, &m_read,
                     [this] { this->engine().RunDriverStep([this] { ReadEnded(m_read.result()); }); });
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
    // However many reads are asked for during one read, the flag leads to just one more.
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    const QByteArray path = settings().guestFile;
    // With no path m_reading stays false, so a verify is answered from the guests held instead of
    // waiting.
    if (path.isEmpty())
        return;
    // The stamp and the last refusal belong to one path. Without them the new file is read in any
    // case and its first refusal is logged; the old guests stay until a read succeeds.
    if (path != m_lookedAtPath) {
        m_lookedAtPath = path;
        m_lookedAt.reset();
        m_lastRefusal.clear();
    }
    m_reading = true;
    m_read.setFuture(
        QtConcurrent::run([file = QString::fromLocal8Bit(path), today = TClock::now().date(),
                           known = m_lookedAt] { return ReadCmnetGuestFile(file, today, known); }));
}

void TCmnetDriver::ReadEnded(TCmnetGuestFileRead read)
{
    // Cleared before the follow-up read below, which would otherwise only set m_readAgain again.
    // The first read counts as ended whatever its outcome, so a missing file does not keep
    // verifies waiting.
    m_reading = false;
    m_firstReadEnded = true;
    using O = TCmnetGuestFileRead::TOutcome;
    switch (read.outcome) {
    case O::Unchanged: engine().ReportPmsReachable(true); break;
    case O::Missing: m_lookedAt.reset(); break;
    case O::Read:
        engine().ReportPmsReachable(true);
        // A file modified moments ago may change again under the same time, so its stamp is
        // dropped and the next tick reads it again.
        m_lookedAt = read.settled ? read.stamp : std::nullopt;
        m_lastRefusal.clear();
        for (const QByteArray& problem : std::as_const(read.content.problems))
            engine().Log("CMNET guest file " + m_lookedAtPath + ", " + problem + ": line skipped");
        // Only the first problems come with a text; the rest are just counted. With 12 lines
        // skipped and 10 texts kept, this logs 2 more.
        if (const qsizetype more = read.content.skippedLines - read.content.problems.size(); more > 0)
            engine().Log("CMNET guest file " + m_lookedAtPath + ", " + QByteArray::number(more) +
                         " more lines whose date cannot be read: skipped");
        m_guests = std::move(read.content.guests);
        engine().DetailLog("CMNET guest file " + m_lookedAtPath +
                           " read: " + QByteArray::number(m_guests.size()) + " guests");
        break;
    default:
        engine().ReportPmsReachable(false);
        Refused(read);
        break;
    }
    if (m_readAgain) {
        m_readAgain = false;
        ReadGuestFile();
    }
    // The flag is cleared in any case, but the engine may have moved on to another driver or
    // request, so both are checked before answering.
    if (std::exchange(m_verifyWaiting, false) && engine().activeDriver() == this &&
        engine().pendingKind() == TPendingKind::Verify) {
        if (const TTempDBEntry* entry = engine().PendingEntry())
            Answer(*entry);
    }
}

// Logged once for each version of the file (or each reason, when the file cannot be looked at).
void TCmnetDriver::Refused(const TCmnetGuestFileRead& read)
{
    m_lookedAt = read.stamp;
    const QByteArray line = RefusalLine(m_lookedAtPath, read);
    // The same version of a refused file comes back as Unchanged, so a refusal with a stamp is a
    // new one. Without a stamp only the text can tell a repeat.
    if (read.stamp || line != m_lastRefusal)
        engine().Log(line);
    m_lastRefusal = line;
}

bool TCmnetDriver::Matches(const TTempDBEntry& entry, const TCmnetGuest& guest) const
{
    if (!guest.inHouse || Normalized(entry.FirstName) != Normalized(guest.firstName) ||
        Normalized(entry.LastName) != Normalized(guest.lastName))
        return false;
    const QByteArray room = Normalized(guest.room);
    // The room may stand in either field: a guest in room 12 is found by Room "12" or by ResNo
    // "12".
    return Normalized(entry.Room) == room || Normalized(entry.ResNo) == room;
}

void TCmnetDriver::Verify(TTempDBEntry& entry)
{
    // Until the first read has ended the guests are not those of the file the operator named.
    if (m_reading && !m_firstReadEnded) {
        // The verify stays pending in the engine; ReadEnded answers it, or TimedOut drops it.
        m_verifyWaiting = true;
        return;
    }
    Answer(entry);
}

void TCmnetDriver::Answer(const TTempDBEntry& entry)
{
    TGuestSearchResult result;
    // Every matching stay adds a guest; Number keeps the room of the last match.
    for (const TCmnetGuest& guest : std::as_const(m_guests)) {
        if (!Matches(entry, guest))
            continue;
        result.Number = cutField(guest.room.trimmed(), TGuestSearchResult::kNumber);
        TGuestData found;
        found.FirstName = cutField(Normalized(guest.firstName), TGuestData::kName);
        found.Surname = cutField(Normalized(guest.lastName), TGuestData::kName);
        result.Guests.append(found);
    }
    if (!result.Guests.isEmpty()) {
        engine().FinishPendingVerify(true, ResultText::Found, result);
        return;
    }
    // Nothing matched: the result carries what was asked for, with ResNo in place of an empty
    // room.
    result.Number = entry.Room.isEmpty() ? entry.ResNo : entry.Room;
    TGuestData typed;
    typed.FirstName = cutField(Normalized(entry.FirstName), TGuestData::kName);
    typed.Surname = cutField(Normalized(entry.LastName), TGuestData::kName);
    result.Guests.append(typed);
    engine().FinishPendingVerify(false, ResultText::NotFound, result);
}

void TCmnetDriver::Post(TTempDBEntry& entry, const QByteArray&, TAmount amount)
{
    // Trimmed before the check, which refuses blanks: "12 " is charged as "12", while "1 2" would
    // split into two fields and is refused.
    const QByteArray room = (entry.Room.isEmpty() ? entry.ResNo : entry.Room).trimmed();
    if (!CmnetRoomWritable(room)) {
        // Percent-encoding keeps control bytes out of the log line; blanks stay readable.
        engine().Log("CMNET payment refused: the room \"" + room.toPercentEncoding(" ") +
                     "\" cannot be written as one field of a charge line");
        engine().FinishPendingPayment(false, ResultText::GuestNotVerified);
        return;
    }
    const QByteArray path = settings().paymentFile;
    try {
        AppendCmnetPaymentLine(QString::fromLocal8Bit(path), CmnetPaymentLine(room, amount, TClock::now()));
    } catch (const TCmnetPaymentFileError& e) {
        engine().Log(e.LogLine(path)); // the hotspot's answer carries the reason, not the server's path
        throw;
    }
    // Reached only when the whole line was written, since a failed append leaves through the
    // rethrow.
    engine().FinishPendingPayment(true, ResultText::Success);
}
