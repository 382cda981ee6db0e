/*
 * Serves one accepted descriptor as a state machine on the event loop. Received bytes go to the
 * parser, pump() takes requests from it one at a time, and startRequest() hands each GET to the
 * handler with a responder that may answer during the call or later. The answer returns through
 * complete(), which writes it and lets pumping go on. m_waiting, m_unsent and m_closing decide
 * whether the next request may start, which keeps answers in request order. finish() closes the
 * descriptor once and leaves the object to a deferred delete.
 */
#include "gateway/hotspotconnection.h"

#include "base/timing.h"

#include <QVarLengthArray>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Counts objects, not open descriptors: a closed connection stays in it until its deferred delete
// has run.
std::atomic<int> g_liveConnections{0};

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return QByteArrayLiteral("OK");
    case 400: return QByteArrayLiteral("Bad Request");
    case 403: return QByteArrayLiteral("Forbidden");
    case 405: return QByteArrayLiteral("Method Not Allowed");
    case 413: return QByteArrayLiteral("Content Too Large");
    case 431: return QByteArrayLiteral("Request Header Fields Too Large");
    case 501: return QByteArrayLiteral("Not Implemented");
    case 503: return QByteArrayLiteral("Service Unavailable");
    default: return QByteArrayLiteral("Error");
    }
}

// Answers may echo request text ("ERROR: ..."): no browser may sniff them into markup or run them.
constexpr QByteArrayView kSecurityHeaders = "X-Content-Type-Options: nosniff\r\n"
                                            "Content-Security-Policy: default-src 'none'\r\n";

THttpAnswer errorAnswer(int status)
{
    THttpAnswer a;
    a.status = status;
    a.body =
        "<html><body><h1>" + QByteArray::number(status) + " " + reasonPhrase(status) + "</h1></body></html>";
    return a;
}

using THead = QVarLengthArray<char, 256>;

void put(THead& head, QByteArrayView text)
{
    head.append(text.data(), text.size());
}

void putNumber(THead& head, qint64 value)
{
    // A qint64 takes at most 20 characters with its sign, so the conversion fits and its error
    // code needs no look.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    head.append(digits, end - digits);
}

// Read once per arrival; a larger arrival is simply read on the next wake-up.
constexpr size_t kReadChunk = 16 * 1024;

bool wouldBlock(int error)
{
    // EINTR may count as "not now" because the notifier fires again while the socket is still
    // ready.
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

QHostAddress peerOf(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
}

} // namespace

THttpResponder::THttpResponder(THotspotConnection* connection, quint64 serial)
    : m_connection(connection), m_serial(serial)
{}

bool THttpResponder::connectionAlive() const
{
    // The object outlives its closing until the deferred delete runs, so a pointer that is still
    // set is not enough.
    return !m_connection.isNull() && !m_connection->m_finished;
}

void THttpResponder::respond(const THttpAnswer& answer) const
{
    if (m_connection)
        m_connection->complete(m_serial, answer);
}

THotspotConnection::THotspotConnection(qintptr descriptor, THttpRequestHandler* handler,
                                       THotspotIdleList* idle, QObject* parent)
    : QObject(parent), m_fd(int(descriptor)), m_handler(handler), m_idle(idle),
      m_readNotifier(descriptor, QSocketNotifier::Read, this)
{
    ++g_liveConnections;
    // Each answer is one send; there is nothing for Nagle to merge, only a pipelined answer to delay.
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_current.peer = peerOf(m_fd); // the parser keeps it for every request of the connection
    m_idleEntry.owner = this;
    connect(&m_readNotifier, &QSocketNotifier::activated, this, &THotspotConnection::onReadable);
    // Armed before the first request too, so a client that connects and sends nothing is closed as
    // well.
    armIdle();
}

THotspotConnection::~THotspotConnection()
{
    // After finish() the descriptor is -1 and nothing is left to do. This branch serves a
    // connection deleted while still open; finished() is not emitted then.
    if (m_fd >= 0) {
        m_idle->disarm(&m_idleEntry);
        m_readNotifier.setEnabled(false);
        delete m_writeNotifier;
        ::close(m_fd);
    }
    --g_liveConnections;
}

int THotspotConnection::liveCount()
{
    return g_liveConnections.load();
}

void THotspotConnection::abort()
{
    finish();
}

void THotspotConnection::armIdle()
{
    m_idle->arm(&m_idleEntry, timings().keepAliveMs);
}

void THotspotConnection::idleExpired(THotspotIdleList::TEntry* entry)
{
    // The list has already taken the entry off, so the disarm in closeAfterWrite() does nothing.
    // The rest of a partly sent answer still goes out before the close.
    static_cast<THotspotConnection*>(entry->owner)->closeAfterWrite();
}

void THotspotConnection::onReadable()
{
    if (m_finished)
        return;
    char chunk[kReadChunk];
    const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (n == 0 || (n < 0 && !wouldBlock(errno))) {
        finish(); // the client went away (a waiting request's answer is dropped)
        return;
    }
    if (n < 0)
        return;
    m_parser.feed(QByteArrayView(chunk, n));
    // While a request is in progress the bytes just stay in the parser. Its size is checked after
    // feeding, so one chunk may carry it past the limit: 65000 bytes held and 16384 read give
    // 81384 before reading pauses.
    if (!m_waiting && !m_inPump && m_unsent.isEmpty()) {
        pump();
    } else if (m_parser.bufferedBytes() >= kReadAheadLimit) {
        m_readPaused = true;
        m_readNotifier.setEnabled(false);
    }
}

// Parses and starts requests until one waits, the buffer runs dry, an answer is still being sent or
// the connection closes.
void THotspotConnection::pump()
{
    if (m_closing)
        return;
    // A handler may answer before it returns. complete() then sees this flag and leaves the next
    // request to the loop, so a row of pipelined requests does not nest calls.
    m_inPump = true;
    while (!m_waiting && !m_closing && m_unsent.isEmpty()) {
        // This overwrites m_current, whose version and keepAlive are still needed for the answer;
        // hence no parsing while a request waits.
        const auto state = m_parser.next(m_current);
        if (state == THttpRequestParser::State::NeedMore)
            break;
        if (state == THttpRequestParser::State::Failed) {
            // A request that failed to parse may have left no usable version, so the error goes
            // out as HTTP/1.1.
            m_current.version = 11;
            writeAnswer(errorAnswer(m_parser.errorStatus()), true);
            break;
        }
        startRequest();
    }
    m_inPump = false;
    if (m_readPaused && !m_closing && m_parser.bufferedBytes() < kReadAheadLimit) {
        m_readPaused = false;
        m_readNotifier.setEnabled(true);
    }
}

void THotspotConnection::startRequest()
{
    m_idle->disarm(&m_idleEntry);
    ++m_requests;
    // The flag and the serial must be set before the handler is called, or complete() would drop
    // an answer given during the call.
    m_waiting = true;
    const quint64 serial = ++m_serial;
    if (m_current.isGet) {
        m_handler->handle(m_current, THttpResponder(this, serial));
        return;
    }
    THttpAnswer answer = errorAnswer(m_current.knownMethod ? 405 : 501);
    if (m_current.knownMethod)
        answer.headers.append(qMakePair(QByteArray("Allow"), QByteArray("GET")));
    complete(serial, answer);
}

void THotspotConnection::complete(quint64 serial, const THttpAnswer& answer)
{
    // The first answer clears m_waiting, so a second one for the same request is dropped. The
    // serial keeps a late answer to request 4 from being sent as the answer to request 5.
    if (!m_waiting || serial != m_serial || m_closing)
        return;
    m_waiting = false;
    // m_requests already includes this request, so the 100th answer is the one that announces the
    // close.
    const bool close = answer.close || !m_current.keepAlive || m_requests >= kMaxRequests;
    writeAnswer(answer, close);
    // A failed send finishes the connection inside writeAnswer() even when close is false; arming
    // after that would put a closed connection back on the idle list.
    if (m_closing)
        return;
    armIdle();
    if (!m_inPump)
        pump();
}

void THotspotConnection::writeAnswer(const THttpAnswer& answer, bool close)
{
    THead head;
    const int version = m_current.version;
    put(head, "HTTP/");
    // The version is held as two digits: 11 is written as 1.1.
    head.append(char('0' + version / 10));
    head.append('.');
    head.append(char('0' + version % 10));
    head.append(' ');
    putNumber(head, answer.status);
    head.append(' ');
    put(head, reasonPhrase(answer.status));
    put(head, "\r\nContent-Type: ");
    put(head, answer.contentType);
    put(head, "\r\nContent-Length: ");
    putNumber(head, answer.body.size());
    put(head, "\r\n");
    put(head, kSecurityHeaders);
    for (const auto& header : answer.headers) {
        put(head, header.first);
        put(head, ": ");
        put(head, header.second);
        put(head, "\r\n");
    }
    put(head, close ? QByteArrayView("Connection: Close\r\n\r\n")
                    : QByteArrayView("Connection: Keep-Alive\r\n\r\n"));
    send(head.constData(), head.size(), answer.body);
    if (close)
        closeAfterWrite();
}

// One sendmsg for head and body; what the socket does not take waits for a write notification.
void THotspotConnection::send(const char* head, qsizetype headSize, const QByteArray& body)
{
    if (m_finished)
        return;
    // Queued bytes belong to an earlier answer and must leave first.
    if (!m_unsent.isEmpty()) {
        m_unsent.append(head, headSize);
        m_unsent.append(body);
        return;
    }
    iovec parts[2] = {{const_cast<char*>(head), size_t(headSize)},
                      {const_cast<char*>(body.constData()), size_t(body.size())}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = body.isEmpty() ? 1 : 2;
    const ssize_t sent = ::sendmsg(m_fd, &message, MSG_NOSIGNAL);
    const qsizetype total = headSize + body.size();
    if (sent == total)
        return;
    if (sent < 0 && !wouldBlock(errno)) {
        finish();
        return;
    }
    const qsizetype done = qMax<qsizetype>(0, sent);
    // With a head of 300 bytes and a body of 1000, 200 sent leaves 100 of the head and the whole
    // body; 700 sent leaves the 600 body bytes from offset 400.
    if (done < headSize) {
        m_unsent.append(head + done, headSize - done);
        m_unsent.append(body);
    } else {
        m_unsent.append(body.constData() + (done - headSize), total - done);
    }
    if (!m_writeNotifier) {
        m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, &THotspotConnection::onWritable);
    }
    m_writeNotifier->setEnabled(true);
}

void THotspotConnection::onWritable()
{
    if (m_finished)
        return;
    const ssize_t sent = ::send(m_fd, m_unsent.constData(), size_t(m_unsent.size()), MSG_NOSIGNAL);
    if (sent < 0) {
        if (!wouldBlock(errno))
            finish();
        return;
    }
    m_unsent.remove(0, sent);
    if (!m_unsent.isEmpty())
        return;
    m_unsent = QByteArray(); // give the memory back; most answers never come here
    // A socket with room is writable all the time, so an enabled notifier would keep firing with
    // nothing to send.
    m_writeNotifier->setEnabled(false);
    if (m_closeWhenSent) {
        finish();
        return;
    }
    // complete() could not start the next request while bytes were unsent, so pumping resumes
    // here.
    if (!m_waiting && !m_inPump)
        pump();
}

// Sends what is queued, then closes.
void THotspotConnection::closeAfterWrite()
{
    if (m_finished)
        return;
    m_closing = true;
    m_idle->disarm(&m_idleEntry);
    if (m_unsent.isEmpty())
        finish();
    else
        m_closeWhenSent = true;
}

void THotspotConnection::finish()
{
    if (m_finished)
        return;
    // Set before finished() is emitted, so a slot that calls abort() returns at once.
    m_finished = true;
    m_closing = true;
    m_waiting = false;
    m_idle->disarm(&m_idleEntry);
    // Both notifiers go before the close, since the system may give the same descriptor number to
    // a new connection.
    m_readNotifier.setEnabled(false);
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    m_unsent = QByteArray();
    emit finished();
    // Callers up the stack, such as pump() and complete(), still read members after this returns,
    // so the delete has to wait.
    deleteLater();
}
