#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// Replaces a settings file as a whole: the bytes go to a temporary file that is renamed over the
// old one, so a crash or a full disk never leaves a torn file. Throws std::runtime_error on failure.
void WriteFileAtomically(const QString& path, const QByteArray& bytes);

// Reads a whole file; throws std::runtime_error when it exists but cannot be read.
QByteArray ReadWholeFile(const QString& path);

// Splits text into lines the way a text-file reader does: CR LF, CR or LF end a line, and a final
// line break does not start another (empty) line. Empty lines inside the text are kept.
QList<QByteArray> SplitTextLines(const QByteArray& text);
