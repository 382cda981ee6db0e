#pragma once
// roomgated run to its end as a real process: its exit code and what it printed.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <functional>

inline const QString kDaemonProgram = QStringLiteral(ROOMGATE_BINARY_DIR "/roomgated");

struct TDaemonRun {
    int exitCode = -1; // -1: it crashed or did not end in time
    QByteArray out, err;
};

// env entries are set on top of this process's environment; an empty value removes the variable.
// childSetup runs in the child before the program starts (to drop to another user, say).
inline TDaemonRun RunDaemonToEnd(const QStringList& args, const QList<std::pair<QString, QString>>& env = {},
                                 const QString& program = kDaemonProgram,
                                 const std::function<void()>& childSetup = {})
{
    QProcess p;
    if (childSetup)
        p.setChildProcessModifier(childSetup);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : env) {
        if (value.isEmpty())
            environment.remove(name);
        else
            environment.insert(name, value);
    }
    p.setProcessEnvironment(environment);
    p.start(program, args);
    TDaemonRun r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
