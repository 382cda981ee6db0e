/*
 * Pins how the raw query of a hotspot is turned into usable values. The query is decoded and split
 * into name=value lines, the lines are matched to keys by their names, and the values are read as
 * flags, integers, amounts and birth dates; status texts are mapped to answer codes as well. Each
 * step is tested by itself, mostly from a table of inputs and exact results. Refused amounts are
 * checked by their full message, and small helpers turn a result or a message into one string so
 * that a single table can hold both.
 */
#include "gateway/hotspotquery.h"
#include "gateway/interfaceapi.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

TEST(HotspotQuery, PreparationDecodesConvertsAndSplits)
{
    // Plus signs have to be replaced before the percent escapes are decoded, or the "+" from %2B
    // would become a blank too. Splitting comes after decoding, so %26 divides a value just as a
    // plain "&" does and leaves "B" as a line without a name. A decoded CR LF pair gives one split
    // and no empty line.
    struct Case {
        const char* name;
        // An escape is a percent sign with two hex digits. In "a=%%41" the first percent is
        // followed by "%4", so it stays and reading goes on at the next character, where %41 gives
        // A; the result is "a=%A".
        QByteArray raw;
        // Conversion to the code page is all or nothing. In "a=%C3%BC%FC" the stray FC makes the
        // text invalid as UTF-8, so the valid pair before it is left alone as well.
        QList<QByteArray> lines;
    } cases[] = {
        {"plain pairs", "room=101&lastname=smith&mac=aa-bb", {"room=101", "lastname=smith", "mac=aa-bb"}},
        {"plus is a space, encoded plus stays",
         "firstname=Anna+Maria&x=Anna%2BMaria",
         {"firstname=Anna Maria", "x=Anna+Maria"}},
        {"UTF-8 becomes the code page", "lastname=M%C3%BCller", {"lastname=M\xFCller"}},
        {"malformed UTF-8 is kept", "lastname=M%FCller", {"lastname=M\xFCller"}},
        {"mixed UTF-8 and a stray byte is kept as is", "a=%C3%BC%FC", {"a=\xC3\xBC\xFC"}},
        {"encoded ampersand splits the value", "desc=A%26B", {"desc=A", "B"}},
        {"encoded line breaks split", "a=1%0D%0Ab=2%0Ac=3%0Dd=4", {"a=1", "b=2", "c=3", "d=4"}},
        {"empty query", "", {}},
        {"a lone percent stays", "a=100%", {"a=100%"}},
        {"a percent before non-hex letters stays",
         "userurl=/sale?p=50%off&b=%zz",
         {"userurl=/sale?p=50%off", "b=%zz"}},
        {"one hex digit is no escape", "a=%4&b=%4g", {"a=%4", "b=%4g"}},
        {"a percent before an escape", "a=%%41", {"a=%A"}},
        {"escape at the very end", "a=%41", {"a=A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // List equality checks number and order too, so an empty query must give no lines at all,
        // not one empty line.
        EXPECT_EQ(PrepareQuery(c.raw), c.lines);
    }
}

TEST(HotspotQuery, ParamFunctions)
{
    // The first "=" divides name from value; later ones belong to the value.
    EXPECT_EQ(ParamName("room=101=x"), "room");
    EXPECT_EQ(ParamValue("room=101=x"), "101=x");
    EXPECT_EQ(ParamName("bare"), "bare");
    // Without an "=" the whole line serves as both name and value.
    EXPECT_EQ(ParamValue("bare"), "bare");
    EXPECT_FALSE(ParamFlag("ssl=0"));
    // Only the exact text "0" means off. "00" and even an empty value count as on.
    EXPECT_TRUE(ParamFlag("ssl=00"));
    EXPECT_TRUE(ParamFlag("ssl="));
    EXPECT_EQ(ParamInt("outlet=-12"), -12);
    // Surrounding blanks are refused here, although ParseAmount accepts them. The last text has
    // only digits but exceeds the range of a 32-bit int.
    for (const QByteArray bad : {"", "1.5", " 1", "1 ", "x", "99999999999"})
        EXPECT_FALSE(IsInteger(bad)) << bad.constData();
    // ParamInt throws on such text instead of falling back to 0, so a caller has to test with
    // IsInteger first or catch the exception.
    EXPECT_THROW(ParamInt("outlet=abc"), std::runtime_error);
}

// The key must occur in the name: a value such as "macdonald" or "philip" must not set the MAC or IP.
TEST(HotspotQuery, KeysMatchNamesOnly)
{
    // The key has to stand unbroken in the part before the first "=". "uamip" therefore matches
    // "ip", while "uami_p" does not.
    struct Case {
        QByteArray line, key;
        bool matches;
    } cases[] = {
        {"mac=aa", "mac", true},
        {"lastname=macdonald", "mac", false},
        {"lastname=philip", "ip", false},
        {"lastname=groom", "room", false},
        {"userurl=/macos/", "mac", false},
        {"uamip=10.0.0.1", "ip", true}, // substring rule within names stays
        {"clientmac=aa", "mac", true},
        {"MAC=aa", "mac", false}, // case-sensitive
        {"uami_p=10.0.0.1", "ip", false},
        {"mac", "mac", true}, // a line without "=" is all name
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyMatches(c.line, c.key), c.matches) << c.line.constData() << " / " << c.key.constData();
}

TEST(HotspotQuery, MatchingVisitsLinesInOrderAndTestsEveryKey)
{
    QList<QPair<int, QByteArray>> seen;
    // The lines are the outer loop and the keys the inner one, and the handler gets the index of
    // the key, not its text. "uamip=2" contains keys 0 and 2 and is reported twice. "mac" comes
    // twice and is reported both times, so a handler that simply assigns ends up with the later
    // value.
    MatchParameters({"mac=1", "uamip=2", "mac=3", "lastname=macdonald"}, {"ip", "mac", "uamip"},
                    [&](int key, const QByteArray& line) {
                        seen.append({key, line});
                    });
    const QList<QPair<int, QByteArray>> expected = {
        {1, "mac=1"}, {0, "uamip=2"}, {2, "uamip=2"}, {1, "mac=3"}};
    EXPECT_EQ(seen, expected);
}

TEST(HotspotQuery, Amounts)
{
    // Amounts are compared in hundredths: "1E7" is 10,000,000.00, which is 1000000000 cents.
    struct Case {
        QByteArray text;
        qint64 cents;
    } good[] = {{"12.50", 1250},
                {"0", 0},
                {"5", 500},
                {".5", 50},
                {"1E2", 10000},
                {" 3.25 ", 325},
                {"1000000", 100000000},
                {"1000000.01", 100000001},
                {"1E7", 1000000000}};
    for (const Case& c : good)
        EXPECT_EQ(ParseAmount(c.text).Cents(), c.cents) << c.text.constData();
    for (const QByteArray bad : {"", "abc", "12.5.1", "NAN", "INF", "1,234.5", "0x10", "12 5"}) {
        try {
            ParseAmount(bad);
            // Reached only when ParseAmount returned without throwing, which for these texts is
            // the failure.
            ADD_FAILURE() << "accepted " << bad.constData();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "'" + bad.toStdString() + "' is not a valid floating point value");
        }
    }
    // A negative amount would be a credit to the room.
    for (const QByteArray negative : {"-1", "-0.01", "-0.001"}) {
        // "-0.001" would round to 0.00 and is refused all the same, so the sign is judged on the
        // value as written, before rounding.
        try {
            ParseAmount(negative);
            ADD_FAILURE() << "accepted " << negative.constData();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "'" + negative.toStdString() + "' is a negative amount");
        }
    }
}

// What ParseAmount makes of a text: the amount it reads, as two decimals, or the message it refuses the
// text with.
std::string amountOutcome(const QByteArray& text, std::optional<TAmount> highest = std::nullopt)
{
    try {
        return ParseAmount(text, highest).Text().toStdString();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

std::string notANumber(const QByteArray& text)
{
    return "'" + text.toStdString() + "' is not a valid floating point value";
}

std::string negative(const QByteArray& text)
{
    return "'" + text.toStdString() + "' is a negative amount";
}

// This message is for amounts that do not fit 64-bit hundredths. Passing a set highest amount
// gives a different one, checked in HighestAmount.
std::string tooLarge(const QByteArray& text)
{
    return "'" + text.toStdString() + "' is too large an amount";
}

// Every shape of amount the reader knows: optional blanks (ASCII only), sign, digits with at most one
// point and at least one digit, exponent. The exact decimal is then rounded to hundredths half away from
// zero; it has to be 0 or more and fit 64-bit hundredths. A text longer than 32 characters is refused
// unread, echoed cut to 32.
TEST(HotspotQuery, AmountShapes)
{
    // 26 zeros and the 6 characters of "12.500" make 32, the longest text that is read. One more
    // zero in front makes 33, and the text is refused although its value is the same.
    const QByteArray thirtyTwo = QByteArray(26, '0') + "12.500";
    struct Case {
        // The top value is 2^63 - 1 hundredths, 92233720368547758.07. With .074999999 it still
        // rounds down to that, while .075 rounds up to .08 and no longer fits. "1E17" would be
        // 10^19 hundredths. Zero stays zero whatever its exponent, so "0E999" and "-0E5" are
        // accepted.
        QByteArray text;
        // In "\xA0+1" and "\x01+1" the plus keeps the digit from being read as part of the hex
        // escape. "+1" alone is valid, so the leading byte is what gets the text refused.
        std::string outcome;
    } cases[] = {
        {"007", "7.00"},
        {"1.", "1.00"},
        {"+.5", "0.50"},
        {"+1", "1.00"},
        {"-0", "0.00"},
        {"-.0", "0.00"},
        {"-0E5", "0.00"},
        {"1e2", "100.00"},
        {"1.E2", "100.00"},
        {".5E1", "5.00"},
        {"1E+2", "100.00"},
        {"25E-2", "0.25"},
        {"0E999", "0.00"},
        {"1E-320", "0.00"},
        {"2.4E-324", "0.00"},
        {"5E-3", "0.01"},
        {"1E00000000000000000000000000002", "100.00"},
        {"\t\v\f\r\n1 ", "1.00"},
        {"1000000.00000000001", "1000000.00"},
        {"1000000.0000000001", "1000000.00"},
        {thirtyTwo, "12.50"},
        {"92233720368547758.07", "92233720368547758.07"},
        {"92233720368547758.074999999", "92233720368547758.07"},
        {"92233720368547758.075", tooLarge("92233720368547758.075")},
        {"92233720368547758.08", tooLarge("92233720368547758.08")},
        {"1E17", tooLarge("1E17")},
        {"1E400", tooLarge("1E400")},
        {"0" + thirtyTwo,
         "'" + ("0" + thirtyTwo).left(32).toStdString() + "...' is not a valid floating point value"},
        {" ", notANumber(" ")},
        {".", notANumber(".")},
        {"+", notANumber("+")},
        {"-", notANumber("-")},
        {"+-1", notANumber("+-1")},
        {"++1", notANumber("++1")},
        {"- 1", notANumber("- 1")},
        {"E5", notANumber("E5")},
        {".E5", notANumber(".E5")},
        {"1E", notANumber("1E")},
        {"1E+", notANumber("1E+")},
        {"1.5E", notANumber("1.5E")},
        {"1E2.5", notANumber("1E2.5")},
        {"1E 2", notANumber("1E 2")},
        {"1..2", notANumber("1..2")},
        {"1 .5", notANumber("1 .5")},
        {"1D", notANumber("1D")},
        {"INFINITY", notANumber("INFINITY")},
        {"\xA0+1", notANumber("\xA0+1")},
        {"1\x85", notANumber("1\x85")},
        {"\x01+1", notANumber("\x01+1")},
        {"1\x7F", notANumber("1\x7F")},
        {"-.5E-1", negative("-.5E-1")},
        {"-1E-30", negative("-1E-30")},
    };
    // Percent-encoding the text keeps blanks and control bytes readable in a failure message.
    for (const Case& c : cases)
        EXPECT_EQ(amountOutcome(c.text), c.outcome) << c.text.toPercentEncoding().constData();
    // The length has to be given, because a QByteArray made from the literal alone would end at
    // the zero byte and hold just "1", a valid amount.
    EXPECT_THROW(ParseAmount(QByteArray("1\0", 2)), std::runtime_error);
}

// Rounding works on the decimal the hotspot wrote, half away from zero: a binary double holds 2.675 as
// 2.67499999..., which "%.2f" writes as 2.67.
TEST(HotspotQuery, AmountsRoundHalfAwayFromZero)
{
    // 2.675 is exactly 267.5 hundredths and goes up to 268. The exponent is applied before
    // rounding, so "26.75E-1" gives the same 2.68. Rounding can carry through all the digits, as
    // from 9.995 to 10.00.
    struct Case {
        QByteArray text;
        std::string outcome;
    } cases[] = {
        {"2.675", "2.68"},
        {"2.665", "2.67"},
        {"1.005", "1.01"},
        {"0.005", "0.01"},
        {"0.0049999", "0.00"},
        {"9.995", "10.00"},
        {"999999.995", "1000000.00"},
        {"1234567.891", "1234567.89"},
        {"1234567.895", "1234567.90"},
        {"0.125E1", "1.25"},
        {"26.75E-1", "2.68"},
        {"0", "0.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(amountOutcome(c.text), c.outcome) << c.text.constData();
}

// A property may set a highest amount; it is compared after rounding.
TEST(HotspotQuery, HighestAmount)
{
    const TAmount highest = ParseAmount("100");
    const std::string above = " is more than the highest amount allowed, 100.00";
    EXPECT_EQ(amountOutcome("100", highest), "100.00");
    // The limit itself is allowed. 100.004 rounds to 100.00 and passes; 100.005 rounds to 100.01
    // and is refused, with the text quoted as it was written.
    EXPECT_EQ(amountOutcome("100.004", highest), "100.00");
    EXPECT_EQ(amountOutcome("100.005", highest), "'100.005'" + above);
    EXPECT_EQ(amountOutcome("1E3", highest), "'1E3'" + above);
    EXPECT_EQ(amountOutcome("-1", highest), negative("-1"));
    EXPECT_EQ(amountOutcome("1000000000", std::nullopt), "1000000000.00");
}

TEST(HotspotQuery, BirthDates)
{
    // Anything that is no real calendar date, including text that is no number and 0/0/0, gives a
    // null QDate and no exception. Two null dates compare equal, which is what these rows rely on.
    struct Case {
        QByteArray day, month, year;
        QDate date;
    } cases[] = {
        {"29", "2", "2000", QDate(2000, 2, 29)},
        {"29", "2", "2001", QDate()},
        {"1", "13", "1990", QDate()},
        {"0", "0", "0", QDate()},
        {"x", "1", "1990", QDate()},
        {"01", "09", "1985", QDate(1985, 9, 1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BirthDateFrom(c.day, c.month, c.year), c.date)
            << c.day.constData() << "." << c.month.constData();
}

TEST(HotspotQuery, StatusCodes)
{
    // The two mappings differ only in that 3 and 7 change places: "Not Found" is 3 for verify and
    // 7 for payment, "Guest not verified" the reverse. The match is exact and case-sensitive, and
    // any other text here, empty included, falls to 7 in both.
    struct Case {
        QByteArray text, verify, payment;
    } cases[] = {
        {"Server Disconnected", "2", "2"},
        {"Not Found", "3", "7"},
        {"Guest not verified", "7", "3"},
        {"Server Error", "4", "4"},
        {"Server Busy", "5", "5"},
        {"Timeout", "6", "6"},
        {"timeout", "7", "7"},
        {"", "7", "7"},
        {"Not Connected", "7", "7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VerifyStatusFor(c.text), c.verify) << c.text.constData();
        EXPECT_EQ(PaymentStatusFor(c.text), c.payment) << c.text.constData();
    }
}

} // namespace
