#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

// Incremental parser of the answer to one HTTP/1.1 request (never HEAD). Pure: raw bytes in; the status,
// the body bytes and the end out. So split heads, chunked bodies, interim 1xx answers and answers that
// run to the close are tested on bytes. One parser per answer.
class THttpResponseParser {
public:
    static constexpr int kHeadLimit = 64 * 1024;

    enum class State {
        Head,   // the status line and header are not complete yet
        Body,   // the header is in; body bytes may follow
        Done,   // the answer is complete
        Failed, // the bytes are no HTTP answer, or the answer was cut; error() tells why
    };

    THttpResponseParser();
    ~THttpResponseParser();
    THttpResponseParser(const THttpResponseParser&) = delete;
    THttpResponseParser& operator=(const THttpResponseParser&) = delete;

    // Parses what it can of the bytes (after any of an earlier call left in mid-head). The body bytes
    // found are appended to body, decoded when chunked. Interim answers (100 Continue, ...) are passed
    // over. Bytes after the end of the answer are not parsed: surplus() counts them.
    State feed(QByteArrayView bytes, QByteArray& body);
    // The peer closed the connection: an answer whose body runs to the close ends here, any other is cut.
    State closed();

    State state() const { return m_state; }
    int status() const { return m_status; }
    const QByteArray& reason() const { return m_reason; }
    // Whether the connection may carry another request once the answer is Done.
    bool keepAlive() const { return m_keepAlive; }
    qsizetype surplus() const { return m_surplus; }
    const QString& error() const { return m_error; }

private:
    class TBeastParser;
    void startAnswer();
    void fail(const QString& why);
    qsizetype parse(QByteArrayView bytes, QByteArray& body);

    std::unique_ptr<TBeastParser> m_parser;
    QByteArray m_pending; // bytes the parser could not use yet (a head or chunk line in pieces)
    State m_state = State::Head;
    int m_status = 0;
    QByteArray m_reason;
    bool m_keepAlive = false;
    qsizetype m_surplus = 0;
    QString m_error;
};
