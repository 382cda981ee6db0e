#pragma once
#include "base/clock.h"

#include <QDateTime>
#include <memory>

// Pins the gateway's clock to a time the test moves on, and gives the system clock back afterwards.
class ScopedClock {
public:
    explicit ScopedClock(const QDateTime& start) : m_now(std::make_shared<QDateTime>(start))
    {
        TClock::setForTests([now = m_now] { return *now; });
    }
    ~ScopedClock() { TClock::setForTests({}); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

    void set(const QDateTime& at) { *m_now = at; }

private:
    std::shared_ptr<QDateTime> m_now;
};
