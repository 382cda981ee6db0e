#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QTcpSocket>
#include <optional>

// One HTTP answer as it came over the wire.
struct TRawResponse {
    QByteArray statusLine;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray raw;

    // Value of the first header with that name (case-insensitive), or a null array.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const { return !header(name).isNull(); }
};

// The first complete answer at the start of bytes (split by Content-Length), or nullopt while it is not
// all there.
std::optional<TRawResponse> ParseRawResponse(const QByteArray& bytes);

// A raw HTTP client on a real socket, for endpoint tests that run the server in the same thread:
// every wait spins the event loop. Sends bytes exactly as given and splits answers by Content-Length.
class TRawHttpClient {
public:
    // from: the local address to send from (another loopback address such as 127.0.0.2); any when null.
    explicit TRawHttpClient(quint16 port, int connectTimeoutMs = 5000,
                            const QHostAddress& from = QHostAddress());

    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray& bytes);
    // "GET target HTTP/1.1" with a Host header.
    void get(const QByteArray& target, const QByteArray& version = "HTTP/1.1");
    // The next complete answer, or nullopt when none arrives in time.
    std::optional<TRawResponse> next(int timeoutMs = 5000);
    // True once the server has closed the connection (answers before the close stay readable).
    bool waitClosed(int timeoutMs = 5000);
    bool isClosedByPeer();
    // True when an answer (even a partial one) is waiting; pumps the event loop once.
    bool hasPendingBytes();
    QTcpSocket& socket() { return m_socket; }

private:
    void drain();
    std::optional<TRawResponse> takeResponse();

    QTcpSocket m_socket;
    QByteArray m_buffer;
    bool m_closed = false;
};
