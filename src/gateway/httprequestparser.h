#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <memory>
#include <optional>

// One parsed HTTP request as the hotspot endpoint needs it.
struct THttpRequest {
    QByteArray method; // as sent, e.g. "GET"
    bool isGet = false;
    bool knownMethod = false; // a method HTTP defines (so 405 fits); unknown ones get 501
    int version = 11;         // 10 for HTTP/1.0, 11 for HTTP/1.1
    QByteArray target;        // the request target as sent
    QByteArray path;          // target before "?"
    QByteArray query;         // target after the first "?", without it
    bool keepAlive = true;    // what the client allows (version default and Connection header)
    QByteArray body;
    std::optional<QByteArray> origin;    // the Origin header, when sent
    std::optional<QByteArray> fetchSite; // the Sec-Fetch-Site header, when sent
    QHostAddress peer;                   // the caller (set by the connection, not the parser)

    QByteArray versionText() const; // "HTTP/1.1"
};

// Incremental request parser: feed raw bytes as they arrive, take complete requests one at a time.
// Pure (no sockets), so pipelining, split heads and limits are tested on raw bytes.
// Steady state allocates nothing: the request passed to next() is reused in place (its arrays keep
// their capacity unless someone else shares them), and the buffer keeps only what has not been parsed.
class THttpRequestParser {
public:
    static constexpr int kHeadLimit = 8 * 1024;
    static constexpr int kBodyLimit = 64 * 1024;

    enum class State {
        NeedMore, // no complete request in the buffer yet
        Ready,    // next() filled a request
        Failed,   // the stream is unusable; errorStatus() tells the answer
    };

    THttpRequestParser();
    ~THttpRequestParser();
    THttpRequestParser(const THttpRequestParser&) = delete;
    THttpRequestParser& operator=(const THttpRequestParser&) = delete;

    void feed(QByteArrayView bytes);
    // Parses the next request from the buffered bytes. After Failed every call returns Failed.
    State next(THttpRequest& out);

    int errorStatus() const { return m_errorStatus; } // 400, 413 or 431 after Failed
    qsizetype bufferedBytes() const { return m_buffer.size() - m_consumed; }
    // True while a request has begun but is not complete (bytes are buffered or half parsed).
    bool midRequest() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    QByteArray m_buffer;
    qsizetype m_consumed = 0;
    int m_errorStatus = 0;
};
