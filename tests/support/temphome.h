#pragma once
#include <QDir>
#include <QTemporaryDir>

// A throw-away DataFolder with its data/ folder, for tests that touch the gateway's files.
class TempHome {
public:
    TempHome() { QDir(m_dir.path()).mkpath(QStringLiteral("data")); }
    QString path() const { return m_dir.path(); }
    QString dataDir() const { return QDir(m_dir.path()).filePath(QStringLiteral("data")); }
    QString dataFile(const QString& name) const { return QDir(dataDir()).filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Shortens the gateway's timings for one test and restores them afterwards.
#include "base/timing.h"
class ScopedTimings {
public:
    explicit ScopedTimings(const TTimings& t) : m_previous(setTimingsForTests(t)) {}
    ~ScopedTimings() { setTimingsForTests(m_previous); }

private:
    TTimings m_previous;
};
