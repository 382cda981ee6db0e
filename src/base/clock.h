#pragma once
#include <QDateTime>
#include <functional>

// The one source of local date and time (log stamps, postings, "today" rules).
// Tests may pin it so stamps and date rules are checked without waiting for a given day.
class TClock {
public:
    static QDateTime now();
    // Pass an empty function to go back to the system clock.
    static void setForTests(std::function<QDateTime()> source);
    // The system's zone was changed in this process (TZ): the next call looks up its offset again
    // instead of within the minute.
    static void zoneChanged();
};
