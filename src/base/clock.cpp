#include "base/clock.h"

namespace {
std::function<QDateTime()>& source()
{
    static std::function<QDateTime()> s;
    return s;
}

// The C library reads the zone's file on every conversion to local time; the offset is looked up once a
// minute instead (zones change their offset on whole minutes only).
struct TZoneOffsetCache {
    qint64 fromMs = 0;
    qint64 untilMs = 0;
    int offsetSeconds = 0;
};
thread_local TZoneOffsetCache zoneOffset;

QDateTime systemNow()
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    TZoneOffsetCache& c = zoneOffset;
    if (ms < c.fromMs || ms >= c.untilMs) {
        c.offsetSeconds = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
        c.fromMs = ms - ms % 60000;
        c.untilMs = c.fromMs + 60000;
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, c.offsetSeconds);
}

} // namespace

QDateTime TClock::now()
{
    return source() ? source()() : systemNow();
}

void TClock::setForTests(std::function<QDateTime()> s)
{
    source() = std::move(s);
}

void TClock::zoneChanged()
{
    zoneOffset = {};
}
