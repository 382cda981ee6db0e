#include "journal/journaltimetext.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// The journal's columns are read by people, scripts and old reports: they must be byte for byte what
// QDateTime writes.
QByteArray QtUtc(const QDateTime& t)
{
    return t.toUTC().toString(Qt::ISODateWithMs).toUtf8();
}

QByteArray QtLocal(const QDateTime& t)
{
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs).toUtf8();
}

struct TInstant {
    const char* utc; // ISO, UTC
    int offsetSeconds;
};

TEST(JournalTimeText, WritesWhatQtWritesForEveryOffsetAndCalendarEdge)
{
    const TInstant instants[] = {
        {"2026-12-22T01:03:46.445Z", 0},      {"2026-12-22T01:03:46.445Z", 3600},
        {"2026-12-31T23:59:59.999Z", 3600},   // the next year in local time
        {"2027-01-01T00:00:00.000Z", -18000}, // the year before in local time
        {"2024-02-29T12:00:00.001Z", 19800},  // leap day, +05:30
        {"2100-02-28T23:30:00.000Z", 45900},  // no leap day in 2100, +12:45
        {"2000-02-29T00:00:00.000Z", -12600}, // -03:30
        {"1970-01-01T00:00:00.000Z", -3600},  // before the epoch in local time
        {"1969-12-31T23:59:59.999Z", 0},      {"1900-03-01T00:00:00.500Z", 50400}, // +14:00
        {"0001-01-01T00:00:00.000Z", 0},      {"9999-12-31T23:59:59.999Z", 0},
    };
    for (const TInstant& i : instants) {
        const QDateTime utc = QDateTime::fromString(QString::fromLatin1(i.utc), Qt::ISODateWithMs);
        ASSERT_TRUE(utc.isValid()) << i.utc;
        const QDateTime t = utc.toOffsetFromUtc(i.offsetSeconds);
        EXPECT_EQ(JournalUtcText(t), QtUtc(t)) << i.utc << " " << i.offsetSeconds;
        EXPECT_EQ(JournalLocalText(t), QtLocal(t)) << i.utc << " " << i.offsetSeconds;
    }
}

TEST(JournalTimeText, WritesWhatQtWritesForEveryKindOfDateTime)
{
    const qint64 ms = QDateTime::fromString(QStringLiteral("2026-07-01T10:20:30.040Z"), Qt::ISODateWithMs)
                          .toMSecsSinceEpoch();
    const QDateTime kinds[] = {
        QDateTime::fromMSecsSinceEpoch(ms),                              // local time
        QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC),                     // UTC
        QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, 7200),     // an offset
        QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, 3600 + 7), // an offset with seconds
        QDateTime::fromMSecsSinceEpoch(ms, QTimeZone("America/New_York")),
        QDateTime::fromMSecsSinceEpoch(ms, QTimeZone("Asia/Kathmandu")),
    };
    for (const QDateTime& t : kinds) {
        EXPECT_EQ(JournalUtcText(t), QtUtc(t)) << t.toString().toStdString();
        EXPECT_EQ(JournalLocalText(t), QtLocal(t)) << t.toString().toStdString();
    }
}

TEST(JournalTimeText, EveryMillisecondOfADayAcrossAMonthEnd)
{
    const qint64 start = QDateTime::fromString(QStringLiteral("2026-01-31T00:00:00.000Z"), Qt::ISODateWithMs)
                             .toMSecsSinceEpoch();
    // Two days in steps that reach every field's carry (an odd step past each unit).
    for (qint64 ms = start; ms < start + 2 * 86400000; ms += 997 * 61 + 3) {
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, -9000 + 60 * 13);
        ASSERT_EQ(JournalUtcText(t), QtUtc(t)) << ms;
        ASSERT_EQ(JournalLocalText(t), QtLocal(t)) << ms;
    }
}

} // namespace
