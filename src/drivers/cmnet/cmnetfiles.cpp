#include "drivers/cmnet/cmnetfiles.h"

#include <QFile>
#include <QHash>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// The fields a line is read for: tag, room, arrival, departure, first name, last name.
constexpr int kFieldsRead = 6;

struct TLineFields {
    std::array<QByteArrayView, kFieldsRead> at;
    int count = 0;
    QByteArrayView field(int index) const { return index < count ? at[index] : QByteArrayView(); }
};

// Splits at each single blank: two blanks in a row give an empty field, a blank at the end gives none.
// Fields past the ones read are not looked at.
TLineFields SplitFields(QByteArrayView line)
{
    TLineFields fields;
    qsizetype from = 0;
    while (fields.count < kFieldsRead && from < line.size()) {
        const qsizetype blank = line.indexOf(' ', from);
        const qsizetype end = blank < 0 ? line.size() : blank;
        fields.at[fields.count++] = line.sliced(from, end - from);
        from = end + 1;
    }
    return fields;
}

// Reads the date fields. A file holds few distinct dates (stays around today), and reading one with
// a format costs microseconds: each distinct text is read once.
class TDateReader {
public:
    // nullopt when the field is there but cannot be read; a null date when the line has no such field.
    std::optional<QDate> Field(const TLineFields& fields, int index)
    {
        if (index >= fields.count)
            return QDate();
        const QDate date = Read(fields.at[index]);
        if (!date.isValid())
            return std::nullopt;
        return date;
    }

private:
    static constexpr qsizetype kRemembered = 4096;

    QDate Read(QByteArrayView text)
    {
        const auto known = m_read.constFind(QByteArray::fromRawData(text.data(), text.size()));
        if (known != m_read.constEnd())
            return *known;
        const QDate date = QDate::fromString(QString::fromLatin1(text), QStringLiteral("d/M/yyyy"));
        if (m_read.size() < kRemembered)
            m_read.insert(text.toByteArray(), date);
        return date;
    }

    QHash<QByteArray, QDate> m_read; // an invalid date for a text that cannot be read
};

QByteArray TextField(const TLineFields& fields, int index, int capacity)
{
    const QByteArrayView text = fields.field(index);
    return text.first(qMin<qsizetype>(text.size(), capacity)).toByteArray();
}

// The line without its CR and without "<" and ">"; storage holds the text when something was dropped.
QByteArrayView Cleaned(QByteArrayView line, QByteArray& storage)
{
    if (line.endsWith('\r'))
        line.chop(1);
    if (!line.contains('<') && !line.contains('>'))
        return line;
    storage.resize(0);
    for (char c : line)
        if (c != '<' && c != '>')
            storage.append(c);
    return storage;
}

// Check-outs end the stays read so far of their room: the records of each room are chained, newest
// first, so a CHOUT visits only its room's records, and each record at most once.
class TStaysByRoom {
public:
    void CheckedIn(const QByteArray& room, qsizetype record)
    {
        auto last = m_lastOfRoom.find(room);
        m_previous.append(last == m_lastOfRoom.end() ? -1 : *last);
        m_lastOfRoom.insert(room, record);
    }
    void CheckedOut(QByteArrayView room, TCMNETArray& guests)
    {
        auto last = m_lastOfRoom.find(QByteArray::fromRawData(room.data(), room.size()));
        if (last == m_lastOfRoom.end())
            return;
        for (qsizetype record = *last; record >= 0; record = m_previous.at(record))
            guests[record].inHouse = false;
        m_lastOfRoom.erase(last);
    }

private:
    QHash<QByteArray, qsizetype> m_lastOfRoom;
    QList<qsizetype> m_previous; // per record: the record of the same room before it, -1 for none
};

// A descriptor closed when it goes out of scope.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : m_fd(fd) {}
    ~TFileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    explicit operator bool() const { return m_fd >= 0; }
    int get() const { return m_fd; }

private:
    int m_fd;
};

QByteArray ErrorText(int error)
{
    return QByteArray::fromStdString(std::generic_category().message(error));
}

qint64 Nanoseconds(const timespec& t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

TCmnetFileStamp StampOf(const struct stat& st)
{
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), Nanoseconds(st.st_mtim),
            Nanoseconds(st.st_ctim)};
}

// File systems keep modification times in steps of up to 2 s (FAT on a share); a file modified within
// the last step may be written again without its time changing.
constexpr qint64 kTimeStepNs = 2'000'000'000;

bool Settled(const TCmnetFileStamp& stamp)
{
    const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    return stamp.modifiedNs < now - kTimeStepNs;
}

// Reads up to limit bytes (expected: the size the file had); false with errno set on a read error.
bool ReadUpTo(int fd, qint64 expected, qint64 limit, QByteArray& out)
{
    out.resize(qsizetype(qMin(expected + 1, limit)));
    qsizetype have = 0;
    while (true) {
        if (have == out.size()) {
            if (have >= limit)
                break;
            out.resize(qsizetype(qMin<qint64>(limit, qint64(out.size()) * 2 + 4096)));
        }
        const ssize_t got = ::read(fd, out.data() + have, size_t(out.size() - have));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        have += got;
    }
    out.resize(have);
    return true;
}

TCmnetGuestFileRead Outcome(TCmnetGuestFileRead::TOutcome outcome, std::optional<TCmnetFileStamp> stamp = {},
                            const QByteArray& error = {})
{
    TCmnetGuestFileRead read;
    read.outcome = outcome;
    read.stamp = stamp;
    read.error = error;
    return read;
}

TCmnetGuestFileRead LookFailed(int error, std::optional<TCmnetFileStamp> stamp = {})
{
    using O = TCmnetGuestFileRead::TOutcome;
    if (error == ENOENT || error == ENOTDIR)
        return Outcome(O::Missing);
    return Outcome(O::Failed, stamp, ErrorText(error));
}

// What the path names, when it is no file that may be read.
std::optional<TCmnetGuestFileRead> Refusal(const struct stat& st, qint64 maxBytes)
{
    using O = TCmnetGuestFileRead::TOutcome;
    if (!S_ISREG(st.st_mode))
        return Outcome(O::NotRegular, StampOf(st));
    if (st.st_size > maxBytes)
        return Outcome(O::TooLarge, StampOf(st));
    return std::nullopt;
}

TCmnetGuestFileRead ReadAndParse(const QByteArray& name, const QDate& today,
                                 const std::optional<TCmnetFileStamp>& known, qint64 maxBytes)
{
    using O = TCmnetGuestFileRead::TOutcome;
    struct stat st {};
    // A look at the path never blocks, whatever it names; only a regular file is opened.
    if (::stat(name.constData(), &st) != 0)
        return LookFailed(errno);
    if (known && *known == StampOf(st))
        return Outcome(O::Unchanged, known);
    if (auto refused = Refusal(st, maxBytes))
        return *refused;
    // O_NONBLOCK: should a FIFO have taken the file's place since the look, opening it returns at once.
    const TFileDescriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return LookFailed(errno, StampOf(st));
    if (::fstat(fd.get(), &st) != 0)
        return LookFailed(errno, StampOf(st));
    if (auto refused = Refusal(st, maxBytes))
        return *refused;
    TCmnetGuestFileRead read = Outcome(O::Read, StampOf(st));
    QByteArray content;
    if (!ReadUpTo(fd.get(), st.st_size, maxBytes + 1, content))
        return LookFailed(errno, read.stamp);
    if (content.size() > maxBytes) // it grew while it was read
        return Outcome(O::TooLarge, read.stamp);
    read.settled = Settled(*read.stamp);
    read.content = ParseCmnetGuestFile(content, today);
    return read;
}

} // namespace

TCmnetGuestFile ParseCmnetGuestFile(const QByteArray& content, const QDate& today)
{
    TCmnetGuestFile out;
    TStaysByRoom stays;
    TDateReader dates;
    QByteArray storage;
    qsizetype lineNumber = 0;
    for (qsizetype from = 0; from < content.size();) {
        const qsizetype newline = content.indexOf('\n', from);
        const qsizetype end = newline < 0 ? content.size() : newline;
        const QByteArrayView raw = QByteArrayView(content).sliced(from, end - from);
        from = end + 1;
        ++lineNumber;
        const TLineFields fields = SplitFields(Cleaned(raw, storage));
        const QByteArrayView tag = fields.field(0);
        if (tag.compare("CHIN", Qt::CaseInsensitive) == 0) {
            const std::optional<QDate> arrival = dates.Field(fields, 2);
            const std::optional<QDate> departure = dates.Field(fields, 3);
            if (!arrival || !departure) {
                if (++out.skippedLines <= TCmnetGuestFile::kProblemsKept)
                    out.problems << "line " + QByteArray::number(lineNumber) + ": date \"" +
                                        (arrival ? fields.field(3) : fields.field(2)).toByteArray() +
                                        "\" cannot be read";
                continue;
            }
            TCmnetGuest guest;
            guest.room = TextField(fields, 1, TCmnetGuest::kRoom);
            guest.arrival = *arrival;
            guest.departure = *departure;
            guest.inHouse =
                arrival->isValid() && departure->isValid() && *arrival <= today && *departure >= today;
            guest.firstName = TextField(fields, 4, TCmnetGuest::kName);
            guest.lastName = TextField(fields, 5, TCmnetGuest::kName);
            stays.CheckedIn(guest.room, out.guests.size());
            out.guests.append(std::move(guest));
        } else if (tag.compare("CHOUT", Qt::CaseInsensitive) == 0) {
            stays.CheckedOut(fields.field(1), out.guests);
        }
    }
    return out;
}

TCmnetGuestFileRead ReadCmnetGuestFile(const QString& path, const QDate& today,
                                       const std::optional<TCmnetFileStamp>& known, qint64 maxBytes)
{
    try {
        return ReadAndParse(QFile::encodeName(path), today, known, maxBytes);
    } catch (const std::exception& e) { // out of memory: the guests read last stay
        return Outcome(TCmnetGuestFileRead::TOutcome::Failed, std::nullopt, e.what());
    }
}

QByteArray CmnetAmountText(TAmount amount)
{
    return amount.Text(',', 6);
}

QByteArray CmnetPaymentLine(const QByteArray& room, TAmount amount, const QDateTime& now)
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

TCmnetPaymentFileError::TCmnetPaymentFileError(const QByteArray& reason)
    : std::runtime_error(("CMNET payment file " + reason).toStdString()), m_reason(reason)
{}

QByteArray TCmnetPaymentFileError::LogLine(const QByteArray& path) const
{
    return "CMNET payment file " + path + ' ' + m_reason;
}

namespace {

bool IsSymbolicLink(const QByteArray& name)
{
    struct stat st {};
    return ::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Does the file end with CR LF (or is it empty)?
bool EndsWithLineEnd(int fd, qint64 size)
{
    if (size == 0)
        return true;
    char tail[2] = {};
    const qint64 from = qMax<qint64>(0, size - 2);
    ssize_t got;
    do
        got = ::pread(fd, tail, size_t(size - from), off_t(from));
    while (got < 0 && errno == EINTR);
    if (got < 0)
        throw TCmnetPaymentFileError("cannot be read: " + ErrorText(errno));
    return got == 2 && tail[0] == '\r' && tail[1] == '\n';
}

void WriteAll(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            throw TCmnetPaymentFileError("cannot be written: " + ErrorText(wrote < 0 ? errno : EIO));
        done += wrote;
    }
}

} // namespace

void AppendCmnetPaymentLine(const QString& path, const QByteArray& line)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW: a link put in the file's place must not carry the charge into another file.
    // O_APPEND: the write lands at the end even if the PMS changed the file meanwhile. O_NONBLOCK: a
    // FIFO at the path must not hold the gateway up. Read and write: the end that is looked at is the
    // end of the file that is written.
    const TFileDescriptor fd(
        ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd) {
        const int error = errno;
        if (error == ELOOP && IsSymbolicLink(name))
            throw TCmnetPaymentFileError("is a symbolic link: refused, nothing written");
        throw TCmnetPaymentFileError("cannot be opened: " + ErrorText(error));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw TCmnetPaymentFileError("cannot be opened: " + ErrorText(errno));
    if (!S_ISREG(st.st_mode))
        throw TCmnetPaymentFileError("is not a regular file: refused, nothing written");
    QByteArray bytes = line + "\r\n";
    if (!EndsWithLineEnd(fd.get(), st.st_size))
        bytes.prepend("\r\n");
    WriteAll(fd.get(), bytes);
}
