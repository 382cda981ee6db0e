/*
 * Checks how an HTTP answer is read as its bytes come in. Feeding a piece returns the parser's
 * state and puts the decoded body bytes into the caller's array; a separate call reports that the
 * peer closed the connection, which ends some answers properly and cuts others short. One table of
 * answers is run whole, in pieces of seven and byte by byte, and has to end the same each time.
 * Two further tests cover the limit on the head and the handing out of the body in pieces.
 */
#include "engine/httpresponseparser.h"

#include <gtest/gtest.h>

namespace {

using State = THttpResponseParser::State;

struct TAnswerCase {
    const char* name;
    QByteArray raw;
    bool peerCloses; // the connection ends after the raw bytes
    // The state after the last call, which is the report of the close if peerCloses is set and the
    // last feed otherwise.
    State end;
    // Rows that end in Failed carry 0 and an empty body as fillers; for them only the error text
    // and keepAlive are checked.
    int status;
    QByteArray body;
    bool keepAlive;
    // Bytes that came after the end of the answer: "okEXTRA" with a length of 2 leaves 5.
    qsizetype surplus;
};
// GoogleTest finds this function through the type's namespace and prints the name in place of the
// raw bytes, so it has to stay in the same namespace as the struct.
void PrintTo(const TAnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

struct TRun {
    State state = State::Head;
    int status = 0;
    QByteArray body;
    bool keepAlive = false;
    qsizetype surplus = 0;
    QString error;
};

TRun parseInPieces(const TAnswerCase& c, int pieceSize)
{
    THttpResponseParser parser;
    TRun run;
    // Feeding goes on after Done or Failed, so a failure has to last and surplus has to add up
    // over later calls. The pieces all go to one body, which is right only if feed appends to it.
    // sliced() needs a range that fits, hence the qMin for the last piece.
    for (qsizetype at = 0; at < c.raw.size(); at += pieceSize)
        run.state = parser.feed(
            QByteArrayView(c.raw).sliced(at, qMin<qsizetype>(pieceSize, c.raw.size() - at)), run.body);
    // For a body without a length the close is the regular end and gives Done. With Content-Length
    // or chunks still outstanding, or inside the head, it gives Failed.
    if (c.peerCloses)
        run.state = parser.closed();
    run.status = parser.status();
    run.keepAlive = parser.keepAlive();
    run.surplus = parser.surplus();
    run.error = parser.error();
    return run;
}

// Chunks of 5, 3 and 2 bytes join to "<a>123</a>". The extension after the first size and the
// trailer after the zero chunk are read past and count neither as body nor as surplus.
const QByteArray kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "5;ext=1\r\n<a>12\r\n3\r\n3</\r\n2\r\na>\r\n0\r\nX-Trailer: t\r\n\r\n";

// The empty fixture only carries the parameter type that TEST_P needs.
class HttpResponseParserCases : public ::testing::TestWithParam<TAnswerCase> {};

// Every case whole, in small pieces and byte by byte: a head or chunk line split anywhere is the same.
TEST_P(HttpResponseParserCases, ParsesTheSameWhateverThePieces)
{
    const TAnswerCase& c = GetParam();
    for (int pieceSize : {100000, 7, 1}) {
        SCOPED_TRACE(pieceSize);
        const TRun run = parseInPieces(c, pieceSize);
        EXPECT_EQ(run.state, c.end) << run.error.toStdString();
        if (c.end == State::Failed) {
            EXPECT_FALSE(run.error.isEmpty());
            // A connection whose answer could not be read must not be used again.
            EXPECT_FALSE(run.keepAlive);
            // Status, body and surplus of a failed run are left unchecked.
            continue;
        }
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.body, c.body);
        EXPECT_EQ(run.keepAlive, c.keepAlive);
        EXPECT_EQ(run.surplus, c.surplus);
    }
}

// The lambda makes each case name part of the test name, so names have to be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, HttpResponseParserCases,
    ::testing::Values(
        TAnswerCase{"LengthKeptAlive", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n<a/>\n", false,
                    State::Done, 200, "<a/>\n", true, 0},
        TAnswerCase{"ConnectionClose", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok",
                    false, State::Done, 200, "ok", false, 0},
        TAnswerCase{"Http10ClosesByDefault", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false,
                    State::Done, 200, "ok", false, 0},
        TAnswerCase{"Http10KeepAlive",
                    "HTTP/1.0 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok", false,
                    State::Done, 200, "ok", true, 0},
        TAnswerCase{"ChunkedDecoded", kChunked, false, State::Done, 200, "<a>123</a>", true, 0},
        TAnswerCase{"BodyRunsToTheClose", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<a>all</a>", true,
                    State::Done, 200, "<a>all</a>", false, 0},
        TAnswerCase{"BodyToTheCloseStillOpen", "HTTP/1.1 200 OK\r\n\r\n<a>", false, State::Body, 200, "<a>",
                    false, 0},
        TAnswerCase{"InterimAnswerPassedOver",
                    "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 3\r\n\r\nnew",
                    false, State::Done, 201, "new", true, 0},
        TAnswerCase{"NoContent", "HTTP/1.1 204 No Content\r\n\r\n", false, State::Done, 204, "", true, 0},
        TAnswerCase{"ErrorStatusWithBody",
                    "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\noops", false, State::Done,
                    500, "oops", true, 0},
        TAnswerCase{"BytesAfterTheAnswer", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA", false,
                    State::Done, 200, "ok", true, 5},
        TAnswerCase{"HeadNotComplete", "HTTP/1.1 200 OK\r\nContent-Len", false, State::Head, 0, "", false, 0},
        TAnswerCase{"CutInTheBody", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", true, State::Failed,
                    0, "", false, 0},
        TAnswerCase{"CutInAChunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc", true,
                    State::Failed, 0, "", false, 0},
        TAnswerCase{"ClosedInTheHead", "HTTP/1.1 200 OK\r\n", true, State::Failed, 0, "", false, 0},
        TAnswerCase{"NotHttp", "SSH-2.0-OpenSSH_9.2\r\n\r\n", false, State::Failed, 0, "", false, 0},
        TAnswerCase{"BadLength", "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n", false, State::Failed, 0, "",
                    false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A head that never ends is refused once past the limit, not buffered without end.
TEST(HttpResponseParser, EndlessHeadFailsPastTheLimit)
{
    THttpResponseParser parser;
    QByteArray body;
    State state = parser.feed("HTTP/1.1 200 OK\r\n", body);
    const QByteArray field = "X-Filler: " + QByteArray(1000, 'f') + "\r\n";
    // The loop gives up after about twice the limit in fields of 1012 bytes. A parser that never
    // refused would then fail the check below and not keep the test running forever.
    for (int i = 0; i < 2 * THttpResponseParser::kHeadLimit / field.size() && state == State::Head; ++i)
        state = parser.feed(field, body);
    EXPECT_EQ(state, State::Failed);
    EXPECT_TRUE(body.isEmpty());
}

// The body of each feed is handed out as it is parsed, so a large answer streams through.
TEST(HttpResponseParser, BodyComesOutPieceByPiece)
{
    THttpResponseParser parser;
    QByteArray piece;
    EXPECT_EQ(parser.feed("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nab", piece), State::Body);
    EXPECT_EQ(piece, "ab");
    // feed appends, so the array has to be emptied to see just the bytes of the next piece.
    piece.clear();
    EXPECT_EQ(parser.feed("cd", piece), State::Body);
    EXPECT_EQ(piece, "cd");
    piece.clear();
    // The sixth byte completes the length, and the same feed that brings it returns Done; no close
    // is needed.
    EXPECT_EQ(parser.feed("ef", piece), State::Done);
    EXPECT_EQ(piece, "ef");
}

} // namespace
