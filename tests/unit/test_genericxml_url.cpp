// URL building of the Generic XML driver: templates, percent-encoding of substituted values, the port-80
// rule and the amount format.
#include "drivers/genericxml/genericxmlurl.h"
#include "support/testamount.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

// The expected value is the whole URL, host and port included, unlike the payment cases further
// down, which stop at the path.
struct VerifyCase {
    const char* name;
    QByteArray verifyTemplate, room, port, expected;
};
// GoogleTest finds this overload through the type's namespace and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const VerifyCase& c, std::ostream* os)
{
    *os << c.name;
}

class GenericXmlVerifyUrl : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(GenericXmlVerifyUrl, BuildsTheUrl)
{
    const VerifyCase& c = GetParam();
    // The path is filled in first and then joined to host and port, so a row checks the
    // substitution and the port rule together.
    EXPECT_EQ(GenericXmlUrl("pms.local", c.port, GenericXmlVerifyPath(c.verifyTemplate, c.room)), c.expected);
}

// The port is compared as text, which is why "080" stays in the URL while "80" is left out. Values
// are turned into UTF-8 before they are percent-encoded: the code page byte C4 becomes C3 84 and
// then %C3%84. The case name becomes part of the test's name, so it has to be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, GenericXmlVerifyUrl,
    ::testing::Values(
        VerifyCase{"DefaultTemplatePort85", "/verify?room=*", "101", "85",
                   "http://pms.local:85/verify?room=101"},
        VerifyCase{"Port80CarriesNoPort", "/verify?room=*", "101", "80", "http://pms.local/verify?room=101"},
        VerifyCase{"Port080IsNot80", "/verify?room=*", "101", "080", "http://pms.local:080/verify?room=101"},
        VerifyCase{"EveryStarIsTheRoom", "/v?room=*&again=*", "7", "85",
                   "http://pms.local:85/v?room=7&again=7"},
        VerifyCase{"AmpersandCannotAddParameters", "/verify?room=*", "1&amount=5", "85",
                   "http://pms.local:85/verify?room=1%26amount%3D5"},
        VerifyCase{"BlankAndHash", "/verify?room=*", "1 #2", "85",
                   "http://pms.local:85/verify?room=1%20%232"},
        VerifyCase{"CodePageLetterAsUtf8", "/verify?room=*", "A\xC4", "85",
                   "http://pms.local:85/verify?room=A%C3%84"},
        VerifyCase{"EmptyRoom", "/verify?room=*", "", "85", "http://pms.local:85/verify?room="},
        VerifyCase{"TemplateWithoutStar", "/status", "100", "85", "http://pms.local:85/status"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PaymentCase {
    const char* name;
    QByteArray paymentTemplate, room, guestId;
    TAmount amount;
    QByteArray expectedPath;
};
void PrintTo(const PaymentCase& c, std::ostream* os)
{
    *os << c.name;
}

// A fixture of its own is needed because the parameter type differs from that of the verify cases.
class GenericXmlPaymentUrl : public ::testing::TestWithParam<PaymentCase> {};

TEST_P(GenericXmlPaymentUrl, BuildsThePath)
{
    const PaymentCase& c = GetParam();
    EXPECT_EQ(GenericXmlPaymentPath(c.paymentTemplate, c.room, c.guestId, c.amount), c.expectedPath);
}

// Each star here belongs to the name before it, whereas in a verify template any star stands for
// the room.
const QByteArray kDefaultPayment = "/addpayment?room=*&guestid=*&amount=*";

INSTANTIATE_TEST_SUITE_P(
    Cases, GenericXmlPaymentUrl,
    ::testing::Values(PaymentCase{"DefaultTemplate", kDefaultPayment, "100", "0", AmountOf("2.5"),
                                  "/addpayment?room=100&guestid=0&amount=2.50"},
                      PaymentCase{"WholeAmount", kDefaultPayment, "100", "7", AmountOf("10"),
                                  "/addpayment?room=100&guestid=7&amount=10.00"},
                      PaymentCase{"NoThousandsSeparator", kDefaultPayment, "1", "0", AmountOf("12345.678"),
                                  "/addpayment?room=1&guestid=0&amount=12345.68"},
                      PaymentCase{"NegativeAmount", kDefaultPayment, "1", "0", TAmount::FromCents(-300),
                                  "/addpayment?room=1&guestid=0&amount=-3.00"},
                      PaymentCase{"PlaceholdersIgnoreCase", "/pay?ROOM=*&GuestID=*&Amount=*", "5", "9",
                                  AmountOf("1"), "/pay?room=5&guestid=9&amount=1.00"},
                      PaymentCase{"OrderInTemplateFree", "/pay?amount=*&room=*", "5", "9", AmountOf("1"),
                                  "/pay?amount=1.00&room=5"},
                      PaymentCase{"RoomCannotForgeAmount", kDefaultPayment, "1&amount=*", "0", AmountOf("2"),
                                  "/addpayment?room=1%26amount%3D%2A&guestid=0&amount=2.00"},
                      PaymentCase{"OtherStarsStay", "/pay?room=*&x=*", "5", "0", AmountOf("1"),
                                  "/pay?room=5&x=*"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
