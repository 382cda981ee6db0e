// The payment route of the hotspot endpoint on a loopback socket: amounts are read or refused, and
// the posting's result comes back as the payment document.
#include "support/hotspotendpointfixture.h"
#include "support/testamount.h"

#include <gtest/gtest.h>

namespace {

TEST_F(HotspotEndpoint, ConversionErrorsAnswerErrorTextAndFreeTheEndpoint)
{
    verifyGuest("aa", "101", "smith");
    for (const QByteArray amount : {"", "12,5x", "abc"}) {
        SCOPED_TRACE(amount.constData());
        const auto r = get("/addpayment?mac=aa&amount=" + amount);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, "ERROR: '" + amount.toUpper() + "' is not a valid floating point value");
        EXPECT_FALSE(state.Busy);
        EXPECT_EQ(state.Phase, GatewayState::Idle);
    }
    const auto cloud = get("/cloudpayment?mac=aa"); // no amount at all
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->body, "ERROR: '' is not a valid floating point value");
    EXPECT_TRUE(driver->postings.isEmpty());
}

// An amount longer than 32 characters is refused before it is read, and the answer echoes only its
// first 32; one of exactly 32 is still read.
TEST_F(HotspotEndpoint, OverlongAmountsAreRefusedUnreadWithTheirStartEchoed)
{
    verifyGuest("aa", "101", "smith");
    const QByteArray digits(8000, '1');
    struct Case {
        QByteArray route, amount;
    } cases[] = {
        {"/addpayment", digits},
        {"/cloudpayment", digits.left(7999) + "X"},
        {"/addpayment", QByteArray(29, '0') + "12.5"},
        {"/addpayment", "12.5" + QByteArray(29, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount.left(40).constData());
        const auto r = get(c.route + "?mac=aa&amount=" + c.amount.toPercentEncoding());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body.toStdString(),
                  "ERROR: '" + c.amount.left(32).toStdString() + "...' is not a valid floating point value");
        EXPECT_FALSE(state.Busy);
    }
    EXPECT_TRUE(driver->postings.isEmpty());

    TRawHttpClient client(port());
    client.get("/addpayment?mac=aa&amount=" + QByteArray(28, '0') + "12.5");
    ASSERT_TRUE(waitUntilWaiting());
    ASSERT_EQ(driver->postings.size(), 1);
    EXPECT_EQ(driver->postings[0].amount.Cents(), 1250);
}

TEST_F(HotspotEndpoint, PaymentDocumentCarriesTheRoomAndNamesTheEngineReports)
{
    verifyGuest("aa-bb", "101", "smith");
    TRawHttpClient client(port());
    client.get("/addpayment?mac=aa-bb&amount=12.50&desc=Internet%2024h&ip=10.0.0.5");
    ASSERT_TRUE(waitUntilWaiting());
    ASSERT_EQ(driver->postings.size(), 1);
    EXPECT_EQ(driver->postings[0].description, "Internet 24h");
    EXPECT_EQ(driver->postings[0].amount.Cents(), 1250);
    engine.FinishPendingPayment(true, "Success", AmountOf("12.5"));
    const auto r = client.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                       "<!DOCTYPE Results [\r\n"
                       "<!ELEMENT Results ((Result+))>\r\n"
                       "<!ELEMENT Result ((IP, MAC, Amount, Status, Description ))>\r\n"
                       "\t<!ELEMENT IP (#PCDATA)>\r\n"
                       "\t<!ELEMENT MAC (#PCDATA)>\r\n"
                       "\t<!ELEMENT Room (#PCDATA)>\r\n"
                       "\t<!ELEMENT FirstName (#PCDATA)>\r\n"
                       "\t<!ELEMENT LastName (#PCDATA)>\r\n"
                       "\t<!ELEMENT Amount (#PCDATA)>\r\n"
                       "\t<!ELEMENT Status (#PCDATA)>\r\n"
                       "\t<!ELEMENT Description (#PCDATA)>\r\n"
                       "]>\r\n"
                       "<Results><Result><IP>10.0.0.5</IP><MAC>AA-BB</MAC><Room>101</Room>"
                       "<FirstName>ANNA</FirstName><LastName>SMITH</LastName><Amount>12.50</Amount>"
                       "<Status>1</Status><Description>Success</Description></Result></Results>\r\n");
    EXPECT_EQ(r->header("Connection"), "Keep-Alive");
}

TEST_F(HotspotEndpoint, PaymentForAnUnverifiedDeviceIsRefusedAtOnce)
{
    const auto r = get("/addpayment?mac=never-seen&amount=3");
    ASSERT_TRUE(r);
    EXPECT_EQ(tagValue(r->body, "Status"), "3");
    EXPECT_EQ(tagValue(r->body, "Description"), "Guest not verified");
    EXPECT_EQ(tagValue(r->body, "Room"), "");
}

} // namespace
