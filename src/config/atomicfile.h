#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// Replaces a settings file as a whole: the bytes go to a temporary file that is renamed over the
// old one only when every byte and the flush to disk succeeded, so a crash or a full disk never leaves
// a torn or empty file. On failure the old file stays, the temporary file is removed and
// std::runtime_error is thrown.
void WriteFileAtomically(const QString& path, const QByteArray& bytes);

// Removes the temporary files a write that was killed half-way left beside the files of dir
// ("pmsini.ini.Ab12Cd"); returns the names removed.
QStringList RemoveLeftoverTemporaryFiles(const QString& dir);

// Reads a whole file; throws std::runtime_error when it exists but cannot be read.
QByteArray ReadWholeFile(const QString& path);

// Splits text into lines the way a text-file reader does: CR LF, CR or LF end a line, and a final
// line break does not start another (empty) line. Empty lines inside the text are kept.
QList<QByteArray> SplitTextLines(const QByteArray& text);

// Test seam: what each atomic write does instead of its device write, so a test can fail it as a full
// disk would (return fewer bytes or -1). An empty function restores the real write; returns the old one.
using TAtomicWriteHook = std::function<qint64(const QString& path, const char* data, qint64 size)>;
TAtomicWriteHook SetAtomicWriteHookForTests(TAtomicWriteHook hook);
