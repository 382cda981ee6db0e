#include "base/clock.h"

namespace {
std::function<QDateTime()>& source()
{
    static std::function<QDateTime()> s;
    return s;
}
} // namespace

QDateTime TClock::now() { return source() ? source()() : QDateTime::currentDateTime(); }

void TClock::setForTests(std::function<QDateTime()> s) { source() = std::move(s); }

bool TClock::isSetForTests() { return bool(source()); }
