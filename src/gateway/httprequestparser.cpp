#include "gateway/httprequestparser.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>

namespace http = boost::beast::http;

QByteArray THttpRequest::versionText() const
{
    return "HTTP/" + QByteArray::number(version / 10) + "." + QByteArray::number(version % 10);
}

struct THttpRequestParser::Impl {
    std::optional<http::request_parser<http::string_body>> parser;

    void fresh()
    {
        parser.emplace();
        parser->header_limit(THttpRequestParser::kHeadLimit);
        parser->body_limit(THttpRequestParser::kBodyLimit);
        // Not eager: put() stops after the head, so a Transfer-Encoding is refused before any body is
        // parsed (Beast 1.74 asserts on some split chunked bodies).
        parser->eager(false);
        headChecked = false;
    }
    bool headChecked = false;
};

THttpRequestParser::THttpRequestParser() : m_impl(std::make_unique<Impl>())
{
    m_impl->fresh();
}

THttpRequestParser::~THttpRequestParser() = default;

void THttpRequestParser::feed(const QByteArray& bytes)
{
    if (m_consumed > 0) {
        m_buffer.remove(0, m_consumed);
        m_consumed = 0;
    }
    m_buffer.append(bytes);
}

static int statusForError(const boost::system::error_code& ec)
{
    if (ec == http::error::header_limit)
        return 431;
    if (ec == http::error::body_limit)
        return 413;
    return 400;
}

static THttpRequest toRequest(const http::request<http::string_body>& msg)
{
    THttpRequest r;
    const auto method = msg.method_string();
    r.method = QByteArray(method.data(), qsizetype(method.size()));
    r.isGet = msg.method() == http::verb::get;
    r.knownMethod = msg.method() != http::verb::unknown;
    r.version = int(msg.version());
    const auto target = msg.target();
    r.target = QByteArray(target.data(), qsizetype(target.size()));
    const qsizetype q = r.target.indexOf('?');
    r.path = q < 0 ? r.target : r.target.left(q);
    r.query = q < 0 ? QByteArray() : r.target.mid(q + 1);
    r.keepAlive = msg.keep_alive();
    r.body = QByteArray(msg.body().data(), qsizetype(msg.body().size()));
    // "/sett" refuses what a browser sends from a web page.
    if (const auto it = msg.find(http::field::origin); it != msg.end())
        r.origin = QByteArray(it->value().data(), qsizetype(it->value().size()));
    if (const auto it = msg.find("Sec-Fetch-Site"); it != msg.end())
        r.fetchSite = QByteArray(it->value().data(), qsizetype(it->value().size()));
    return r;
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
        const std::size_t used =
            parser.put(boost::asio::const_buffer(m_buffer.constData() + m_consumed, std::size_t(available)), ec);
        m_consumed += qsizetype(used);
        if (parser.is_header_done() && !m_impl->headChecked) {
            m_impl->headChecked = true;
            // The endpoint takes GET only; a chunked or otherwise encoded body is never read.
            if (parser.get().count(http::field::transfer_encoding) > 0) {
                m_errorStatus = 400;
                return State::Failed;
            }
            parser.eager(true);
        }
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
    out = toRequest(parser.get());
    m_impl->fresh();
    if (m_consumed == m_buffer.size()) {
        m_buffer.clear();
        m_consumed = 0;
    }
    return State::Ready;
}
