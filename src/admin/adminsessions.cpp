/*
 * Keeps the admin page's logins in memory: a table of sessions by token, and for each address a
 * record of wrong passwords that decides how long its next try waits. Idle sessions are dropped
 * when a session is started or looked up; no timer runs for them. Each BeginTry needs one EndTry,
 * because the first counts a waiting try and the second takes it off. Neither class takes a lock,
 * so calls must not overlap between threads.
 */
#include "admin/adminsessions.h"

#include "base/timing.h"
#include "config/cryptolibrary.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

QByteArray RandomToken()
{
    QByteArray bytes(32, '\0');
    // RAND_bytes reports success with 1 alone; going on after another result would hand out a
    // guessable token.
    if (Crypto().RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(bytes.size())) != 1)
        throw std::runtime_error("no random bytes for a session token");
    return bytes.toHex();
}

QByteArray TAdminSessions::Start()
{
    DropIdle();
    const QByteArray token = RandomToken();
    TSession session;
    session.csrf = RandomToken();
    session.lastUsed.start();
    m_sessions.insert(token, session);
    return token;
}

const TAdminSessions::TSession* TAdminSessions::Use(const QByteArray& token)
{
    // The sweep comes before the lookup, so a request that arrives too late cannot revive its own
    // session.
    DropIdle();
    const auto it = m_sessions.find(token);
    if (token.isEmpty() || it == m_sessions.end())
        return nullptr;
    it->lastUsed.restart();
    // Points into the hash, so it holds only until the table next changes.
    return &*it;
}

void TAdminSessions::End(const QByteArray& token)
{
    m_sessions.remove(token);
}

void TAdminSessions::DropIdle()
{
    const qint64 idle = timings().adminSessionIdleMs;
    m_sessions.removeIf([idle](const auto& entry) { return entry.value().lastUsed.elapsed() >= idle; });
}

QElapsedTimer TLoginThrottle::Started()
{
    QElapsedTimer t;
    t.start();
    return t;
}

int TLoginThrottle::DelayForExtraTry(int extra)
{
    // With a first delay of 1000 and a longest of 5000, extra 2 gives 4000 and extra 3 gives 8000,
    // cut to 5000. The loop stops at the limit, so a large extra cannot overflow the delay.
    const qint64 longest = timings().adminMaxDelayMs;
    qint64 delay = timings().adminFirstDelayMs;
    for (int i = 0; i < extra && delay < longest; ++i)
        delay *= 2;
    return int(std::min(delay, longest));
}

void TLoginThrottle::DropOld(TRecord& record) const
{
    const qint64 oldest = m_clock.elapsed() - timings().adminFailureWindowMs;
    record.failures.removeIf([oldest](qint64 at) { return at < oldest; });
}

int TLoginThrottle::BeginTry(const QHostAddress& address)
{
    TRecord& record = m_records[address];
    DropOld(record);
    // Counted before this try is added: the sixth try sees five and gets extra 0, the first delay.
    const int before = int(record.failures.size()) + record.waiting;
    ++record.waiting;
    return before < kFreeTries ? 0 : DelayForExtraTry(before - kFreeTries);
}

bool TLoginThrottle::EndTry(const QHostAddress& address, bool right)
{
    TRecord& record = m_records[address];
    // A right try removes the whole record, waiting count included; tries of that address still
    // under way then end on a fresh record, and the max stops them taking it below zero.
    record.waiting = std::max(0, record.waiting - 1);
    DropOld(record);
    if (right) {
        m_records.remove(address);
        return false;
    }
    record.failures.append(m_clock.elapsed());
    // Only the window's worth is needed to count; a flood must not grow the list.
    while (record.failures.size() > 4 * kFreeTries)
        record.failures.removeFirst();
    if (record.failures.size() < kFreeTries) {
        record.slowed = false;
        return false;
    }
    // Addresses whose wrong tries have all aged out are forgotten.
    m_records.removeIf([this](auto& entry) {
        DropOld(entry.value());
        return entry.value().failures.isEmpty() && entry.value().waiting == 0;
    });
    // Looked up again because removing entries from the hash can move the others, which leaves the
    // earlier reference dangling.
    TRecord& kept = m_records[address];
    return !std::exchange(kept.slowed, true);
}
