#pragma once
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

// The two exchange files of a CMNET PMS, both Windows-1252 text with CR LF line ends, which is the
// code page every text inside the gateway is held in: bytes go in and out unchanged.

// One check-in of the guest file.
struct TCmnetGuest {
    static constexpr int kRoom = 20, kName = 255;
    QByteArray room;
    QByteArray firstName;
    QByteArray lastName;
    QDate arrival;   // null when the line had no such field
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

// "000000,00": at least six integer digits, two decimals, "," as separator.
QByteArray CmnetAmountText(double amount);

// The charge line (without its CR LF): "INTUH room ddmmyyyyThh:nn:ss ddmmyyyyThh:nn:ss 5 amount HSIA 1";
// the end is 5 minutes after the start, on the start's date.
QByteArray CmnetPaymentLine(const QByteArray& room, double amount, const QDateTime& now);

// Can this room go into a charge line as one field? Not empty, no blank, no control character, at
// most the guest file's room width: anything else would shift the fields or start another line.
bool CmnetRoomWritable(const QByteArray& room);

// Appends one line and its CR LF to the payment file (created when missing), after a CR LF of its own
// when the file does not end with one. Only appends: lines the PMS removed in between stay removed.
// Throws std::runtime_error when the file cannot be written.
void AppendCmnetPaymentLine(const QString& path, const QByteArray& line);
