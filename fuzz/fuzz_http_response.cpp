// The PMS answer parser of the HTTP client fed in pieces, the connection closing at the end or not.
// The same bytes fed whole must give the same answer: pieces never change what is parsed. (Garbage may
// be refused sooner or later depending on how much of it was seen at once; only a parsed answer must
// be the same.)
#include "fuzzsupport.h"

#include "engine/httpresponseparser.h"

#include <cstdlib>

namespace {
using State = THttpResponseParser::State;

struct TOutcome {
    State state;
    int status;
    QByteArray body;
    bool keepAlive;
    qsizetype surplus;
};

TOutcome parse(const QByteArray& bytes, qsizetype pieceSize, bool closes)
{
    THttpResponseParser parser;
    QByteArray body;
    State state = State::Head;
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
        const qsizetype before = body.size();
        const State was = state;
        state = parser.feed(QByteArrayView(bytes).sliced(at, qMin(pieceSize, bytes.size() - at)), body);
        if ((was == State::Done || was == State::Failed) && (state != was || body.size() != before))
            std::abort(); // an ended answer takes nothing more
    }
    if (closes)
        state = parser.closed();
    if (state == State::Failed && (parser.error().isEmpty() || parser.keepAlive()))
        std::abort();
    if (state == State::Done && (parser.status() < 0 || parser.status() > 999))
        std::abort();
    return {state, parser.status(), body, parser.keepAlive(), parser.surplus()};
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput input(data, size);
    const qsizetype pieceSize = 1 + input.choice(64) * (input.choice(2) ? 1 : 97);
    const bool closes = input.choice(2) == 1;
    const QByteArray bytes = input.rest();
    const TOutcome pieces = parse(bytes, pieceSize, closes);
    const TOutcome whole = parse(bytes, qMax<qsizetype>(1, bytes.size()), closes);
    if ((pieces.state == State::Done) != (whole.state == State::Done))
        std::abort();
    if (whole.state == State::Done &&
        (pieces.status != whole.status || pieces.body != whole.body || pieces.keepAlive != whole.keepAlive ||
         pieces.surplus != whole.surplus))
        std::abort();
    return 0;
}
