#pragma once
#include <QLockFile>
#include <QString>

// One gateway per home folder: two on the same data/ would write one log, one sequence file and one
// journal at the same time. A lock left by a gateway that died is taken over.
class THomeLock {
public:
    explicit THomeLock(const QString& home);

    // False with a message for the operator when another gateway holds the folder.
    bool tryLock(QString& why);
    static QString LockFileName() { return QStringLiteral("roomgate.lock"); }

private:
    QString m_home;
    QLockFile m_lock;
};
