#pragma once
#include "base/amount.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

// The two exchange files of a CMNET PMS, both Windows-1252 text with CR LF line ends, which is the
// code page every text inside the gateway is held in: bytes go in and out unchanged.

// One check-in of the guest file.
struct TCmnetGuest {
    static constexpr int kRoom = 20, kName = 255;
    QByteArray room;
    QByteArray firstName;
    QByteArray lastName;
    QDate arrival; // null when the line had no such field
    QDate departure;
    bool inHouse = false;
};
using TCMNETArray = QList<TCmnetGuest>;

struct TCmnetGuestFile {
    // Lines reported one by one; the log must not take a line for each of a broken file's many.
    static constexpr qsizetype kProblemsKept = 20;
    TCMNETArray guests;
    QList<QByteArray> problems; // one text per line that was skipped, the first kProblemsKept
    qsizetype skippedLines = 0; // all of them
};

// Reads the guest file's lines: "CHIN room arrival departure first last" (dates dd/mm/yyyy) adds a
// guest, in house when today lies between arrival and departure; "CHOUT room" ends every stay of the
// room read so far. "<" and ">" are dropped first, fields are split at each single blank. A line
// whose date cannot be read is skipped and reported; reading goes on.
TCmnetGuestFile ParseCmnetGuestFile(const QByteArray& content, const QDate& today);

// Largest guest file read. A hotel's list of stays is far smaller; a larger file is refused (the guests
// read last are kept), so neither a runaway file nor a device behind the path can exhaust the memory.
constexpr qint64 kCmnetGuestFileMaxBytes = 16 << 20;

// What identifies one version of a file: a write changes its size, modification or change time, a
// replacement its inode.
struct TCmnetFileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    bool operator==(const TCmnetFileStamp&) const = default;
};

struct TCmnetGuestFileRead {
    enum class TOutcome { Unchanged, Missing, Read, NotRegular, TooLarge, Failed };
    TOutcome outcome = TOutcome::Missing;
    std::optional<TCmnetFileStamp> stamp; // the file as found; none when it could not be looked at
    // Read: its modification time lies far enough back that a later write within the file system's
    // time granularity cannot leave the stamp as it is. An unsettled file is read again at the next look.
    bool settled = true;
    TCmnetGuestFile content; // Read
    QByteArray error;        // Failed: why
};

// Reads and parses the guest file unless its stamp is still `known`. Only a regular file of at most
// maxBytes is opened and read (without blocking: a FIFO or a device behind the path is refused after a
// look at it). Runs on any thread.
TCmnetGuestFileRead ReadCmnetGuestFile(const QString& path, const QDate& today,
                                       const std::optional<TCmnetFileStamp>& known,
                                       qint64 maxBytes = kCmnetGuestFileMaxBytes);

// "000000,00": at least six integer digits, two decimals, "," as separator.
QByteArray CmnetAmountText(TAmount amount);

// The charge line (without its CR LF): "INTUH room ddmmyyyyThh:nn:ss ddmmyyyyThh:nn:ss 5 amount HSIA 1";
// the end is 5 minutes after the start, on the start's date.
QByteArray CmnetPaymentLine(const QByteArray& room, TAmount amount, const QDateTime& now);

// Can this room go into a charge line as one field? Not empty, no blank, no control character, at
// most the guest file's room width: anything else would shift the fields or start another line.
bool CmnetRoomWritable(const QByteArray& room);

// A payment file that cannot be written. what() names no path, as it may reach the hotspot; the log
// line names it.
class TCmnetPaymentFileError : public std::runtime_error {
public:
    explicit TCmnetPaymentFileError(const QByteArray& reason); // "cannot be opened: ..."
    QByteArray LogLine(const QByteArray& path) const; // "CMNET payment file PATH cannot be opened: ..."

private:
    QByteArray m_reason;
};

// Appends one line and its CR LF to the payment file (created when missing), after a CR LF of its own
// when the file does not end with one. Only appends: lines the PMS removed in between stay removed.
// Only a regular file is written: a symbolic link (which could point anywhere) or anything else at the
// path is refused. Throws TCmnetPaymentFileError when the file cannot be written.
void AppendCmnetPaymentLine(const QString& path, const QByteArray& line);
