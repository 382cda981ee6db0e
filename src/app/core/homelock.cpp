#include "app/core/homelock.h"

#include <QDir>

THomeLock::THomeLock(const QString& home) : m_home(home), m_lock(QDir(home).filePath(LockFileName()))
{
    m_lock.setStaleLockTime(0); // only a dead holder makes the lock stale, never its age
}

bool THomeLock::tryLock(QString& why)
{
    if (!QDir().mkpath(m_home)) {
        why = QStringLiteral("Cannot create the home folder %1").arg(m_home);
        return false;
    }
    if (m_lock.tryLock(0))
        return true;
    qint64 pid = 0;
    QString host, program;
    if (m_lock.error() == QLockFile::LockFailedError && m_lock.getLockInfo(&pid, &host, &program)) {
        why = QStringLiteral("Another gateway (process %1 on %2) already uses the home folder %3; stop it, or "
                             "start this one with another --home")
                  .arg(pid)
                  .arg(host, m_home);
    } else {
        why = QStringLiteral("Cannot take the lock %1 in the home folder %2")
                  .arg(LockFileName(), m_home);
    }
    return false;
}
