/*
 * Exchanges plain text files with a gateway through one folder: guest lines are written as a whole
 * file, and charge lines are read and removed from another.
 */
#include "sim/cmnetsimulator.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

TCmnetSimulator::TCmnetSimulator(const QString& folder) : m_folder(folder)
{
    QDir().mkpath(folder);
}

QString TCmnetSimulator::guestFile() const
{
    return QDir(m_folder).filePath(QStringLiteral("OUTFRONT.TXT"));
}
QString TCmnetSimulator::paymentFile() const
{
    return QDir(m_folder).filePath(QStringLiteral("INFRONT.TXT"));
}

// Fields are parted by single spaces without quoting, so a space inside a name reads as one more
// field.
QByteArray TCmnetSimulator::CheckIn(const QByteArray& room, const QDate& arrival, const QDate& departure,
                                    const QByteArray& first, const QByteArray& last)
{
    const auto date = [](const QDate& d) { return d.toString(QStringLiteral("dd/MM/yyyy")).toLatin1(); };
    return "CHIN " + room + ' ' + date(arrival) + ' ' + date(departure) + ' ' + first + ' ' + last;
}

void TCmnetSimulator::WriteGuestFile(const QList<QByteArray>& lines) const
{
    // The lines go to a temporary file that takes the real name at commit(), so a reader finds the
    // old file or the complete new one.
    QSaveFile file(guestFile());
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const QByteArray& line : lines)
        file.write(line + "\r\n");
    file.commit();
}

void TCmnetSimulator::WriteSampleGuests(const QDate& today) const
{
    WriteGuestFile({CheckIn("101", today.addDays(-2), today.addDays(3), "JOHN", "SMITH"),
                    CheckIn("102", today.addDays(-1), today.addDays(1), "MARY", "JONES"),
                    CheckIn("102", today.addDays(-1), today.addDays(1), "PETER", "BROWN")});
}

QByteArray TCmnetSimulator::PaymentFileBytes() const
{
    QFile file(paymentFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> TCmnetSimulator::TakePaymentLines() const
{
    QFile file(paymentFile());
    if (!file.open(QIODevice::ReadWrite))
        return {};
    const QByteArray bytes = file.readAll();
    // The last line end parts complete lines from an unfinished one: "A\r\nB\r\nC" gives A and B,
    // and C stays in the file.
    const qsizetype end = bytes.lastIndexOf("\r\n");
    if (end < 0)
        return {};
    QList<QByteArray> lines;
    for (const QByteArray& line : bytes.left(end).split('\n'))
        lines << (line.endsWith('\r') ? line.chopped(1) : line);
    // Booked lines go; a line still being written stays for the next look.
    const QByteArray rest = bytes.mid(end + 2);
    // resize() leaves the position where reading ended, so without the seek the rest would be
    // written behind a gap.
    file.resize(0);
    file.seek(0);
    file.write(rest);
    return lines;
}
