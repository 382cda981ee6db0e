/*
 * Checks the conversions between UTF-8, Unicode strings and the one-byte Windows-1252 code page,
 * and the byte-wise helpers for case and length. Strict recognition of UTF-8 matters most, because
 * the guessing functions must tell UTF-8 from code-page bytes by form alone. Characters without a
 * place in the code page turn into question marks, so that direction can lose text. The cases are
 * tables run through a loop, and they share no changing state.
 */
#include "base/text8bit.h"

#include <gtest/gtest.h>

namespace {

// A pair must hold in both directions, so only characters with a byte of their own belong here.
// Bytes that include a nul need an explicit length, or the literal would end at the nul.
struct TCodePageCase {
    const char* name;
    QByteArray bytes;
    QString text;
};

// Bytes that map one to one between the code page and Unicode.
const TCodePageCase kRoundTrips[] = {
    {"ascii", "Room 101", QStringLiteral("Room 101")},
    {"latin1 range", "M\xFCller \xC9\xE9", QString::fromUtf8("Müller Éé")},
    {"euro and quotes", "\x80 \x93x\x94 \x85", QString::fromUtf8("€ “x” …")},
    {"high table ends", "\x8A\x8C\x8E\x9A\x9C\x9E\x9F", QString::fromUtf8("ŠŒŽšœžŸ")},
    {"undefined bytes keep their value", "\x81\x8D\x8F\x90\x9D",
     QString::fromUtf16(u"\u0081\u008D\u008F\u0090\u009D")},
    {"nul byte", QByteArray("a\0b", 3), QString::fromUtf16(u"a\u0000b", 3)},
};

TEST(Text8bit, CodePageRoundTrips)
{
    for (const auto& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fromCodePage(c.bytes), c.text);
        EXPECT_EQ(toCodePage(c.text), c.bytes);
    }
}

TEST(Text8bit, UnmappableCharactersBecomeQuestionMarks)
{
    // U+0080 is refused because byte 80 already means the euro sign, whereas U+0081 passes in the
    // round trips because byte 81 has no other character. The split literal keeps the d from being
    // read as a further hex digit of F3.
    const struct {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {QString::fromUtf8("Łódź"), "?\xF3"
                                    "d?"},
        {QString::fromUtf8("日本"), "??"},
        {QString::fromUtf8("a😀b"), "a?b"},           // one mark per code point, not per UTF-16 unit
        {QString::fromUtf16(u"\u0080\u009F"), "??"}, // C1 controls whose bytes carry other characters
        {QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b"), "a?b"}, // lone surrogates
        {QStringLiteral("x") + QChar(0xDC00), "x?"},
        {QString(QChar(0xD83D)), "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(toCodePage(c.text), c.bytes);
    }
}

TEST(Text8bit, WellFormedUtf8)
{
    // Overlong forms spell a character in more bytes than it needs: C0 AF carries the bits of 2F,
    // a plain slash. ED A0 80 would be the surrogate U+D800, and F4 90 80 80 would be U+110000,
    // one past the largest code point.
    const struct {
        const char* name;
        QByteArray bytes;
        bool wellFormed;
    } cases[] = {
        {"empty", "", true},
        {"ascii", "SMITH", true},
        {"two-byte", "M\xC3\xBCller", true},
        {"three-byte euro", "\xE2\x82\xAC", true},
        {"four-byte", "\xF0\x9F\x98\x80", true},
        {"largest code point", "\xF4\x8F\xBF\xBF", true},
        {"code-page umlaut", "M\xFCller", false},
        {"lone continuation", "\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong nul", "\xC0\x80", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"overlong four-byte", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false},
        {"cut sequence", "ab\xE2\x82", false},
        {"bad continuation", "\xC3\x28", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isWellFormedUtf8(c.bytes), c.wellFormed);
    }
}

TEST(Text8bit, Utf8AndCodePageConversions)
{
    EXPECT_EQ(utf8ToCodePage("M\xC3\xBCller \xE2\x82\xAC"), QByteArray("M\xFCller \x80"));
    EXPECT_EQ(codePageToUtf8("M\xFCller \x80"), QByteArray("M\xC3\xBCller \xE2\x82\xAC"));
    // Three bytes of UTF-8 are one character and so leave one question mark.
    EXPECT_EQ(utf8ToCodePage("\xE6\x97\xA5"), QByteArray("?"));
    EXPECT_EQ(utf8ToCodePage("a\xFF"
                             "b"),
              QByteArray("a?b")); // malformed input is marked, not dropped
}

TEST(Text8bit, DecodeGuessing)
{
    // C3 BC would also be two valid code-page characters, so well-formed UTF-8 has to be tried
    // first. A lone FC is not UTF-8 and falls back to the code page.
    EXPECT_EQ(decodeGuessing("M\xC3\xBCller"), QString::fromUtf8("Müller"));
    EXPECT_EQ(decodeGuessing("M\xFCller"), QString::fromUtf8("Müller"));
    EXPECT_EQ(decodeGuessing("plain"), QStringLiteral("plain"));
}

TEST(Text8bit, GuessedTextBackInTheCodePage)
{
    // Text already in the code page comes back unchanged, so converting such a name a second time
    // does no harm.
    const struct {
        QByteArray in, out;
    } cases[] = {
        {"plain Smith", "plain Smith"},
        {"M\xC3\xBCller", "M\xFCller"}, // UTF-8
        {"M\xFCller", "M\xFCller"},     // already the code page
        {"\xE2\x82\xAC 5", "\x80 5"},   // the euro sign of Windows-1252
        {"\xE6\x97\xA5", "?"},          // no place in the code page
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guessedToCodePage(c.in), c.out) << c.in.toStdString();
}

TEST(Text8bit, AsciiCaseOnlyTouchesAtoZ)
{
    EXPECT_EQ(asciiUpper("abc xyz 09 {}`@"), QByteArray("ABC XYZ 09 {}`@"));
    EXPECT_EQ(asciiUpper("m\xFCller"), QByteArray("M\xFCLLER"));
    EXPECT_TRUE(asciiEqualsIgnoreCase("Smith", "SMITH"));
    // FC and DC are the small and capital ü of the code page and differ by 20 hex like ASCII
    // letters, yet they must stay different here.
    EXPECT_FALSE(asciiEqualsIgnoreCase("m\xFC", "M\xDC"));
    EXPECT_FALSE(asciiEqualsIgnoreCase("Smith", "Smith "));
    EXPECT_FALSE(asciiEqualsIgnoreCase("[", "{")); // differ by 0x20 but are not letters
}

TEST(Text8bit, CutToCapacity)
{
    // The capacity counts bytes: 12 are cut to the first 10, a text of exactly the capacity stays
    // whole, and a negative capacity acts like 0.
    EXPECT_EQ(cutTo("0123456789AB", 10), QByteArray("0123456789"));
    EXPECT_EQ(cutTo("short", 10), QByteArray("short"));
    EXPECT_EQ(cutTo("exact", 5), QByteArray("exact"));
    EXPECT_EQ(cutTo("any", 0), QByteArray());
    EXPECT_EQ(cutTo("any", -3), QByteArray());
}

} // namespace
