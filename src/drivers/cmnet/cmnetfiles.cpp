#include "drivers/cmnet/cmnetfiles.h"

#include "base/textroutines.h"
#include "engine/guestcache.h"

#include <QFile>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace {

QByteArray Field(const QList<QByteArray>& fields, int index) { return index < fields.size() ? fields.at(index) : QByteArray(); }

// A date field: nullopt when it is there but cannot be read; a null date when the line has no such field.
std::optional<QDate> DateField(const QList<QByteArray>& fields, int index)
{
    if (index >= fields.size())
        return QDate();
    const QDate date = QDate::fromString(QString::fromLatin1(fields.at(index)), QStringLiteral("d/M/yyyy"));
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QByteArray Cleaned(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    line.replace('<', QByteArray()).replace('>', QByteArray());
    return line;
}

} // namespace

TCmnetGuestFile ParseCmnetGuestFile(const QByteArray& content, const QDate& today)
{
    TCmnetGuestFile out;
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QList<QByteArray> fields = SplitText(" ", Cleaned(lines.at(n)), 0);
        const QByteArray tag = Field(fields, 0).toUpper();
        if (tag == "CHIN") {
            const std::optional<QDate> arrival = DateField(fields, 2);
            const std::optional<QDate> departure = DateField(fields, 3);
            if (!arrival || !departure) {
                out.problems << "line " + QByteArray::number(n + 1) + ": date \"" +
                                    (arrival ? Field(fields, 3) : Field(fields, 2)) + "\" cannot be read";
                continue;
            }
            TCmnetGuest guest;
            guest.room = cutField(Field(fields, 1), TCmnetGuest::kRoom);
            guest.arrival = *arrival;
            guest.departure = *departure;
            guest.inHouse = arrival->isValid() && departure->isValid() && *arrival <= today && *departure >= today;
            guest.firstName = cutField(Field(fields, 4), TCmnetGuest::kName);
            guest.lastName = cutField(Field(fields, 5), TCmnetGuest::kName);
            out.guests.append(guest);
        } else if (tag == "CHOUT") {
            const QByteArray room = Field(fields, 1);
            for (TCmnetGuest& guest : out.guests)
                if (guest.room == room)
                    guest.inHouse = false;
        }
    }
    return out;
}

QByteArray CmnetAmountText(double amount)
{
    const double rounded = std::round(std::fabs(amount) * 100.0) / 100.0;
    QByteArray text = QByteArray::number(rounded, 'f', 2).rightJustified(9, '0');
    text.replace('.', ',');
    return (amount < 0 && rounded != 0 ? "-" : "") + text;
}

QByteArray CmnetPaymentLine(const QByteArray& room, double amount, const QDateTime& now)
{
    const QByteArray date = now.date().toString(QStringLiteral("ddMMyyyy")).toLatin1();
    const QByteArray start = now.time().toString(QStringLiteral("HH:mm:ss")).toLatin1();
    const QByteArray end = now.time().addSecs(5 * 60).toString(QStringLiteral("HH:mm:ss")).toLatin1();
    return "INTUH " + room.trimmed() + ' ' + date + 'T' + start + ' ' + date + 'T' + end + " 5 " +
           CmnetAmountText(amount) + " HSIA 1";
}

bool CmnetRoomWritable(const QByteArray& room)
{
    if (room.isEmpty() || room.size() > TCmnetGuest::kRoom)
        return false;
    for (char c : room) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7f)
            return false;
    }
    return true;
}

void AppendCmnetPaymentLine(const QString& path, const QByteArray& line)
{
    QByteArray bytes = line + "\r\n";
    QFile existing(path);
    if (existing.exists() && existing.size() > 0) {
        if (!existing.open(QIODevice::ReadOnly))
            throw std::runtime_error("CMNET payment file " + path.toStdString() + " cannot be read: " +
                                     existing.errorString().toStdString());
        const qint64 size = existing.size();
        existing.seek(qMax<qint64>(0, size - 2));
        if (!existing.read(2).endsWith("\r\n"))
            bytes.prepend("\r\n");
        existing.close();
    }
    QFile file(path);
    // Append mode (O_APPEND): the write lands at the end even if the PMS changed the file meanwhile.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw std::runtime_error("CMNET payment file " + path.toStdString() + " cannot be opened: " +
                                 file.errorString().toStdString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error("CMNET payment file " + path.toStdString() + " cannot be written: " +
                                 file.errorString().toStdString());
}
