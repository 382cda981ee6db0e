#include "gateway/httprequestparser.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <cstring>
#include <optional>

namespace http = boost::beast::http;
using boost::beast::string_view;

QByteArray THttpRequest::versionText() const
{
    return "HTTP/" + QByteArray::number(version / 10) + "." + QByteArray::number(version % 10);
}

namespace {

// Copies into the array's own storage, so a reused request allocates only when it must grow.
void assignBytes(QByteArray& to, const char* data, qsizetype size)
{
    to.resize(size);
    if (size > 0)
        std::memcpy(to.data(), data, size_t(size));
}

// A Beast parser that keeps no header fields: the endpoint needs the request line, persistence and the
// body, and Beast itself tracks Connection and the lengths. Nothing is allocated per request.
class TRequestParser final : public http::basic_parser<true> {
public:
    explicit TRequestParser(THttpRequest& out) : m_out(out)
    {
        header_limit(THttpRequestParser::kHeadLimit);
        body_limit(THttpRequestParser::kBodyLimit);
        eager(true);
    }

private:
    void on_request_impl(http::verb method, string_view methodText, string_view target, int version,
                         boost::system::error_code&) override
    {
        static const QByteArray kGet = QByteArrayLiteral("GET");
        m_out.isGet = method == http::verb::get;
        m_out.knownMethod = method != http::verb::unknown;
        if (m_out.isGet)
            m_out.method = kGet;
        else
            m_out.method = QByteArray(methodText.data(), qsizetype(methodText.size()));
        m_out.version = version;
        assignBytes(m_out.target, target.data(), qsizetype(target.size()));
        const char* question = static_cast<const char*>(std::memchr(target.data(), '?', target.size()));
        const qsizetype pathSize = question ? qsizetype(question - target.data()) : qsizetype(target.size());
        assignBytes(m_out.path, target.data(), pathSize);
        if (question)
            assignBytes(m_out.query, question + 1, qsizetype(target.size()) - pathSize - 1);
        else
            m_out.query.resize(0);
        m_out.body.resize(0);
        m_out.origin.reset();
        m_out.fetchSite.reset();
        m_transferEncoding = false;
    }
    void on_response_impl(int, string_view, int, boost::system::error_code&) override {}
    // Only the fields the endpoint acts on are kept: "/sett" refuses what a browser sends from a web page.
    void on_field_impl(http::field name, string_view nameText, string_view value,
                       boost::system::error_code&) override
    {
        if (name == http::field::origin)
            m_out.origin = QByteArray(value.data(), qsizetype(value.size()));
        else if (name == http::field::transfer_encoding)
            m_transferEncoding = true;
        else if (boost::beast::iequals(nameText, "Sec-Fetch-Site"))
            m_out.fetchSite = QByteArray(value.data(), qsizetype(value.size()));
    }
    void on_header_impl(boost::system::error_code& ec) override
    {
        m_out.keepAlive = keep_alive();
        // The endpoint takes GET only: an encoded (chunked) body is refused before any of it is parsed.
        if (m_transferEncoding)
            ec = http::error::bad_transfer_encoding;
    }
    void on_body_init_impl(const boost::optional<std::uint64_t>&, boost::system::error_code&) override {}
    std::size_t on_body_impl(string_view body, boost::system::error_code&) override
    {
        m_out.body.append(body.data(), qsizetype(body.size()));
        return body.size();
    }
    void on_chunk_header_impl(std::uint64_t, string_view, boost::system::error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, boost::system::error_code&) override
    {
        m_out.body.append(body.data(), qsizetype(body.size()));
        return body.size();
    }
    void on_finish_impl(boost::system::error_code&) override { m_out.keepAlive = keep_alive(); }

    THttpRequest& m_out;
    bool m_transferEncoding = false;
};

int statusForError(const boost::system::error_code& ec)
{
    if (ec == http::error::header_limit)
        return 431;
    if (ec == http::error::body_limit)
        return 413;
    return 400;
}

} // namespace

struct THttpRequestParser::Impl {
    // The request being parsed; handed out by swapping, so the caller's old arrays are reused here.
    THttpRequest pending;
    std::optional<TRequestParser> parser;
    bool started = false; // some bytes of the current request were taken

    void fresh()
    {
        parser.emplace(pending);
        started = false;
    }
};

THttpRequestParser::THttpRequestParser() : m_impl(std::make_unique<Impl>())
{
    m_impl->fresh();
}

THttpRequestParser::~THttpRequestParser() = default;

void THttpRequestParser::feed(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_consumed > 0) {
        m_buffer.remove(0, m_consumed);
        m_consumed = 0;
    }
    m_buffer.append(bytes.data(), bytes.size());
}

bool THttpRequestParser::midRequest() const
{
    return m_impl->started || bufferedBytes() > 0;
}

THttpRequestParser::State THttpRequestParser::next(THttpRequest& out)
{
    if (m_errorStatus != 0)
        return State::Failed;
    auto& parser = *m_impl->parser;
    while (!parser.is_done()) {
        const qsizetype available = m_buffer.size() - m_consumed;
        if (available == 0)
            return State::NeedMore;
        boost::system::error_code ec;
        const std::size_t used = parser.put(
            boost::asio::const_buffer(m_buffer.constData() + m_consumed, std::size_t(available)), ec);
        m_consumed += qsizetype(used);
        if (used > 0)
            m_impl->started = true;
        if (ec == http::error::need_more) {
            if (used == 0)
                return State::NeedMore;
            continue;
        }
        if (ec) {
            m_errorStatus = statusForError(ec);
            return State::Failed;
        }
    }
    const QHostAddress peer = out.peer;
    std::swap(out, m_impl->pending);
    out.peer = peer;
    m_impl->fresh();
    if (m_consumed == m_buffer.size()) {
        // Keep a small buffer for the next request; give a large one back.
        if (m_buffer.capacity() > 4096)
            m_buffer = QByteArray();
        else
            m_buffer.resize(0);
        m_consumed = 0;
    }
    return State::Ready;
}
