/*
 * Picks the default home folder by trying three sources in order, and words the choice for display
 * together with the source that decided it.
 */
#include "app/core/homefolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

TDefaultHome DefaultHomeFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("ROOMGATE_HOME");
    // A variable set to empty text counts as unset; a relative path is resolved against the
    // current directory.
    if (!fromEnvironment.isEmpty())
        return {QDir(fromEnvironment).absolutePath(), TDefaultHome::TSource::Environment};
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString buildFolder = QStringLiteral(ROOMGATE_BUILD_OUTPUT_DIR);
    // Canonical paths make a symlinked folder match. A build folder that does not exist gives an
    // empty path, which no existing program folder equals.
    if (QFileInfo(programFolder).canonicalFilePath() == QFileInfo(buildFolder).canonicalFilePath())
        return {QDir(programFolder).absolutePath(), TDefaultHome::TSource::BuildFolder};
    return {QString::fromLatin1(kInstalledHomeFolder), TDefaultHome::TSource::Installed};
}

QString DescribeDefaultHome(const TDefaultHome& home)
{
    switch (home.source) {
    case TDefaultHome::TSource::Environment: return QStringLiteral("ROOMGATE_HOME, ") + home.path;
    case TDefaultHome::TSource::BuildFolder: return QStringLiteral("the program's folder, ") + home.path;
    case TDefaultHome::TSource::Installed: break;
    }
    return home.path;
}
