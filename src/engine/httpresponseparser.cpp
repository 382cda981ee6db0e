#include "engine/httpresponseparser.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include <limits>
#include <utility>

namespace http = boost::beast::http;
using boost::beast::string_view;

// A Beast parser that keeps the status line and hands the body on; Beast itself tracks the lengths,
// chunking and Connection. No header field is kept: the drivers judge the body only.
class THttpResponseParser::TBeastParser final : public http::basic_parser<false> {
public:
    TBeastParser()
    {
        header_limit(THttpResponseParser::kHeadLimit);
        // The client enforces its own answer limit where it reads. (No limit at all, boost::none, is
        // taken for a limit of nothing by Boost 1.74.)
        body_limit(std::numeric_limits<std::uint64_t>::max());
        eager(true);
    }

    QByteArray* body = nullptr; // where the body bytes of the current put go
    int status = 0;
    QByteArray reason;

private:
    void on_request_impl(http::verb, string_view, string_view, int, boost::system::error_code&) override {}
    void on_response_impl(int code, string_view reasonText, int, boost::system::error_code&) override
    {
        status = code;
        reason = QByteArray(reasonText.data(), qsizetype(reasonText.size()));
    }
    void on_field_impl(http::field, string_view, string_view, boost::system::error_code&) override {}
    void on_header_impl(boost::system::error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, boost::system::error_code&) override {}
    std::size_t on_body_impl(string_view piece, boost::system::error_code&) override
    {
        body->append(piece.data(), qsizetype(piece.size()));
        return piece.size();
    }
    void on_chunk_header_impl(std::uint64_t, string_view, boost::system::error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, string_view piece, boost::system::error_code&) override
    {
        body->append(piece.data(), qsizetype(piece.size()));
        return piece.size();
    }
    void on_finish_impl(boost::system::error_code&) override {}
};

namespace {
bool isInterim(int status)
{
    // 101 switches the connection to another protocol: that is an end, not an interim answer.
    return status >= 100 && status < 200 && status != 101;
}
} // namespace

THttpResponseParser::THttpResponseParser()
{
    startAnswer();
}

THttpResponseParser::~THttpResponseParser() = default;

void THttpResponseParser::startAnswer()
{
    m_parser = std::make_unique<TBeastParser>();
    m_state = State::Head;
    m_status = 0;
    m_reason.clear();
}

void THttpResponseParser::fail(const QString& why)
{
    m_state = State::Failed;
    m_error = why;
    m_keepAlive = false;
    m_pending.clear();
}

THttpResponseParser::State THttpResponseParser::feed(QByteArrayView bytes, QByteArray& body)
{
    if (m_state == State::Done) {
        m_surplus += bytes.size();
        return m_state;
    }
    if (m_state == State::Failed || bytes.isEmpty())
        return m_state;
    // The common case parses the caller's bytes in place; only a remainder is copied.
    QByteArray joined;
    if (!m_pending.isEmpty()) {
        joined = std::exchange(m_pending, {});
        joined.append(bytes);
        bytes = joined;
    }
    const qsizetype used = parse(bytes, body);
    const QByteArrayView rest = bytes.sliced(used);
    if (m_state == State::Done)
        m_surplus += rest.size();
    else if (m_state != State::Failed)
        m_pending = rest.toByteArray();
    return m_state;
}

qsizetype THttpResponseParser::parse(QByteArrayView bytes, QByteArray& body)
{
    qsizetype offset = 0;
    while (offset < bytes.size() && (m_state == State::Head || m_state == State::Body)) {
        m_parser->body = &body;
        boost::system::error_code ec;
        const std::size_t used = m_parser->put(
            boost::asio::const_buffer(bytes.data() + offset, size_t(bytes.size() - offset)), ec);
        offset += qsizetype(used);
        if (ec == http::error::need_more)
            break;
        if (ec) {
            fail(QStringLiteral("Not an HTTP answer: %1").arg(QString::fromStdString(ec.message())));
            break;
        }
        if (m_parser->is_header_done()) {
            m_state = State::Body;
            m_status = m_parser->status;
            m_reason = m_parser->reason;
        }
        if (m_parser->is_done()) {
            if (isInterim(m_status)) {
                startAnswer();
                continue;
            }
            m_state = State::Done;
            m_keepAlive = m_status != 101 && m_parser->keep_alive();
        } else if (used == 0) {
            break;
        }
    }
    return offset;
}

THttpResponseParser::State THttpResponseParser::closed()
{
    if (m_state != State::Head && m_state != State::Body)
        return m_state;
    boost::system::error_code ec;
    if (m_state == State::Body)
        m_parser->put_eof(ec);
    if (m_state == State::Head || ec || !m_parser->is_done()) {
        fail(QStringLiteral("The connection closed before the answer was complete"));
        return m_state;
    }
    m_state = State::Done;
    m_keepAlive = false;
    return m_state;
}
