/*
 * Checks that the request parser gives the same requests and errors however the bytes are cut up
 * on arrival. A helper feeds a byte string in pieces of a chosen size and after each piece asks
 * for requests until none is ready; tests run it over several sizes and compare what came out. The
 * cases cover pipelining, keep-alive rules, size limits, refused transfer encodings and two
 * optional headers.
 */
#include "gateway/httprequestparser.h"

#include <gtest/gtest.h>

namespace {

using State = THttpRequestParser::State;

// Feeds the bytes in pieces of the given size and collects every request until the parser needs more
// or fails.
struct TParseRun {
    QList<THttpRequest> requests;
    State last = State::NeedMore;
    int errorStatus = 0;
};

TParseRun parseInPieces(const QByteArray& bytes, int pieceSize)
{
    THttpRequestParser parser;
    TParseRun run;
    // Feeding stops at the first failure, so last keeps the failed state and the requests
    // completed before it stay in the list.
    for (qsizetype at = 0; at < bytes.size() && run.last != State::Failed; at += pieceSize) {
        // mid() shortens the last piece when fewer bytes are left.
        parser.feed(bytes.mid(at, pieceSize));
        THttpRequest request;
        // One piece can complete several requests, so next has to be called until it stops
        // returning Ready. The same request object is refilled each time; with all bytes in one
        // piece, a query left over from an earlier request would show in the empty one of /sett.
        while ((run.last = parser.next(request)) == State::Ready)
            run.requests.append(request);
    }
    run.errorStatus = parser.errorStatus();
    return run;
}

// The body "ab=cd" runs straight into the next "GET". Only the Content-Length of 5 tells where one
// request ends and the other begins.
const QByteArray kPipelined = "GET /verify?room=101&mac=aa HTTP/1.1\r\nHost: x\r\n\r\n"
                              "POST /addpayment HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nab=cd"
                              "GET /sett HTTP/1.0\r\n\r\n";

TEST(HttpRequestParser, PipelinedRequestsComeOutInOrderWhateverThePieceSize)
{
    // Size 1 cuts every CRLF in two, while 100000 is more than the whole text and hands over all
    // three requests in one feed.
    for (int pieceSize : {1, 2, 7, 64, 100000}) {
        SCOPED_TRACE(pieceSize);
        const TParseRun run = parseInPieces(kPipelined, pieceSize);
        // An ASSERT leaves the test here, so the indexing below cannot run past the end of a short
        // list.
        ASSERT_EQ(run.requests.size(), 3);
        EXPECT_EQ(run.last, State::NeedMore);

        EXPECT_EQ(run.requests[0].method, "GET");
        EXPECT_TRUE(run.requests[0].isGet);
        EXPECT_EQ(run.requests[0].path, "/verify");
        EXPECT_EQ(run.requests[0].query, "room=101&mac=aa");
        // The version is one number: 11 for HTTP/1.1 and, further down, 10 for HTTP/1.0.
        EXPECT_EQ(run.requests[0].version, 11);
        // Without a Connection header the version decides: 1.1 keeps the connection open, 1.0 does
        // not.
        EXPECT_TRUE(run.requests[0].keepAlive);

        EXPECT_EQ(run.requests[1].method, "POST");
        EXPECT_FALSE(run.requests[1].isGet);
        EXPECT_TRUE(run.requests[1].knownMethod);
        EXPECT_EQ(run.requests[1].body, "ab=cd");

        EXPECT_EQ(run.requests[2].path, "/sett");
        EXPECT_EQ(run.requests[2].query, "");
        EXPECT_EQ(run.requests[2].version, 10);
        EXPECT_EQ(run.requests[2].versionText(), "HTTP/1.0");
        EXPECT_FALSE(run.requests[2].keepAlive);
    }
}

TEST(HttpRequestParser, HeadsAndTargets)
{
    // A Connection header overrides the default of the version, in both directions. The target is
    // divided at its first "?", and percent escapes are left in the query for a later step to
    // decode.
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray path, query;
        bool keepAlive;
        // An unknown method is not a parse error. The request still comes out as ready, and it is
        // up to the caller to look at this flag.
        bool knownMethod;
    } cases[] = {
        {"1.1 close", "GET /a?b=c HTTP/1.1\r\nConnection: close\r\n\r\n", "/a", "b=c", false, true},
        {"1.0 keep-alive", "GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "/a", "", true, true},
        {"second ? stays in query", "GET /a?b=c?d HTTP/1.1\r\n\r\n", "/a", "b=c?d", true, true},
        {"percent stays encoded", "GET /verify?lastname=M%C3%BCller HTTP/1.1\r\n\r\n", "/verify",
         "lastname=M%C3%BCller", true, true},
        {"unknown method", "BREW /pot HTTP/1.1\r\n\r\n", "/pot", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TParseRun run = parseInPieces(c.bytes, 3);
        ASSERT_EQ(run.requests.size(), 1);
        EXPECT_EQ(run.requests[0].path, c.path);
        EXPECT_EQ(run.requests[0].query, c.query);
        EXPECT_EQ(run.requests[0].keepAlive, c.keepAlive);
        EXPECT_EQ(run.requests[0].knownMethod, c.knownMethod);
    }
}

TEST(HttpRequestParser, FailuresGiveTheirStatusAndStick)
{
    // The value alone is as long as the whole head may be, so any head containing this field is
    // over the limit.
    const QByteArray bigField = "X-Fill: " + QByteArray(THttpRequestParser::kHeadLimit, 'a') + "\r\n";
    struct Case {
        const char* name;
        QByteArray bytes;
        int status;
        // Requests completed before the bad bytes must still be handed out, even if both arrive in
        // one piece, as in the last case. The endless head has no blank line, so the parser has to
        // give up on size alone without waiting for the end.
        int requestsBefore;
    } cases[] = {
        {"garbage", "\x01\x02 nonsense\r\n\r\n", 400, 0},
        {"bad version", "GET / HTTP/x.y\r\n\r\n", 400, 0},
        {"space in target", "GET /a b HTTP/1.1\r\n\r\n", 400, 0},
        {"bad header line", "GET / HTTP/1.1\r\nNoColon\r\n\r\n", 400, 0},
        {"head over the limit", "GET / HTTP/1.1\r\n" + bigField + "\r\n", 431, 0},
        {"endless head without end", "GET / HTTP/1.1\r\n" + bigField, 431, 0},
        {"body over the limit",
         "POST / HTTP/1.1\r\nContent-Length: " + QByteArray::number(THttpRequestParser::kBodyLimit + 1) +
             "\r\n\r\n" + QByteArray(THttpRequestParser::kBodyLimit + 1, 'b'),
         413, 0},
        {"good one then garbage", "GET / HTTP/1.1\r\n\r\n\x01\x02\r\n\r\n", 400, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int pieceSize : {1, 4096, 1 << 20}) {
            const TParseRun run = parseInPieces(c.bytes, pieceSize);
            EXPECT_EQ(run.last, State::Failed);
            EXPECT_EQ(run.errorStatus, c.status);
            EXPECT_EQ(run.requests.size(), c.requestsBefore);
        }
    }
}

TEST(HttpRequestParser, HeadJustUnderTheLimitIsAccepted)
{
    QByteArray head = "GET / HTTP/1.1\r\nX-Fill: ";
    const QByteArray tail = "\r\n\r\n";
    // The filler takes what the request line, the field name and the closing blank line leave
    // over, which makes the head exactly kHeadLimit bytes. The limit is thus inclusive, and the
    // ASSERT below guards the sum.
    head += QByteArray(THttpRequestParser::kHeadLimit - head.size() - tail.size(), 'a') + tail;
    ASSERT_EQ(head.size(), THttpRequestParser::kHeadLimit);
    const TParseRun run = parseInPieces(head, 1000);
    EXPECT_EQ(run.requests.size(), 1);
    EXPECT_EQ(run.last, State::NeedMore);
}

TEST(HttpRequestParser, IncompleteRequestWaitsForMore)
{
    THttpRequestParser parser;
    parser.feed("GET /verify HTTP/1.1\r\nHost: x\r\n");
    THttpRequest request;
    // The Host line is complete, but the blank line that ends the head is not there yet. The two
    // bytes fed next complete it.
    EXPECT_EQ(parser.next(request), State::NeedMore);
    parser.feed("\r\n");
    EXPECT_EQ(parser.next(request), State::Ready);
    EXPECT_EQ(request.path, "/verify");
    // A finished request leaves none of its bytes in the buffer, where they would be taken for the
    // start of the next one.
    EXPECT_EQ(parser.bufferedBytes(), 0);
}

} // namespace

namespace {

TEST(HttpRequestParser, ATransferEncodingFailsAtTheHeadWhateverThePieceSize)
{
    // The first chunk holds the seven bytes "ab=cdef"; fifty chunks of three and the closing zero
    // chunk follow. None of this may come out as a request once the head has been refused.
    const QByteArray chunkedBody = "7\r\nab=cdef\r\n" + QByteArray("3\r\nxyz\r\n").repeated(50) + "0\r\n\r\n";
    // The header is refused whatever its value, its letter case or the method, and "identity"
    // without a body fails as well.
    const QByteArray cases[] = {
        "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkedBody,
        "GET /a HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n" + chunkedBody,
        "GET /a HTTP/1.1\r\nTransfer-Encoding: identity\r\n\r\n",
        "GET / HTTP/1.1\r\n\r\nPOST /b HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkedBody,
    };
    int index = 0;
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(index++);
        for (int pieceSize : {1, 2, 5, 17, 4096}) {
            const TParseRun run = parseInPieces(bytes, pieceSize);
            EXPECT_EQ(run.last, State::Failed);
            EXPECT_EQ(run.errorStatus, 400);
            // Only the last case starts with "GET / ", blank included; the others go on with "/a".
            // It is the one with a complete request ahead of the refused head.
            EXPECT_EQ(run.requests.size(), bytes.startsWith("GET / ") ? 1 : 0);
        }
    }
    // A body by Content-Length still comes whole, however it is split.
    for (int pieceSize : {1, 3, 4096}) {
        // Again nothing separates the five body bytes from the next request line.
        const TParseRun run = parseInPieces(
            "POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\nab=cdGET /q HTTP/1.1\r\n\r\n", pieceSize);
        ASSERT_EQ(run.requests.size(), 2);
        EXPECT_EQ(run.requests[0].body, "ab=cd");
        EXPECT_EQ(run.requests[1].path, "/q");
    }
}

TEST(HttpRequestParser, OriginAndFetchSiteAreKeptWhenSent)
{
    const TParseRun sent = parseInPieces(
        "GET /sett HTTP/1.1\r\nOrigin: http://a.example\r\nSec-Fetch-Site: cross-site\r\n\r\n", 7);
    ASSERT_EQ(sent.requests.size(), 1);
    // An optional equals a plain value only if it is set, so this checks presence and content
    // together.
    EXPECT_EQ(sent.requests[0].origin, QByteArray("http://a.example"));
    EXPECT_EQ(sent.requests[0].fetchSite, QByteArray("cross-site"));
    const TParseRun bare = parseInPieces("GET /sett HTTP/1.1\r\n\r\n", 7);
    ASSERT_EQ(bare.requests.size(), 1);
    // A header that was not sent leaves the optional empty, which a caller can tell apart from a
    // header sent with an empty value.
    EXPECT_FALSE(bare.requests[0].origin.has_value());
    EXPECT_FALSE(bare.requests[0].fetchSite.has_value());
}

} // namespace
