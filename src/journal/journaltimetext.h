#pragma once
#include <QByteArray>
#include <QDateTime>

// The journal's time columns, as QDateTime::toString(Qt::ISODateWithMs) writes them
// ("2026-12-22T01:03:46.445Z", "2026-12-22T02:03:46.445+01:00"), built without QDateTime's formatter:
// it cost microseconds per row, twice per row.
// The instant in UTC.
QByteArray JournalUtcText(const QDateTime& time);
// The instant with the offset it carries (UTC: "Z").
QByteArray JournalLocalText(const QDateTime& time);
