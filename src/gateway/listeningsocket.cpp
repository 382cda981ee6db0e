#include "gateway/listeningsocket.h"

#include "base/timing.h"

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// One wake-up accepts at most this many clients, so a flood of them cannot starve the other
// connections; the socket stays readable and the rest follow on the next round of the loop.
constexpr int kAcceptsPerWakeUp = 64;

// The texts Qt gave for these errors, so the log lines read as they always did.
QString socketErrorText(int error)
{
    switch (error) {
    case EADDRINUSE: return QStringLiteral("The bound address is already in use");
    case EACCES: return QStringLiteral("The address is protected");
    case EADDRNOTAVAIL: return QStringLiteral("The address is not available");
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM: return QStringLiteral("Out of resources");
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

// A client that gave up before it was accepted, or a network error the kernel reports on accept:
// the next client in the queue is unaffected.
bool skipsOneClient(int error)
{
    switch (error) {
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENONET:
    case ENOPROTOOPT: return true;
    default: return false;
    }
}

struct TSocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    bool dualStack = false;
};

TSocketAddress socketAddressOf(const QHostAddress& address, quint16 port)
{
    TSocketAddress a;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&a.storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        a.length = sizeof(sockaddr_in);
        return a;
    }
    // QHostAddress::Any takes IPv4 and IPv6 clients on one IPv6 socket, as QTcpServer did.
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
    const QString scope = address.scopeId();
    bool numeric = false;
    in6->sin6_scope_id = scope.toUInt(&numeric);
    if (!scope.isEmpty() && !numeric)
        in6->sin6_scope_id = ::if_nametoindex(scope.toLocal8Bit().constData());
    a.length = sizeof(sockaddr_in6);
    a.family = AF_INET6;
    a.dualStack = address.protocol() == QAbstractSocket::AnyIPProtocol;
    return a;
}

} // namespace

TListeningSocket::TListeningSocket(TAccepted accepted, QObject* parent)
    : QObject(parent), m_accepted(std::move(accepted))
{
    m_resumeTimer.setSingleShot(true);
    connect(&m_resumeTimer, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
    });
}

TListeningSocket::~TListeningSocket()
{
    close();
}

bool TListeningSocket::listen(const QHostAddress& address, quint16 port, int backlog)
{
    close();
    m_error.clear();
    m_permissionDenied = false;
    m_pauseReported = false;
    const TSocketAddress to = socketAddressOf(address, port);
    m_fd = ::socket(to.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        fail(errno);
        return false;
    }
    const int one = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (to.family == AF_INET6) {
        const int v6Only = to.dualStack ? 0 : 1;
        ::setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only);
    }
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&to.storage), to.length) != 0 ||
        ::listen(m_fd, backlog) != 0 ||
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
        fail(errno);
        return false;
    }
    m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                               : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TListeningSocket::acceptPending);
    return true;
}

void TListeningSocket::fail(int error)
{
    m_error = socketErrorText(error);
    m_permissionDenied = error == EACCES;
    close();
}

void TListeningSocket::close()
{
    m_resumeTimer.stop();
    m_notifier.reset(); // before the descriptor goes, so the dispatcher never watches a reused number
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_port = 0;
}

void TListeningSocket::acceptPending()
{
    for (int i = 0; i < kAcceptsPerWakeUp && m_fd >= 0; ++i) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            m_pauseReported = false;
            m_accepted(fd);
            continue;
        }
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return;
        if (!skipsOneClient(error)) {
            pauseAccepting(error);
            return;
        }
    }
}

// Out of descriptors (EMFILE, ENFILE) or memory the listening socket stays readable: accepting at once
// again would spin a core. Pause briefly, then try again, so new clients get in as soon as connections
// close. Any other failure pauses too rather than spin.
void TListeningSocket::pauseAccepting(int error)
{
    m_notifier->setEnabled(false);
    m_resumeTimer.start(timings().acceptBackoffMs);
    if (!m_pauseReported) {
        m_pauseReported = true;
        emit acceptPaused(socketErrorText(error));
    }
}
