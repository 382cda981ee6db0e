// The hotspot request parser fed in pieces, then what the routes do with a request: query preparation,
// parameter reading, the amount and the birth date.
#include "fuzzsupport.h"

#include "gateway/hotspotquery.h"
#include "gateway/httprequestparser.h"
#include "gateway/interfaceapi.h"

#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput input(data, size);
    // Gives pieces of 1 to 64 bytes, or steps of 97 up to 1 + 63 * 97 = 6112, so both tiny splits
    // and large chunks reach the parser.
    const int pieceSize = 1 + input.choice(64) * (input.choice(2) ? 1 : 97);
    const QByteArray bytes = input.rest();
    THttpRequestParser parser;
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
        parser.feed(bytes.mid(at, pieceSize));
        THttpRequest request;
        THttpRequestParser::State state;
        // One piece can complete several requests, so the parser is drained until it stops giving
        // Ready.
        while ((state = parser.next(request)) == THttpRequestParser::State::Ready) {
            if (request.body.size() > THttpRequestParser::kBodyLimit)
                std::abort();
            // Reset for each request, so no birth date part carries over from the one before.
            QByteArray day = "0", month = "0", year = "0";
            for (const QByteArray& line : PrepareQuery(request.query)) {
                const QByteArray name = ParamName(line);
                const QByteArray value = ParamValue(line);
                ParamFlag(line);
                if (IsInteger(value)) {
                    try {
                        ParamInt(line);
                    } catch (const std::exception&) {
                        std::abort(); // IsInteger promised a number
                    }
                }
                try {
                    // A refusal by runtime_error is fine; a negative amount that was accepted is
                    // not.
                    if (ParseAmount(value).Cents() < 0)
                        std::abort();
                } catch (const std::runtime_error&) {
                }
                // When a key is repeated, the last value wins.
                if (KeyMatches(line, "birth_day"))
                    day = value;
                if (KeyMatches(line, "birth_month"))
                    month = value;
                if (KeyMatches(line, "birth_year"))
                    year = value;
            }
            // The parts may be any text here, not just numbers, and the result is ignored: the
            // call only has to return.
            BirthDateFrom(day, month, year);
        }
        // A failure must carry one of these three statuses, and it ends the feeding, as the parser
        // is not used after it.
        if (state == THttpRequestParser::State::Failed) {
            const int status = parser.errorStatus();
            if (status != 400 && status != 413 && status != 431)
                std::abort();
            break;
        }
    }
    return 0;
}
