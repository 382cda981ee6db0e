#include "app/core/homelock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The name of the running program file, as QLockFile writes it.
QByteArray ProgramName()
{
    char target[4096];
    const ssize_t n = ::readlink("/proc/self/exe", target, sizeof target);
    if (n <= 0)
        return {};
    QByteArray path(target, n);
    if (path.endsWith(" (deleted)"))
        path.chop(10);
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray LockFileContents()
{
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' + ProgramName() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
           QSysInfo::bootUniqueId() + '\n';
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Is the file open as fd still the one at path (not removed or replaced since it was opened)?
bool StillAt(int fd, const QString& path)
{
    struct stat opened {};
    struct stat now {};
    return ::fstat(fd, &opened) == 0 && ::stat(QFile::encodeName(path).constData(), &now) == 0 &&
           opened.st_dev == now.st_dev && opened.st_ino == now.st_ino;
}

} // namespace

THomeLock::THomeLock(const QString& home) : m_home(home), m_path(QDir(home).filePath(LockFileName())) {}

THomeLock::~THomeLock()
{
    if (m_fd < 0)
        return;
    QFile::remove(m_path);
    ::close(m_fd); // and with it the flock
}

// A new lock file, held from before its contents are written.
bool THomeLock::createHeld()
{
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // Another gateway starting at this moment may have found the new, still empty file unheld and removed
    // it as stale: then this file is nobody's lock, and the one now at the path is looked at again.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!held || !StillAt(fd, m_path)) {
        ::close(fd);
        errno = EEXIST;
        return false;
    }
    if (!WriteAll(fd, LockFileContents())) {
        ::unlink(QFile::encodeName(m_path).constData());
        ::close(fd);
        errno = EIO;
        return false;
    }
    m_fd = fd;
    return true;
}

// An existing lock file is held by a live gateway as long as its flock is; one that nobody holds is
// removed (under its flock, so two gateways starting at once do not both take it over).
THomeLock::TExisting THomeLock::checkExisting(qint64& pid, QString& host) const
{
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? TExisting::Gone : TExisting::Unreadable;
    TExisting result = TExisting::Gone;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (StillAt(fd, m_path))
            ::unlink(QFile::encodeName(m_path).constData());
    } else if (errno == EWOULDBLOCK && StillAt(fd, m_path)) {
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = file.read(4096).split('\n');
            pid = lines.value(0).toLongLong();
            host = QString::fromUtf8(lines.value(2));
        }
        result = TExisting::Held;
    } else if (errno != EWOULDBLOCK) {
        result = TExisting::Unreadable;
    }
    ::close(fd);
    return result;
}

THomeLock::TResult THomeLock::tryLock(QString& why)
{
    if (!QDir().mkpath(m_home)) {
        why = QStringLiteral("Cannot create the home folder %1; a second gateway on it would not be refused")
                  .arg(m_home);
        return TResult::Unavailable;
    }
    // A lock file that goes stale or away while it is looked at is looked at again, a few times at most.
    for (int attempt = 0; attempt < 5 && m_fd < 0; ++attempt) {
        if (createHeld())
            return TResult::Locked;
        if (errno != EEXIST)
            break;
        qint64 pid = 0;
        QString host;
        const TExisting existing = checkExisting(pid, host);
        if (existing == TExisting::Held) {
            why =
                QStringLiteral("Another gateway (process %1 on %2) already uses the home folder %3; stop it, "
                               "or start this one with another --home")
                    .arg(pid)
                    .arg(host, m_home);
            return TResult::HeldElsewhere;
        }
        if (existing == TExisting::Unreadable)
            break;
    }
    why = QStringLiteral("Cannot take the lock %1 in the home folder %2; a second gateway on it would not be "
                         "refused")
              .arg(LockFileName(), m_home);
    return TResult::Unavailable;
}
