// The test PMS's answers and log, byte for byte, without sockets.
#include "testserver/testpmsserver.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

// Closes a block in the log, once after the request's parameters and once after the answer, as a
// line of its own.
const QString kSep = QStringLiteral("----------------------------------------");

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters and digits, without blanks or dashes.
struct AnswerCase {
    const char* name;
    QByteArray query;
    QByteArray expected;
};
// GoogleTest finds this through the parameter's namespace, so it has to stay beside the type.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class TestPmsAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(TestPmsAnswer, AnswersByteForByte)
{
    // Each case gets a new server, so the guest fields hold their defaults and no case sees
    // another's changes.
    TTestPmsServer server;
    EXPECT_EQ(server.Answer(GetParam().query), GetParam().expected);
}

// Built from the default guest names and ids; changing a default in the server's fields changes
// this answer too.
const QByteArray kRoom100 =
    "<Response><Status>Occupied</Status><Room>100</Room>"
    "<Guest><FullName>John Smith</FullName><GuestID>1</GuestID></Guest>"
    "<Guest><FullName>Pedro Andres Tomas Ivan Lozano</FullName><GuestID>2</GuestID></Guest>"
    "</Response>";

// The presence of an amount parameter, even without a value, turns a query into a payment;
// otherwise it is a verify. Blanks around the room are dropped before it is compared and echoed,
// whether they came as %20 or as a plus sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestPmsAnswer,
    ::testing::Values(
        AnswerCase{"Room100", "room=100", kRoom100},
        AnswerCase{"Room101", "room=101", "<Response><Status>Empty</Status><Room>101</Room></Response>"},
        AnswerCase{"Room101TrimmedAndEchoedWithoutBlanks", "room=%20101%20",
                   "<Response><Status>Empty</Status><Room>101</Room></Response>"},
        AnswerCase{"PlusIsABlank", "room=+100+", kRoom100},
        AnswerCase{"Room102", "room=102", "<Response><Status>N/A</Status><Room>102</Room></Response>"},
        AnswerCase{"NoRoom", "", "<Response><Status>N/A</Status><Room></Room></Response>"},
        AnswerCase{"ParameterNamesIgnoreCase", "ROOM=100", kRoom100},
        AnswerCase{"UnknownRoomIsEscaped", "room=%3Cb%3E%26",
                   "<Response><Status>N/A</Status><Room>&lt;b&gt;&amp;</Room></Response>"},
        AnswerCase{"PaymentRoom100", "room=100&guestid=0&amount=2.50", "<Response>Success</Response>"},
        AnswerCase{"AmountAloneMakesAPayment", "room=100&AMOUNT", "<Response>Success</Response>"},
        AnswerCase{"PaymentOtherRoom", "room=101&guestid=0&amount=2.50", "<Response>Failed</Response>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TestPmsServer, Room100ReadsTheCurrentFieldsTrimmedAndInTheCodePage)
{
    // The fields are changed after construction and must show in the very next answer. Trimming,
    // escaping and the code page all apply: the ü leaves as the single byte FC. The second guest's
    // id is not touched and stays 2.
    TTestPmsServer server;
    server.fields().setGuest1Name(QStringLiteral("  M\u00fcller Anna "));
    server.fields().setGuest1Id(QStringLiteral(" 42 "));
    server.fields().setGuest2Name(QStringLiteral("Smith & Sons"));
    EXPECT_EQ(server.Answer("room=100"),
              "<Response><Status>Occupied</Status><Room>100</Room>"
              "<Guest><FullName>M\xFCller Anna</FullName><GuestID>42</GuestID></Guest>"
              "<Guest><FullName>Smith &amp; Sons</FullName><GuestID>2</GuestID></Guest>"
              "</Response>");
}

TEST(TestPmsServer, FieldsStartWithTheirDefaults)
{
    TTestPmsServer server;
    EXPECT_EQ(server.fields().port(), "85");
    EXPECT_EQ(server.fields().guest1Name(), "John Smith");
    EXPECT_EQ(server.fields().guest1Id(), "1");
    EXPECT_EQ(server.fields().guest2Name(), "Pedro Andres Tomas Ivan Lozano");
    EXPECT_EQ(server.fields().guest2Id(), "2");
    // Constructing a server does not start it, which is why these tests can call Answer directly.
    EXPECT_FALSE(server.isRunning());
}

TEST(TestPmsServer, LogsAVerifyWithItsParametersAndAnswer)
{
    TTestPmsServer server;
    server.Answer("room=101&Mac=AA");
    // The parameters are logged one per line in the order and spelling of the query. The
    // parentheses around the list keep its commas from being taken as further macro arguments.
    EXPECT_EQ(server.logLines(),
              (QStringList{"HTTP Request verify : ", "room=101", "Mac=AA", kSep, "HTTP Response verify : ",
                           "<Response><Status>Empty</Status><Room>101</Room></Response>", kSep}));
}

// The answer actually given comes first, then the other one that a client has to be prepared for,
// both inside one response block.
TEST(TestPmsServer, LogsABookedPaymentWithBothPossibleAnswers)
{
    TTestPmsServer server;
    server.Answer("room=100&guestid=0&amount=2.50");
    EXPECT_EQ(server.logLines(),
              (QStringList{"HTTP Request addpayment : ", "room=100", "guestid=0", "amount=2.50", kSep,
                           "HTTP Response addpayment : ", "<Response>Success</Response>",
                           "Or can be :", "<Response>Failed</Response>", kSep}));
}

// The caller still gets the Failed answer, but the log ends with the separator after the request.
TEST(TestPmsServer, RefusedPaymentLogsOnlyTheRequest)
{
    TTestPmsServer server;
    server.Answer("room=101&amount=1");
    EXPECT_EQ(server.logLines(), (QStringList{"HTTP Request addpayment : ", "room=101", "amount=1", kSep}));
}

} // namespace
