// Protel requests byte for byte, and the reading of its answers.
#include "drivers/protel/proteldriver.h"
#include "support/testamount.h"

#include <gtest/gtest.h>

namespace {

// The length counts only the bytes after the empty line: 6 + 6 for the two opening tags, 3 for the
// room and 7 + 7 for the closing tags make 29.
TEST(ProtelMessages, FindReservationForRoom101)
{
    EXPECT_EQ(TProtelDriver::BuildFindReservation("101", 7, 3), "POST FindReservationByRoom HTTP/1.1\r\n"
                                                                "Transaction: 7\r\n"
                                                                "Outlet: 3\r\n"
                                                                "Content-length: 29\r\n"
                                                                "\r\n"
                                                                "<Body><Room>101</Room></Body>");
}

// One posting becomes two items of the same amount: a Revenue item with the text, product group
// and tax class, and a Payment item that names the reservation. The outlet goes out twice, as a
// header line and inside the body.
TEST(ProtelMessages, CloseInvoiceWithRevenueAndPaymentItems)
{
    TProtelPosting p;
    p.Sequence = 12;
    p.Outlet = 1;
    p.User = 4;
    p.Amount = AmountOf("5");
    p.TaxClass = 2;
    p.ProductGroup = 1;
    p.Description = "Internet";
    p.ResNo = "R1001";
    // Month, day, hour, minute and second have one digit each, so the expected 20240307090504 no
    // longer matches if a part loses its leading zero.
    p.Creation = QDateTime(QDate(2024, 3, 7), QTime(9, 5, 4));
    const QByteArray body =
        "<Body><Creation>20240307090504</Creation><Outlet>1</Outlet><User>4</User>"
        "<Item><TotalAmount>5.00</TotalAmount><Type>Revenue</Type><Text>Internet</Text>"
        "<Productgroup>1</Productgroup><TaxClassification>2</TaxClassification></Item>"
        "<Item><TotalAmount>5.00</TotalAmount><Type>Payment</Type><ResNo>R1001</ResNo></Item>"
        "</Body>";
    EXPECT_EQ(TProtelDriver::BuildCloseInvoice(p),
              "POST CloseInvoice HTTP/1.1\r\nTransaction: 12\r\nOutlet: 1\r\n"
              "Content-length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
}

// Values are placed between tags, so markup characters in them must become entities first;
// otherwise a value could close its own element and open others.
TEST(ProtelMessages, ValuesAreEscapedSoTheyStayOneElement)
{
    TProtelPosting p;
    p.Description = "A&B</Text><Type>Payment";
    p.ResNo = "<x>";
    const QByteArray request = TProtelDriver::BuildCloseInvoice(p);
    EXPECT_TRUE(request.contains("<Text>A&amp;B&lt;/Text&gt;&lt;Type&gt;Payment</Text>"));
    EXPECT_TRUE(request.contains("<ResNo>&lt;x&gt;</ResNo>"));
    // One Type for the Revenue item and one for the Payment item; the tag inside the description
    // would make it three if it went in unescaped.
    EXPECT_EQ(request.count("<Type>"), 2);
    const QByteArray verify = TProtelDriver::BuildFindReservation("1<2", 1, 1);
    EXPECT_TRUE(verify.endsWith("\r\n\r\n<Body><Room>1&lt;2</Room></Body>"));
    // The length is taken after escaping: the room grows from 3 to 6 bytes, so the body has 32
    // bytes where room 101 gave 29.
    EXPECT_TRUE(verify.contains("Content-length: 32\r\n"));
}

// Without a length line, headers alone are a complete answer, but a body that has begun must also
// be closed. With a length, the body must have arrived that far: 19 bytes of the announced 40 are
// not enough. A missing Success line counts as no success.
TEST(ProtelAnswers, CompletenessAndSuccess)
{
    const struct {
        const char* name;
        QByteArray bytes;
        // The two flags are independent: success may already be true while the headers have not
        // ended, so a caller has to look at both before acting on an answer.
        bool complete, success;
        QByteArray error;
    } cases[] = {
        {"headers only, success", "HTTP/1.1 200 OK\r\nSuccess: 0\r\n\r\n", true, true, ""},
        {"header block not ended", "HTTP/1.1 200 OK\r\nSuccess: 0\r\n", false, true, ""},
        {"first fragment", "HTTP/1.1 2", false, false, ""},
        {"Success: 1 without body", "HTTP/1.1 200 OK\r\nSuccess: 1\r\n\r\n", true, false, ""},
        {"no Success line", "HTTP/1.1 200 OK\r\nTransaction: 3\r\n\r\n", true, false, ""},
        {"later Success line wins", "X\r\nSuccess: 1\r\nSuccess:  0 \r\n\r\n", true, true, ""},
        {"body arriving", "S\r\nSuccess: 1\r\nContent-length: 40\r\n\r\n<Body><Errortext>No", false, false,
         ""},
        {"whole body",
         "S\r\nSuccess: 1\r\ncontent-LENGTH: 38\r\n\r\n<Body><Errortext>No room</Errortext></Body>", true,
         false, "No room"},
        {"body without length, cut", "S\r\nSuccess: 1\r\n\r\n<Body><Errortext>x", false, false, ""},
        {"body without length, whole", "S\r\nSuccess: 1\r\n\r\n<Body><Errortext>x</Errortext></Body>", true,
         false, "x"},
    };
    for (const auto& c : cases) {
        const TProtelAnswer a = TProtelDriver::ReadAnswer(c.bytes);
        EXPECT_EQ(a.complete, c.complete) << c.name;
        EXPECT_EQ(a.success, c.success) << c.name;
        // An answer still arriving has no settled error text, so it is compared for complete
        // answers only.
        if (c.complete) {
            EXPECT_EQ(a.ErrorText(), c.error) << c.name;
        }
    }
}

// The first reservation fills the fields and adds an unknown element, which must not disturb its
// neighbours. The second leaves most elements out and carries values that cannot be read, which
// must not cost the reservation itself.
TEST(ProtelAnswers, ReservationsAreReadFieldByField)
{
    const QByteArray body =
        "<Body><Reservation><ResNo>R1</ResNo><Blocked>1</Blocked><Room>101</Room><MPEHotel>3</MPEHotel>"
        "<Profile>77</Profile><Salutation>Dr</Salutation><FirstName>j\xf6rg</FirstName><LastName>Smith</"
        "LastName>"
        "<Arrival>202401011400</Arrival><Departure>202401051130</Departure><RoomRate>BAR</RoomRate>"
        "<Balance>12.50</Balance><CreditLimit>300.75</CreditLimit><Unknown>x</Unknown></Reservation>"
        "<Reservation><Room>102</Room><Arrival>2024</Arrival><CreditLimit>lots</CreditLimit></Reservation></"
        "Body>";
    const TProtelSearchResArr r = TProtelDriver::ReadReservations(body);
    // Has to stop the test on a wrong count, because the lines below index both entries.
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].ResNo, "R1");
    EXPECT_TRUE(r[0].Blocked);
    EXPECT_EQ(r[0].Room, "101");
    EXPECT_EQ(r[0].MPEHotel, 3);
    EXPECT_EQ(r[0].Profile, 77);
    EXPECT_EQ(r[0].Salutation, "Dr");
    EXPECT_EQ(r[0].FirstName, "J\xc3\x96RG"); // UTF-8, upper case
    EXPECT_EQ(r[0].LastName, "SMITH");
    EXPECT_EQ(r[0].Arrival, QDateTime(QDate(2024, 1, 1), QTime(14, 0)));
    EXPECT_EQ(r[0].Departure, QDateTime(QDate(2024, 1, 5), QTime(11, 30)));
    EXPECT_EQ(r[0].RoomRate, "BAR");
    EXPECT_DOUBLE_EQ(r[0].Balance, 12.5);
    EXPECT_DOUBLE_EQ(r[0].CreditLimit, 300.75);
    EXPECT_EQ(r[1].Room, "102");
    EXPECT_FALSE(r[1].Arrival.isValid()); // a malformed date is left empty
    // Text that is no number reads as 0, so the result alone does not tell an unreadable limit
    // from a limit of zero.
    EXPECT_DOUBLE_EQ(r[1].CreditLimit, 0);
}

} // namespace
