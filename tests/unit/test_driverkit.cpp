#include "engine/driverkit.h"

#include <gtest/gtest.h>

namespace {

TEST(DriverKit, IndexOfIgnoringCaseFoldsOnlyAToZ)
{
    const struct {
        QByteArray haystack, needle;
        qsizetype from, at;
    } cases[] = {
        {"abc</RESPONSE>", "</response>", 0, 3},
        {"</Response>x</Response>", "</RESPONSE>", 1, 12},
        {"</Response>", "</Response>", 12, -1},
        {"<Respons", "<Response>", 0, -1},
        {"M\xc4LLER", "m\xe4ller", 0, -1}, // bytes beyond ASCII compare as they are
        {"M\xe4LLER", "m\xe4ller", 0, 0},
        {"abc", "", 2, 2},
        {"abc", "C", -1, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IndexOfIgnoringCase(c.haystack, c.needle, c.from), c.at) << c.haystack.constData();
}

// Fed a byte at a time, the search finds what a search of the whole text finds, also where the text
// straddles two pieces.
TEST(DriverKit, AnAnswerSearchFindsWhatASearchOfTheWholeBufferFinds)
{
    const struct {
        QByteArray text, needle;
        Qt::CaseSensitivity cs;
        qsizetype from;
    } cases[] = {
        {"<PostList><Item/></POSTLIST>\x03", "</PostList>", Qt::CaseInsensitive, 0},
        {"HTTP/1.1 200 OK\r\nSuccess: 0\r\n\r\n<Body></Body>", "\r\n\r\n", Qt::CaseSensitive, 0},
        {"</Body><Body>x</Body>", "</Body>", Qt::CaseSensitive, 5},
        {"no end here", "</Body>", Qt::CaseSensitive, 0},
        {"\x02"
         "abc\x03",
         "\x03", Qt::CaseSensitive, 1},
    };
    for (const auto& c : cases) {
        TAnswerSearch search(c.needle, c.cs);
        QByteArray buffer;
        for (char byte : c.text) {
            buffer.append(byte);
            const qsizetype whole = c.cs == Qt::CaseSensitive ? buffer.indexOf(c.needle, c.from)
                                                              : IndexOfIgnoringCase(buffer, c.needle, c.from);
            ASSERT_EQ(search.In(buffer, 1, c.from), whole) << c.text.constData() << " at " << buffer.size();
        }
    }
}

TEST(DriverKit, AnAnswerSearchStartsOverWhenTheBufferWasReplaced)
{
    TAnswerSearch search("</Response>", Qt::CaseInsensitive);
    EXPECT_EQ(search.In("xx</Response>", 1), 2);
    EXPECT_EQ(search.In("</Response>", 2), 0); // another revision: not the place found before
    EXPECT_EQ(search.In("abc", 3), -1);
    EXPECT_EQ(search.In("abc</response>", 3), 3);
    EXPECT_EQ(search.In("ab", 3), -1); // shorter than before: taken as a new buffer all the same
}

} // namespace
