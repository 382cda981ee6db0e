#include "app/core/homelock.h"

#include <QDir>

THomeLock::THomeLock(const QString& home) : m_home(home), m_lock(QDir(home).filePath(LockFileName()))
{
    m_lock.setStaleLockTime(0); // only a dead holder makes the lock stale, never its age
}

THomeLock::TResult THomeLock::tryLock(QString& why)
{
    if (!QDir().mkpath(m_home)) {
        why = QStringLiteral("Cannot create the home folder %1; a second gateway on it would not be refused")
                  .arg(m_home);
        return TResult::Unavailable;
    }
    if (m_lock.tryLock(0))
        return TResult::Locked;
    qint64 pid = 0;
    QString host, program;
    if (m_lock.error() == QLockFile::LockFailedError && m_lock.getLockInfo(&pid, &host, &program)) {
        why =
            QStringLiteral("Another gateway (process %1 on %2) already uses the home folder %3; stop it, or "
                           "start this one with another --home")
                .arg(pid)
                .arg(host, m_home);
        return TResult::HeldElsewhere;
    }
    why = QStringLiteral("Cannot take the lock %1 in the home folder %2; a second gateway on it would not be "
                         "refused")
              .arg(LockFileName(), m_home);
    return TResult::Unavailable;
}
