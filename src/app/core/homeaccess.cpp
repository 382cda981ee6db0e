/*
 * Checks that a data folder and the files directly in it can be written, and lets a root process
 * take on the identity of a home's owner. Both parts read the owner from stat() on the path, and
 * failures come back as text for the operator. The switch has to come before files are created,
 * since it changes nothing about those already there.
 */
#include "app/core/homeaccess.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString UserName(uid_t uid)
{
    const passwd* pw = ::getpwuid(uid);
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
}

QString OwnerHint(const QString& path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QStringLiteral("; it belongs to user %1: run the gateway as that user or give it the folder")
        .arg(UserName(st.st_uid));
}

bool Writable(const QString& path)
{
    // access() judges by the real user id, not the effective one; BecomeOwnerOfHome sets both
    // alike.
    return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

} // namespace

QString DataFolderWriteProblem(const QString& dataDir)
{
    if (!QDir().mkpath(dataDir))
        return QStringLiteral("Cannot create the data folder %1: %2")
            .arg(dataDir, QString::fromLocal8Bit(std::strerror(errno)));
    if (!Writable(dataDir))
        return QStringLiteral("Cannot write the data folder %1 (running as %2)%3")
            .arg(dataDir, UserName(::geteuid()), OwnerHint(dataDir));
    // Settings are replaced by renaming (the folder suffices), but the log and the journal are written
    // in place: one left behind by another user would fail later, half-way through the work.
    for (QDirIterator it(dataDir, QDir::Files | QDir::Hidden); it.hasNext();) {
        const QString file = it.next();
        if (!Writable(file))
            return QStringLiteral("Cannot write %1 (running as %2)%3")
                .arg(file, UserName(::geteuid()), OwnerHint(file));
    }
    return {};
}

bool BecomeOwnerOfHome(const QString& home, QString& error)
{
    if (::geteuid() != 0)
        return true;
    struct stat st = {};
    if (::stat(QFile::encodeName(home).constData(), &st) != 0 || st.st_uid == 0)
        return true; // a new home, or root's own: nothing to hand over
    const passwd* pw = ::getpwuid(st.st_uid);
    // Copied because getpwuid() returns shared storage that a later lookup may overwrite.
    const QByteArray name = pw ? QByteArray(pw->pw_name) : QByteArray();
    // The order matters: groups first, then the group id, the user id last, because without root's
    // user id the groups can no longer be changed. An owner without a passwd entry gets an empty
    // supplementary list, so root's groups are not kept. Real, effective and saved ids are all
    // set, which leaves no way back to root.
    const bool ok = (pw ? ::initgroups(name.constData(), st.st_gid) : ::setgroups(0, nullptr)) == 0 &&
                    ::setresgid(st.st_gid, st.st_gid, st.st_gid) == 0 &&
                    ::setresuid(st.st_uid, st.st_uid, st.st_uid) == 0;
    if (!ok)
        error = QStringLiteral("Cannot act as user %1, the owner of %2: %3; run the command as that user")
                    .arg(UserName(st.st_uid), home, QString::fromLocal8Bit(std::strerror(errno)));
    return ok;
}
