#pragma once
#include <QLockFile>
#include <QString>

// One gateway per home folder: two on the same data/ would write one log, one sequence file and one
// journal at the same time. A lock left by a gateway that died is taken over.
class THomeLock {
public:
    explicit THomeLock(const QString& home);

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
    QString m_home;
    QLockFile m_lock;
};
