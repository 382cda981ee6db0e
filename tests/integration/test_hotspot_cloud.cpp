// The cloud routes of the hotspot endpoint on a loopback socket: one-line replies of fixed order and
// bounds, and a closed connection after each.
#include "support/hotspotendpointfixture.h"
#include "support/testamount.h"

#include <gtest/gtest.h>

namespace {

// The PMS result is withheld until the request waits, so the test can look at what the engine was
// given first and at the finished reply afterwards. The request names no price plan, and the
// verify reply then carries "priceplan=0".
TEST_F(HotspotEndpoint, CloudVerifyReplyIsOneLineAndClosesTheConnection)
{
    // 14 characters of prefix and 300 of "u" make 314, so the bound of 255 leaves the prefix and
    // 241 "u".
    const QByteArray longUrl = "http://portal/" + QByteArray(300, 'u');
    TRawHttpClient client(port());
    client.get("/cloudverify?identity=id1&ischilli=1&ip=10.0.0.5&mac=aa&room=101&firstname=Anna%2BMaria"
               "&lastname=smith&uamport=3990&uami_p=10.1.0.1&challenge=ch&userurl=" +
               longUrl);
    ASSERT_TRUE(waitUntilWaiting());
    // "%2B" in the query decodes to "+", which the cloud route turns into a blank before the
    // engine stores the name. The entry is found under "AA" because the MAC is upper-cased too.
    EXPECT_EQ(engine.cache().find("AA")->FirstName, "ANNA MARIA");
    engine.FinishPendingVerify(false, "Not Found");
    const auto r = client.next();
    ASSERT_TRUE(r);
    // The parameter is read as "uami_p" but answered as "uamip". The userurl keeps its case, while
    // identity, MAC and names come back in capitals.
    EXPECT_EQ(r->body,
              "identity=ID1&ischilli=1&interface=6&ip=10.0.0.5&mac=AA&room=101&firstname=ANNA MARIA"
              "&lastname=SMITH&status=3&description=Not Found&uamport=3990&uamip=10.1.0.1&challenge=ch"
              "&userurl=" +
                  longUrl.left(255) + "&priceplan=0");
    EXPECT_EQ(r->header("Connection"), "Close");
    EXPECT_EQ(r->header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(r->header("Content-Type"), "text/html");
    EXPECT_EQ(r->header("Content-Length").toInt(), r->body.size());
    EXPECT_TRUE(client.waitClosed());
}

// A control byte in a value the guest or the PMS chose becomes a blank, as "&", CR and LF do: the
// receiver never sees raw bytes such as NUL in the room, the names or the description.
TEST_F(HotspotEndpoint, ControlBytesInGuestAndPmsValuesBecomeBlanksInTheCloudReply)
{
    TRawHttpClient client(port());
    // "%00%1F" are two control bytes side by side and become two blanks, not one. "%7F" (DEL) and
    // "%09" (tab) count as control bytes as well.
    client.get("/cloudverify?mac=cc&room=1%00%1F2&firstname=an%01na&lastname=sm%7Fith%09x");
    ASSERT_TRUE(waitUntilWaiting());
    engine.FinishPendingVerify(false, QByteArray("No\x02one\x1b", 7));
    const auto r = client.next();
    ASSERT_TRUE(r);
    // Five pairs (identity, ischilli, interface, ip, mac) come before the room, hence the offset
    // of 5. The text "No one " matches none of the known result texts and gives status 7; its
    // trailing blank is kept.
    const QList<QPair<QByteArray, QByteArray>> expected = {
        {"room", "1  2"}, {"firstname", "AN NA"},     {"lastname", "SM ITH X"},
        {"status", "7"},  {"description", "No one "},
    };
    EXPECT_EQ(cloudPairs(r->body).mid(5, 5), expected);
}

// The cloud routes turn "+" into spaces in the names only; the plain route keeps them.
TEST_F(HotspotEndpoint, PlusSignsInNamesBecomeSpacesOnlyOnTheCloudRoute)
{
    struct Case {
        QByteArray route;
        QByteArray first, last, room;
    } cases[] = {
        {"/cloudverify", "ANNA MARIA", "SMITH JONES", "1+2"},
        {"/verify", "ANNA+MARIA", "SMITH+JONES", "1+2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route.constData());
        TRawHttpClient client(port());
        client.get(c.route + "?room=1%2B2&firstname=Anna%2BMaria&lastname=smith%2Bjones&mac=aa");
        ASSERT_TRUE(waitUntilWaiting());
        const TTempDBEntry* e = engine.cache().find("AA");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->FirstName, c.first);
        EXPECT_EQ(e->LastName, c.last);
        EXPECT_EQ(e->Room, c.room);
        // Each round must finish its verify and read the answer, or the next request would be
        // refused as busy.
        engine.FinishPendingVerify(false, "Not Found");
        ASSERT_TRUE(client.next());
    }
}

// Every field of the cloud reply is cut to its own bound, and the pairs come in their fixed order.
TEST_F(HotspotEndpoint, CloudRepliesCutEveryFieldToItsBound)
{
    // The engine takes ownership through the unique_ptr. The interface is switched in both the
    // engine and the shared state, so that the two agree on the code 13 seen in the reply.
    auto* opera = new RecordingDriver(engine);
    engine.ReplaceDriver(InterfaceCodes::OperaXmlPos, std::unique_ptr<TPmsDriver>(opera));
    TEngineTestProbe::setInterface(engine, InterfaceCodes::OperaXmlPos);
    state.InterfaceCode = InterfaceCodes::OperaXmlPos;
    // 400 exceeds the largest bound checked here, 255. Each field gets its own letter, so a value
    // that lands under the wrong key shows up.
    const auto longText = [](char c) { return QByteArray(400, c); };
    TRawHttpClient verify(port());
    verify.get("/cloudverify?identity=" + longText('I') + "&ischilli=" + longText('1') +
               "&ip=" + longText('P') + "&mac=" + longText('M') + "&room=" + longText('R') +
               "&firstname=" + longText('F') + "&lastname=" + longText('L') + "&uamport=" + longText('9') +
               "&uami_p=" + longText('u') + "&challenge=" + longText('c') + "&userurl=" + longText('w') +
               "&priceplan=" + longText('p'));
    ASSERT_TRUE(waitUntilWaiting());
    TGuestSearchResult listed;
    // The three references are answered by position: reference1, reference2, then defref1.
    listed.PostingReferences = {longText('a'), longText('b'), longText('d')};
    engine.FinishPendingVerify(false, longText('x'), listed);
    const auto v = verify.next();
    ASSERT_TRUE(v);
    const QList<QPair<QByteArray, QByteArray>> verifyExpected = {
        {"identity", QByteArray(50, 'I')},
        {"ischilli", QByteArray(10, '1')},
        {"interface", "13"},
        {"ip", QByteArray(50, 'P')},
        {"mac", QByteArray(50, 'M')},
        {"room", QByteArray(50, 'R')},
        {"firstname", QByteArray(100, 'F')},
        {"lastname", QByteArray(100, 'L')},
        {"reference1", QByteArray(100, 'a')},
        {"reference2", QByteArray(100, 'b')},
        {"defref1", QByteArray(100, 'd')},
        {"status", "7"},
        {"description", QByteArray(255, 'x')},
        {"uamport", QByteArray(10, '9')},
        {"uamip", QByteArray(50, 'u')},
        {"challenge", QByteArray(50, 'c')},
        {"userurl", QByteArray(255, 'w')},
        {"priceplan", QByteArray(10, 'p')},
    };
    EXPECT_EQ(cloudPairs(v->body), verifyExpected);

    // The payment needs a device that was verified before; this leaves the entry for "PP".
    verifyGuest("pp", "1", "x");
    TRawHttpClient payment(port());
    // An amount never reaches its bound of 100: one longer than 32 characters is refused unread.
    payment.get("/cloudpayment?mac=pp&amount=1." + QByteArray(30, '0'));
    ASSERT_TRUE(waitUntilWaiting());
    emit engine.paymentFinished(
        {"PP", longText('R'), longText('F'), longText('L'), false, AmountOf("1"), longText('x')});
    const auto p = payment.next();
    ASSERT_TRUE(p);
    const auto pairs = cloudPairs(p->body);
    // Five leading pairs and the eleven below. Unlike the verify reply, this one has no reference
    // pairs, even with the Opera interface.
    ASSERT_EQ(pairs.size(), 16);
    // The amount is the text of the request, "1." and 30 zeros, exactly 32 characters, although
    // the engine reports a plain 1.
    const QList<QPair<QByteArray, QByteArray>> paymentExpected = {
        {"room", QByteArray(50, 'R')},
        {"firstname", QByteArray(100, 'F')},
        {"lastname", QByteArray(100, 'L')},
        {"status", "7"},
        {"description", QByteArray(255, 'x')},
        {"uamport", ""},
        {"uamip", ""},
        {"challenge", ""},
        {"userurl", ""},
        {"priceplan", ""},
        {"amount", "1." + QByteArray(30, '0')},
    };
    EXPECT_EQ(pairs.mid(5), paymentExpected);
}

// The request gives neither room nor names, so those in the reply stem from the earlier verify.
// Its "priceplan=9" is not echoed, and parameters that were not sent keep their key with an empty
// value.
TEST_F(HotspotEndpoint, CloudPaymentReplyHasAnEmptyPricePlanBeforeTheAmount)
{
    verifyGuest("aa", "101", "smith");
    TRawHttpClient client(port());
    client.get("/cloudpayment?identity=x&mac=aa&amount=2.5&priceplan=9");
    ASSERT_TRUE(waitUntilWaiting());
    engine.FinishPendingPayment(true, "Success", AmountOf("2.5"));
    const auto r = client.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body,
              "identity=X&ischilli=&interface=6&ip=&mac=AA&room=101&firstname=ANNA&lastname=SMITH"
              "&status=1&description=Success&uamport=&uamip=&challenge=&userurl=&priceplan=&amount=2.5");
    EXPECT_EQ(r->header("Connection"), "Close");
    EXPECT_TRUE(client.waitClosed());
}

} // namespace
