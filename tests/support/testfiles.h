#pragma once
// Whole files for tests: what a file holds, and a file written in one go.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

// The bytes of the file, or fallback when it cannot be opened (absent, a folder, no rights).
inline QByteArray FileBytes(const QString& path, const QByteArray& fallback = "<missing>")
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : fallback;
}

// Replaces the file with bytes; the test fails when it cannot be written.
inline void WriteFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
}
