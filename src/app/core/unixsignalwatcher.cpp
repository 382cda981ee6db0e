/*
 * Carries Unix signals out of handler context through a process-wide socket pair: onSignal writes
 * to end 0, and the notifier on end 1 calls onReadable, which picks the Qt signal to emit. On
 * other platforms the class does nothing.
 */
#include "app/core/unixsignalwatcher.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// -1 until the first watcher makes the pair. The destructor leaves it open, and a later watcher
// reuses it.
int g_signalPair[2] = {-1, -1};

void onSignal(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPair[0], &byte, 1);
}
} // namespace

TUnixSignalWatcher::TUnixSignalWatcher(QObject* parent) : QObject(parent)
{
    // Without a pair no handler is installed, so the signals keep the action they had.
    if (g_signalPair[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPair) != 0)
        return;
    m_notifier = new QSocketNotifier(g_signalPair[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TUnixSignalWatcher::onReadable);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Restartable system calls resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGUSR1, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

TUnixSignalWatcher::~TUnixSignalWatcher()
{
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGUSR1, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
}

void TUnixSignalWatcher::onReadable()
{
    unsigned char byte = 0;
    // One byte per activation: if more are queued, the socket stays readable and the notifier
    // fires again.
    if (::read(g_signalPair[1], &byte, 1) != 1)
        return;
    if (byte == SIGUSR1)
        emit detailLogToggleRequested();
    else if (byte == SIGHUP)
        emit reloadRequested();
    else
        emit terminationRequested(byte);
}

#else

TUnixSignalWatcher::TUnixSignalWatcher(QObject* parent) : QObject(parent) {}
TUnixSignalWatcher::~TUnixSignalWatcher() = default;
void TUnixSignalWatcher::onReadable() {}

#endif
