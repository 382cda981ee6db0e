#pragma once
#include <QString>

// One gateway per home folder: two on the same data/ would write one log, one sequence file and one
// journal at the same time. A lock left by a gateway that died is taken over.
//
// The lock file holds what QLockFile writes (process id, program, host, machine and boot ids, a line
// each) and is held with flock() while the gateway runs, so the kernel lets it go with the process.
// Unlike QLockFile it is not synced to disk: the sync cost milliseconds of every start-up, and a file
// that lost its contents in a crash is not held by anyone, which is all that makes it stale.
class THomeLock {
public:
    explicit THomeLock(const QString& home);
    ~THomeLock(); // removes the lock file while it is held
    THomeLock(const THomeLock&) = delete;
    THomeLock& operator=(const THomeLock&) = delete;

    enum class TResult {
        Locked,
        HeldElsewhere, // another gateway uses the folder: this one must not start
        Unavailable,   // no lock can be made there (a missing or read-only folder): the gateway starts
                       // and reports what it cannot do, rather than leaving the hotspot unanswered
    };
    // With a message for the operator unless Locked.
    TResult tryLock(QString& why);
    static QString LockFileName() { return QStringLiteral("roomgate.lock"); }

private:
    enum class TExisting { Held, Gone, Unreadable };
    TExisting checkExisting(qint64& pid, QString& host) const;
    bool createHeld();

    QString m_home;
    QString m_path;
    int m_fd = -1;
};
