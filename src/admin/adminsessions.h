#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>

// A random token of 256 bits as 64 hex digits (OpenSSL's RAND_bytes). Throws std::runtime_error when the
// generator has none to give.
QByteArray RandomToken();

// The logged-in sessions of the admin page: a session token (the cookie) and its CSRF token, ended by
// logout or after timings().adminSessionIdleMs without use.
class TAdminSessions {
public:
    struct TSession {
        QByteArray csrf;
        QElapsedTimer lastUsed;
    };

    // Starts a session; returns its token.
    QByteArray Start();
    // The session of the token, kept alive by the call; nullptr when there is none or it went idle.
    const TSession* Use(const QByteArray& token);
    void End(const QByteArray& token);
    int count() const { return int(m_sessions.size()); }

private:
    void DropIdle();

    QHash<QByteArray, TSession> m_sessions;
};

// Wrong passwords by address: five within timings().adminFailureWindowMs slow that address down, each
// further try waiting longer (timings().adminFirstDelayMs, doubling up to adminMaxDelayMs) before it is
// checked. Tries that wait at the same time count too, so parallel connections gain nothing.
class TLoginThrottle {
public:
    static constexpr int kFreeTries = 5;

    // The wait for a try beyond the free ones (0 for the first after five wrong ones).
    static int DelayForExtraTry(int extra);

    // A try from the address begins: how long it waits before its password is checked.
    int BeginTry(const QHostAddress& address);
    // The try ended: right (the address's count starts over) or wrong. A wrong one returns true when it
    // made the address slowed down, once per run of wrong tries (that is when it is logged).
    bool EndTry(const QHostAddress& address, bool right);

private:
    struct TRecord {
        QList<qint64> failures; // when, on m_clock
        int waiting = 0;        // tries that wait now
        bool slowed = false;
    };
    void DropOld(TRecord& record) const;

    QHash<QHostAddress, TRecord> m_records;
    QElapsedTimer m_clock = Started();
    static QElapsedTimer Started();
};
