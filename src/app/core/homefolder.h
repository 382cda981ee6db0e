#pragma once
#include <QString>

// Where the gateway keeps data/ when --home is not given, and why: ROOMGATE_HOME from the environment;
// else, for a program run from its build folder, that folder (a developer's build stays self-contained);
// else, for an installed program, the service's home /var/lib/roomgate (an installed program's own
// folder, /usr/bin, is no place for settings).
struct TDefaultHome {
    enum class TSource { Environment, BuildFolder, Installed };
    QString path;
    TSource source = TSource::Installed;
};

inline constexpr const char* kInstalledHomeFolder = "/var/lib/roomgate";

TDefaultHome DefaultHomeFolder();
// "the program's folder, /x/build" and the like, for --help.
QString DescribeDefaultHome(const TDefaultHome& home);
