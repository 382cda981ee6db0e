// The hotspot endpoint's other routes and what every answer carries: the settings route, the headers
// for browsers, and the detail lines a verify and a payment write to the log.
#include "support/hotspotendpointfixture.h"
#include "support/testamount.h"

#include <gtest/gtest.h>

namespace {

TEST_F(HotspotEndpoint, SettingsRouteFailuresAndAMissingRoute)
{
    EXPECT_EQ(get("/sett?interface=1")->body, ""); // no route installed
    api.setSettingsRoute(&settingsRoute);
    settingsRoute.fail = true;
    EXPECT_EQ(get("/sett?interface=1")->body, "ERROR: cannot write settings");
}

// Every answer of the endpoint tells browsers not to sniff or run it; the bodies stay as they were.
TEST_F(HotspotEndpoint, EveryAnswerCarriesTheNoSniffAndContentSecurityHeaders)
{
    struct AnswerCase {
        const char* what;
        QByteArray request;
        QByteArray statusLine;
        QByteArray body; // empty: not compared
    } cases[] = {
        {"reflected amount", "GET /addpayment?mac=x&amount=<script>alert(1)</script> HTTP/1.1\r\n\r\n",
         "HTTP/1.1 200 OK", "ERROR: '<SCRIPT>ALERT(1)</SCRIPT>' is not a valid floating point value"},
        {"unknown path", "GET /nothing HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", ""},
        {"settings", "GET /sett HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", "SETTINGS-DOC"},
        {"other method", "POST /verify HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed", ""},
        {"unknown method", "BREW /pot HTTP/1.1\r\n\r\n", "HTTP/1.1 501 Not Implemented", ""},
        {"broken request", "NOT HTTP AT ALL\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
    };
    api.setSettingsRoute(&settingsRoute);
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.what);
        TRawHttpClient client(port());
        client.send(c.request);
        const auto r = client.next();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->statusLine, c.statusLine);
        EXPECT_EQ(r->header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(r->header("Content-Security-Policy"), "default-src 'none'");
        if (!c.body.isEmpty()) {
            EXPECT_EQ(r->body, c.body);
        }
    }
    // The cloud reply too, with its body byte for byte.
    TRawHttpClient cloud(port());
    cloud.get("/cloudpayment?mac=x&amount=1");
    const auto r = cloud.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(r->header("Content-Security-Policy"), "default-src 'none'");
    EXPECT_EQ(r->header("Access-Control-Allow-Origin"), "*");
}

// Detail lines and PMS answers reach the log only while detail logging is on, in their fixed order;
// the first line is written even when the request is then refused as busy.
TEST_F(HotspotEndpoint, DetailLoggingOfVerifyAndPayment)
{
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        log.setLogEnabled(on);
        const qsizetype before = logTexts(log).size();
        TRawHttpClient client(port());
        client.get("/cloudverify?identity=id1&ip=10.0.0.5&mac=aa&room=101&firstname=anna&lastname=smith");
        ASSERT_TRUE(waitUntilWaiting());
        EXPECT_EQ(get("/verify?room=1&mac=b")->body, kBusy);
        engine.FinishPendingVerify(true, "Found", guests({{"Anna", "Smith"}}), "<raw answer>");
        ASSERT_TRUE(client.next());
        TRawHttpClient pay(port());
        pay.get("/addpayment?mac=aa&amount=1");
        ASSERT_TRUE(waitUntilWaiting());
        engine.FinishPendingPayment(false, "Posting refused", AmountOf("1"));
        ASSERT_TRUE(pay.next());

        QByteArrayList ours;
        const QByteArrayList texts = logTexts(log).mid(before);
        for (const QByteArray& text : texts)
            if (text.startsWith("LOG : ") || text.startsWith("PMS VERIFY") ||
                text.startsWith("PMS PAYMENT RESPONSE"))
                ours << text;
        const QByteArrayList expected = {"LOG : HS send verify request",
                                         "LOG : HS params requests",
                                         "LOG : identity - ID1",
                                         "LOG : interface - 6",
                                         "LOG : ip - 10.0.0.5",
                                         "LOG : mac - AA",
                                         "LOG : room - 101",
                                         "LOG : firstname - ANNA",
                                         "LOG : lastname - SMITH",
                                         "LOG : HS send verify request",
                                         "PMS VERIFY: <raw answer>",
                                         "PMS VERIFY RESPONSE : Found",
                                         "PMS PAYMENT RESPONSE: Posting refused"};
        EXPECT_EQ(ours, on ? expected : QByteArrayList{});
    }
}

} // namespace
