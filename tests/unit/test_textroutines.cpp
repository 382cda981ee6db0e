/*
 * Checks the text helpers behind guest matching and message handling: splitting, date parsing,
 * checksums and name comparison. The name tests build on each other: names are brought to
 * upper-case UTF-8, cut or joined into a pair for hotspot and PMS, and that pair is then judged
 * word by word by NameMatchWords. The comparison functions only prepare the pair, so their tests
 * have to call the matcher themselves. Most tests are tables whose trace names the failing row.
 */
#include "base/textroutines.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(TextRoutines, CollapseSpaces)
{
    // Two different rules meet here: at the ends, blanks and control characters are both removed,
    // while inside the text only runs of blanks shrink to one and tabs stay as they are.
    const struct {
        QByteArray in, out;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"John  Smith ", "John Smith"},
        {"  a   b  c  ", "a b c"},
        {"a\t\tb", "a\t\tb"}, // only blanks collapse
        {"\t a \r\n", "a"},   // controls trimmed at both ends
        {"\x01 x \x1F", "x"},
        {"a \t b", "a \t b"},
        {"M\xFCller  \xA0", "M\xFCller \xA0"}, // bytes above 127 are text, not blanks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(CollapseSpaces(c.in), c.out);
    }
}

TEST(TextRoutines, SplitText)
{
    using L = QList<QByteArray>;
    // A positive limit is the largest number of pieces, and the last piece keeps the rest unsplit:
    // a;b;c with limit 2 gives a and b;c. Zero or a negative limit means no limit. Empty pieces at
    // the start and in the middle are kept, so positions stay meaningful.
    const struct {
        QByteArray delimiter, text;
        int limit;
        L pieces;
    } cases[] = {
        {" ", "A  B", 0, L{"A", "", "B"}},
        {";", "a;b;c", 2, L{"a", "b;c"}},
        {";", "a;b;c", 0, L{"a", "b", "c"}},
        {";", "a;b;c", 1, L{"a;b;c"}},
        {";", "a;b;c", 3, L{"a", "b", "c"}},
        {";", "a;b;c", 9, L{"a", "b", "c"}},
        {";", "a;b;c", -1, L{"a", "b", "c"}},
        {";", "", 0, L{}},
        {";", ";a", 0, L{"", "a"}},
        {";", "a;", 0, L{"a"}}, // a trailing delimiter adds no empty piece
        {";", "a;;", 0, L{"a", ""}},
        {";", ";", 0, L{""}},
        {"::", "a::b:c::", 0, L{"a", "b:c"}},
        {"", "abc", 0, L{"abc"}}, // an empty delimiter cannot split
        {";", "abc", 0, L{"abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            ("'" + c.delimiter + "' on '" + c.text + "' limit " + QByteArray::number(c.limit)).toStdString());
        EXPECT_EQ(SplitText(c.delimiter, c.text, c.limit), c.pieces);
    }
}

TEST(TextRoutines, TextInListIsExact)
{
    // Neither case nor blanks are evened out, so a caller that wants a looser test must normalize
    // both sides first.
    const QList<QByteArray> list{"ANN", "Smith"};
    EXPECT_TRUE(TextInList("ANN", list));
    EXPECT_FALSE(TextInList("ann", list));
    EXPECT_FALSE(TextInList("Smith ", list));
    EXPECT_FALSE(TextInList("", list));
    EXPECT_FALSE(TextInList("ANN", {}));
}

TEST(TextRoutines, ParseDateByPattern)
{
    // Each pattern letter marks the position of a digit, in either case, with NN for minutes
    // because MM is the month. Parts the pattern lacks leave the time at midnight. Two-digit years
    // up to 50 fall in the 2000s and later ones in the 1900s: 50 gives 2050, 51 gives 1951.
    const struct {
        QByteArray text, pattern;
        QDateTime expected;
    } cases[] = {
        {"20240229", "YYYYMMDD", QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
        {"202403151745", "YYYYMMDDHHNN", QDateTime(QDate(2024, 3, 15), QTime(17, 45))},
        {"202403151745", "yyyymmddhhnn", QDateTime(QDate(2024, 3, 15), QTime(17, 45))},
        {"15032024", "DDMMYYYY", QDateTime(QDate(2024, 3, 15), QTime(0, 0))},
        {"150350", "DDMMYY", QDateTime(QDate(2050, 3, 15), QTime(0, 0))},
        {"150351", "DDMMYY", QDateTime(QDate(1951, 3, 15), QTime(0, 0))},
        {"000101", "YYMMDD", QDateTime(QDate(2000, 1, 1), QTime(0, 0))},
        {"990101", "YYMMDD", QDateTime(QDate(1999, 1, 1), QTime(0, 0))},
        {"2024-03-15 08:05", "YYYY-MM-DD HH:NN", QDateTime(QDate(2024, 3, 15), QTime(8, 5))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.text + " / " + c.pattern).toStdString());
        EXPECT_EQ(ParseDateByPattern(c.text, c.pattern), c.expected);
    }
}

TEST(TextRoutines, ParseDateByPatternRejectsWhatMakesNoDate)
{
    // Text and pattern must have the same length, and the parts must form a real date and time;
    // nothing is rolled over, so 30 February does not become 1 March. A four-digit year 0000 is
    // refused although the two-digit 00 means 2000.
    const struct {
        const char* why;
        QByteArray text, pattern;
    } cases[] = {
        {"length mismatch gives all parts 0", "2024031", "YYYYMMDD"},
        {"longer text", "202403150", "YYYYMMDD"},
        {"empty text", "", "YYYYMMDD"},
        {"month 13", "20241301", "YYYYMMDD"},
        {"30 February", "20240230", "YYYYMMDD"},
        {"not a leap year", "20230229", "YYYYMMDD"},
        {"hour 24", "202403152400", "YYYYMMDDHHNN"},
        {"minute 60", "202403152360", "YYYYMMDDHHNN"},
        {"letters in the day", "202403xx", "YYYYMMDD"},
        {"year 0000", "00000101", "YYYYMMDD"},
        {"pattern without a year", "0101", "MMDD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Unusable text is reported by an exception and not by an invalid date, so callers have to
        // be ready to catch it.
        EXPECT_THROW(ParseDateByPattern(c.text, c.pattern), std::runtime_error);
    }
}

TEST(TextRoutines, ParseDateByPatternNamesTheBadText)
{
    try {
        ParseDateByPattern("20241301", "YYYYMMDD");
        // Reached only if the call returns normally; without it the test would pass when no
        // exception came.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("20241301"), std::string::npos) << e.what();
    }
}

TEST(TextRoutines, ByteSumHex)
{
    // Bytes count as 0 to 255, never negative, and the sum is padded to at least four digits but
    // not cut to them. 257 bytes of FF give 65535, which is FFFF; one more gives 65790, which is
    // 100FE.
    const struct {
        QByteArray text, hex;
    } cases[] = {
        {"", "0000"},
        {"A", "0041"},
        {"AB", "0083"},
        {"\xFF", "00FF"},
        {QByteArray(257, '\xFF'), "FFFF"},
        {QByteArray(258, '\xFF'), "100FE"}, // past FFFF the sum takes more digits
        {"\x0A\x0B", "0015"},               // upper-case digits
        {QByteArray(1, '\0'), "0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex.toStdString());
        EXPECT_EQ(ByteSumHex(c.text), c.hex);
    }
}

TEST(TextRoutines, XorChecksum)
{
    // Equal bytes cancel out, so AA gives 0, and ABC gives 41 ^ 42 = 03, then 03 ^ 43 = 40. The
    // function takes in every byte it is given: whether the framing bytes 02 and 03 count is
    // decided by what the caller passes.
    const struct {
        QByteArray text;
        quint8 value;
    } cases[] = {
        {"", 0x00},
        {"A", 0x41},
        {"AA", 0x00},
        {"ABC", 0x41 ^ 0x42 ^ 0x43},
        {"\xFF\x0F", 0xF0},
        {"\x02PR|RN101|\x03", 0x02 ^ 'P' ^ 'R' ^ '|' ^ 'R' ^ 'N' ^ '1' ^ '0' ^ '1' ^ '|' ^ 0x03},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toHex().toStdString());
        EXPECT_EQ(XorChecksum(c.text), c.value);
    }
}

TEST(TextRoutines, NameMatchWords)
{
    // Every hotspot word must occur among the PMS words, in any order, while extra PMS words do no
    // harm. The arguments are therefore not interchangeable: SMITH matches JOHN SMITH, but not the
    // other way round. A repeated hotspot word fails unless the whole names are equal, so ANN ANN
    // cannot pass on the single ANN of ANN SMITH.
    const struct {
        QByteArray hotspot, pms;
        bool match;
    } cases[] = {
        {"John  Smith ", "SMITH JOHN", true},
        {"SMITH", "JOHN SMITH", true},
        {"JOHN SMITH", "SMITH", false},
        {"ANN ANN", "ANN SMITH", false},
        {"ANN ANN", "ANN ANN", true},
        {"ANN ANN", "ANN  ann", true},  // whole names equal after collapsing and case
        {"Ann ANN", "ANN SMITH", true}, // the repeat test is case-sensitive: "ANN" is not in {"Ann"}
        {"", "JOHN SMITH", true},       // no words: nothing can fail
        {"   ", "JOHN SMITH", true},
        {"", "", true},
        {"SMITH", "", false},
        {"smith", "Smith", true},
        {"MARY JANE", "JANE MARY WATSON", true},
        {"JOHN SMYTH", "JOHN SMITH", false},
        {"SMIT", "SMITH", false},        // words match whole, not by prefix
        {"\tSMITH", "JOHN SMITH", true}, // words are trimmed of controls
        {"M\xFCLLER", "HANS M\xFCLLER", true},
        {"M\xFCLLER", "HANS M\xDCLLER", false}, // only a to z ignore case
    };
    for (const auto& c : cases) {
        // The quotes make leading and trailing blanks visible in the trace.
        SCOPED_TRACE(("'" + c.hotspot + "' vs '" + c.pms + "'").toStdString());
        EXPECT_EQ(NameMatchWords(c.hotspot, c.pms), c.match);
    }
}

TEST(TextRoutines, NormalizeNameForCompare)
{
    // Input in either encoding ends as the same UTF-8 bytes, which is what makes names from
    // different sources comparable. The result can be longer than the input: ß becomes SS, and the
    // one-byte ü becomes a two-byte Ü.
    const struct {
        QByteArray in, out;
    } cases[] = {
        {"Smith", "SMITH"},
        {"M\xFCller", "M\xC3\x9CLLER"},     // code page
        {"M\xC3\xBCller", "M\xC3\x9CLLER"}, // UTF-8
        {"M\xC3\x9CLLER", "M\xC3\x9CLLER"},
        {"Gro\xDF", "GROSS"}, // full Unicode upper-casing
        {"\xC5\x82\xC3\xB3"
         "d\xC5\xBA",
         "\xC5\x81\xC3\x93"
         "D\xC5\xB9"}, // łódź in UTF-8
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.toHex().toStdString());
        EXPECT_EQ(NormalizeNameForCompare(c.in), c.out);
    }
}

TEST(TextRoutines, FirstLettersCountsCharactersNotBytes)
{
    const QByteArray mueller = "M\xC3\x9CLLER"; // MÜLLER, 6 characters in 7 bytes
    // Two characters are three bytes here; cutting by bytes would split the Ü and leave malformed
    // UTF-8.
    EXPECT_EQ(FirstLetters(mueller, 2), QByteArray("M\xC3\x9C"));
    EXPECT_EQ(FirstLetters(mueller, 6), mueller);
    EXPECT_EQ(FirstLetters(mueller, 7), mueller);
    EXPECT_EQ(FirstLetters(mueller, 0), QByteArray());
    EXPECT_EQ(FirstLetters(mueller, -1), QByteArray());
    EXPECT_EQ(FirstLetters("SMITHSONIAN", 6), QByteArray("SMITHS"));
    // The first character takes four bytes, and two units in UTF-16, but still counts as one.
    EXPECT_EQ(FirstLetters("\xF0\x9F\x98\x80"
                           "AB",
                           1),
              QByteArray("\xF0\x9F\x98\x80"));
}

TEST(TextRoutines, LetterCheck)
{
    // Both last names are normalized and cut to the same number of characters before they are
    // compared. With 6 letters, Smith stays SMITH while SMITHERS becomes SMITHE, so they differ;
    // Smithson and SMITHSONIAN both become SMITHS. With 0 or fewer letters nothing is left to
    // compare, and any pair matches.
    const struct {
        QByteArray hsLast, pmsLast;
        int letters;
        bool match;
    } cases[] = {
        {"Smithson", "SMITHSONIAN", 6, true},
        {"Smith", "SMITHERS", 6, false},
        {"Smith", "SMITH", 6, true},
        {"Smi", "SMITH", 3, true},
        {"Jones", "SMITH", 0, true}, // no letters: both empty
        {"Jones", "SMITH", -2, true},
        {"M\xFCller", "M\xC3\x9CLLERMANN", 6, true}, // code page at the hotspot, UTF-8 from the PMS
        {"M\xFCller", "MUELLER", 6, false},
        {"\xC3\x96zt\xC3\xBCrk", "\xD6ZT\xDCRKMEN", 6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(("'" + c.hsLast + "' vs '" + c.pmsLast + "'").toStdString());
        const TNameComparison cmp = LetterCheckComparison(c.hsLast, c.pmsLast, c.letters);
        EXPECT_EQ(NameMatchWords(cmp.fromHotspot, cmp.fromPms), c.match)
            << cmp.fromHotspot.toStdString() << " / " << cmp.fromPms.toStdString();
    }
    // Looks at the prepared pair itself, since a match alone would not show that both sides were
    // really cut and upper-cased.
    const TNameComparison cut = LetterCheckComparison("Smithson", "smithsonian", 6);
    EXPECT_EQ(cut.fromHotspot, QByteArray("SMITHS"));
    EXPECT_EQ(cut.fromPms, QByteArray("SMITHS"));
}

TEST(TextRoutines, FullNameComparison)
{
    // First and last name are joined and matched as words, so the order used by the PMS does not
    // matter. Accents do: JÜRGEN is not JURGEN. Ann Ann fails against ANN SMITH because the joined
    // name repeats a word.
    const struct {
        QByteArray first, last, pmsFull;
        bool match;
    } cases[] = {
        {"John", "Smith", "SMITH JOHN", true},
        {"j\xFCrgen", "M\xFCller", "M\xC3\xBCller J\xC3\xBCrgen", true},
        {"J\xFCrgen", "M\xFCller", "MULLER JURGEN", false},
        {"", "Smith", "JOHN SMITH", true}, // no first name: the last name alone
        {"", "", "JOHN SMITH", true},
        {"Ann", "Ann", "ANN SMITH", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(("'" + c.first + " " + c.last + "' vs '" + c.pmsFull + "'").toStdString());
        const TNameComparison cmp = FullNameComparison(c.first, c.last, c.pmsFull);
        EXPECT_EQ(NameMatchWords(cmp.fromHotspot, cmp.fromPms), c.match);
    }
    // Only the hotspot side is checked, so the PMS name is a mere filler.
    const TNameComparison cmp = FullNameComparison("John", "m\xFCller", "x");
    EXPECT_EQ(cmp.fromHotspot, QByteArray("JOHN M\xC3\x9CLLER"));
}

} // namespace

TEST(TextRoutines, FoldDiacritics)
{
    // Accents are dropped, not spelled out: ü becomes U and not UE. Letters such as Ø and Ł cannot
    // be reduced by splitting off an accent and need a replacement of their own, and ß grows to
    // two letters.
    struct Case {
        QByteArray name;
        QByteArray folded;
    } cases[] = {
        {"M\xC3\xBCller", "MULLER"}, // UTF-8
        {"M\xFCller", "MULLER"},     // the code page
        {"MULLER", "MULLER"},
        {"Stra\xC3\x9F"
         "e",
         "STRASSE"}, // ß
        {"\xC3\x89lodie Fran\xC3\xA7ois", "ELODIE FRANCOIS"},
        {"\xC3\x98rsted", "ORSTED"}, // Ø has no decomposition
        {"\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "LODZ"},
        {"Smith", "SMITH"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FoldDiacritics(c.name), c.folded) << c.name.toHex().constData();
}
