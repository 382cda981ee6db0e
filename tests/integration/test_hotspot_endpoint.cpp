// The hotspot endpoint end to end: real sockets on loopback, the real engine with a recording driver
// standing in for the PMS, the request processor and the answer builders.
#include "base/text8bit.h"
#include "drivers/interfacetypes.h"
#include "engine/pmsengine.h"
#include "gateway/hotspotgethandler.h"
#include "gateway/hotspothttpserver.h"
#include "gateway/interfaceapi.h"
#include "gateway/settingsroute.h"
#include "log/operatorlog.h"
#include "support/engineprobe.h"

#include "support/rawhttpclient.h"
#include "support/recordingdriver.h"
#include "support/temphome.h"
#include "support/testamount.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <arpa/inet.h>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

// These two are complete bodies. The refusals are plain text on the cloud routes too, without the
// XML document or the key=value pairs around them.
const QByteArray kBusy = "ERROR: Working on previous request... Please try again.";
const QByteArray kNotConnected = "ERROR: Remote Server is not connected... Please try again.";

// Stands in for the real settings route. It keeps the query lines of each call for the test to
// compare, and can throw to show how the endpoint reports a failure.
class TTestSettingsRoute : public TSettingsRoute {
public:
    QList<QList<QByteArray>> calls;
    bool fail = false;
    QByteArray handleSettings(const QList<QByteArray>& lines) override
    {
        // Recorded before the throw, so a failing call is counted as well.
        calls.append(lines);
        if (fail)
            throw std::runtime_error("cannot write settings");
        return "SETTINGS-DOC";
    }
};

// Builds the whole expected verify answer, so that a change in the DTD, the blanks or the line
// ends fails a test just as a wrong value does. The interface is fixed to 6, so it fits the
// fixture's default interface and not the Opera tests. The values are inserted as given: callers
// pass them as they are expected in the answer, already upper-cased.
QByteArray verifyDocument(const QByteArray& ip, const QByteArray& mac, const QByteArray& room,
                          const QByteArray& first, const QByteArray& last, const QByteArray& status,
                          const QByteArray& description)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<!DOCTYPE Results [\r\n"
           "<!ELEMENT Results ((Result+))>\r\n"
           "<!ELEMENT Result ((Interface, IP, MAC, Room,FirstName , LastName ,Status ,Description ))>\r\n"
           "\t<!ELEMENT Interface (#PCDATA)>\r\n"
           "\t<!ELEMENT IP (#PCDATA)>\r\n"
           "\t<!ELEMENT MAC (#PCDATA)>\r\n"
           "\t<!ELEMENT Room (#PCDATA)>\r\n"
           "\t<!ELEMENT FirstName (#PCDATA)>\r\n"
           "\t<!ELEMENT LastName (#PCDATA)>\r\n"
           "\t<!ELEMENT Status (#PCDATA)>\r\n"
           "\t<!ELEMENT Description (#PCDATA)>\r\n"
           "]>\r\n"
           "<Results><Result><Interface>6</Interface><IP>" +
           ip + "</IP><MAC>" + mac + "</MAC><Room>" + room + "</Room><FirstName>" + first +
           "</FirstName><LastName>" + last + "</LastName><Status>" + status + "</Status><Description>" +
           description + "</Description></Result></Results>\r\n";
}

// Takes the first element of that name. The declarations in the DTD do not get in the way, since
// they read "<!ELEMENT Room" and not "<Room>".
QByteArray tagValue(const QByteArray& doc, const QByteArray& tag)
{
    const qsizetype start = doc.indexOf("<" + tag + ">");
    const qsizetype end = doc.indexOf("</" + tag + ">");
    // The marker keeps an absent element apart from an empty one, which gives "".
    if (start < 0 || end < 0)
        return "<missing>";
    // The 2 stands for the angle brackets of the opening tag. In "<Room>101</Room>" start is 0 and
    // end is 9, so the value begins at 0 + 4 + 2 = 6 and is 9 - 0 - 4 - 2 = 3 bytes long.
    return doc.mid(start + tag.size() + 2, end - start - tag.size() - 2);
}

// The pairs of a cloud reply in order; values never contain "&" in these tests.
QList<QPair<QByteArray, QByteArray>> cloudPairs(const QByteArray& body)
{
    QList<QPair<QByteArray, QByteArray>> pairs;
    for (const QByteArray& part : body.split('&')) {
        // Cut at the first "=", so a value may hold further ones: "userurl=a=b" gives the value
        // "a=b".
        const qsizetype eq = part.indexOf('=');
        pairs.append({part.left(eq), part.mid(eq + 1)});
    }
    return pairs;
}

// The log without time stamps: entries lose their "[...]  " prefix, empty lines are left out.
QByteArrayList logTexts(const TOperatorLog& log)
{
    QByteArrayList texts;
    for (const QByteArray& line : log.lines()) {
        if (line.isEmpty())
            continue;
        // The 3 added below skips the bracket and its two blanks. A line without the prefix is
        // kept whole.
        const qsizetype cut = line.startsWith('[') ? line.indexOf("]  ") : -1;
        texts << (cut > 0 ? line.mid(cut + 3) : line);
    }
    return texts;
}

// Makes the guest list a PMS would return. Order and letter case are kept as given, because the
// engine's matching depends on the order and the tests check that it ignores case.
TClaritySearchResult guests(const QList<QPair<QByteArray, QByteArray>>& names)
{
    TClaritySearchResult r;
    for (const auto& n : names) {
        TGuestData g;
        g.FirstName = n.first;
        g.Surname = n.second;
        r.Guests.append(g);
    }
    return r;
}

// Puts the whole chain together for each test: a request enters at the server, passes the handler
// and the api to the engine, and stops at a recording driver. The test then plays the PMS by
// calling the engine's Finish functions. The declaration order matters: each object is handed
// references or pointers to ones declared above it, and destruction in reverse order takes the
// server down before the handler, api, engine and log.
class HotspotEndpoint : public ::testing::Test {
protected:
    TempHome home;
    TOperatorLog log;
    // Shared between the api and the tests, which read Busy and Phase to see whether the endpoint
    // is free and set InterfaceCode to choose the interface.
    GatewayState state;
    TPmsEngine engine{home.path() + "/", &log, BuiltInInterfaceTypes()};
    TInterfaceApi api{state, &log};
    THotspotGetHandler handler{api};
    THotspotHttpServer server{&handler};
    // Not installed by SetUp; a test that wants settings answered passes it to the api itself.
    TTestSettingsRoute settingsRoute;
    // A borrowed pointer: the engine owns the driver once SetUp has handed it over. It serves to
    // read what reached the driver.
    RecordingDriver* driver = nullptr;

    // The engine is attached and fitted with its driver before the server listens, so no request
    // can meet a half-built chain.
    void SetUp() override
    {
        api.attachEngine(&engine);
        driver = new RecordingDriver(engine);
        engine.ReplaceDriver(InterfaceCodes::GenericXml, std::unique_ptr<TPmsDriver>(driver));
        TEngineTestProbe::setInterface(engine, InterfaceCodes::GenericXml);
        TEngineTestProbe::setGuestPays(engine, true);
        // The api reads the interface code from the shared state and the engine has its own, so a
        // test that changes the interface has to set both.
        state.InterfaceCode = InterfaceCodes::GenericXml;
        server.setListenAddress(QHostAddress::LocalHost);
        // Port 0 lets the system choose a free port, so parallel test runs do not collide; port()
        // then tells which one it is.
        server.setPort(0);
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    }

    quint16 port() const { return server.serverPort(); }
    // Runs the event loop until a request has been handed to the engine and waits for its result.
    // Tests call it before any Finish function, since a result given earlier would find no request
    // to complete. After 5 seconds it gives up and returns false.
    bool waitUntilWaiting()
    {
        return QTest::qWaitFor([this] { return api.isWaiting(); }, 5000);
    }

    // One GET on a fresh connection.
    std::optional<TRawResponse> get(const QByteArray& target)
    {
        // The client lives only for this call, so its connection is closed on return even when the
        // answer was keep-alive. Use it for requests that are answered without a PMS result; one
        // that waits would need the test to act in between.
        TRawHttpClient client(port());
        client.get(target);
        return client.next();
    }

    // A verify that the PMS answers "Found" for the given names; leaves a cache entry for the MAC.
    void verifyGuest(const QByteArray& mac, const QByteArray& room, const QByteArray& last)
    {
        // A complete verify round, needed before a payment, because a device without a cache entry
        // is refused. An ASSERT in here returns from this helper only, not from the test that
        // called it.
        TRawHttpClient client(port());
        client.get("/verify?room=" + room + "&lastname=" + last + "&mac=" + mac);
        ASSERT_TRUE(waitUntilWaiting());
        // The guest's surname equals the one typed, so the match fills in the first name and the
        // entry becomes "ANNA" with that surname. Later payment answers show this name.
        engine.FinishPendingVerify(true, "Found", guests({{"Anna", last}}), "raw");
        const auto r = client.next();
        ASSERT_TRUE(r);
        ASSERT_EQ(tagValue(r->body, "Status"), "1");
    }
};

// Follows one verify through the chain: the parameters are in the driver and the cache while the
// client still waits, and the result then completes both the document and the cached names.
TEST_F(HotspotEndpoint, VerifyFoundGivesTheFourteenLineDocumentAndHandsTheParametersToTheEngine)
{
    TRawHttpClient client(port());
    client.get("/verify?room=101&lastname=smith&mac=aa-bb&ip=10.0.0.5");
    ASSERT_TRUE(waitUntilWaiting());
    // The MAC is upper-cased on its way in and is the key of the cache entry; a lookup with
    // "aa-bb" would not use the same text.
    ASSERT_EQ(driver->verifiedMacs, QByteArrayList{"AA-BB"});
    const TTempDBEntry* entry = engine.cache().find("AA-BB");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Room, "101");
    EXPECT_EQ(entry->LastName, "SMITH");
    // These marks tell which parameters the request carried. They are separate from the values, as
    // an empty parameter sets its mark too.
    EXPECT_TRUE(entry->HasLastName);
    EXPECT_FALSE(entry->HasFirstName);
    EXPECT_FALSE(client.hasPendingBytes()); // still waiting for the PMS

    // Only the surname was typed. "Smith" matches "SMITH" regardless of case, so the guest
    // supplies the missing first name.
    engine.FinishPendingVerify(true, "Found", guests({{"Anna", "Smith"}}), "raw");
    const auto r = client.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r->body, verifyDocument("10.0.0.5", "AA-BB", "101", "ANNA", "SMITH", "1", "Found"));
    // One line for the XML declaration, three up to the Result element, eight for the fields, one
    // for the closing "]>" and one for the result itself: 1 + 3 + 8 + 1 + 1 = 14.
    EXPECT_EQ(r->body.count("\r\n"), 14);
    EXPECT_EQ(engine.cache().find("AA-BB")->FirstName, "ANNA"); // remembered from the PMS result
    // Both have to return to their idle values, or the next request would be refused as busy.
    EXPECT_FALSE(state.Busy);
    EXPECT_EQ(state.Phase, GatewayState::Idle);
}

TEST_F(HotspotEndpoint, VerifyResultTextsMapToStatusCodes)
{
    // The status is derived from the result text. The last case is a text without a code of its
    // own, which falls to 7 while the text itself is still passed on as the description.
    struct Case {
        QByteArray text;
        QByteArray status;
    } cases[] = {{"Server Disconnected", "2"}, {"Not Found", "3"}, {"Server Error", "4"},
                 {"Server Busy", "5"},         {"Timeout", "6"},   {"Room is blocked", "7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.constData());
        TRawHttpClient client(port());
        client.get("/verify?room=7&firstname=bob&mac=m1");
        ASSERT_TRUE(waitUntilWaiting());
        // Finishing in every round frees the endpoint for the next case; the failed result brings
        // no guests, so the last name stays empty.
        engine.FinishPendingVerify(false, c.text);
        const auto r = client.next();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, verifyDocument("", "M1", "7", "BOB", "", c.status, c.text));
    }
}

TEST_F(HotspotEndpoint, AnEventRaisedInsideTheEngineCallCompletesTheRequest)
{
    // The result is raised while the api is still inside its call to the engine, before it has
    // begun to wait. It must not get lost, or this request would hang until the time limit and
    // answer 6 instead of 5. "Server Busy" is the engine's refusal and comes in the usual
    // document, unlike the endpoint's own busy text.
    TEngineTestProbe::setPending(engine,
                                 TPendingKind::Verify); // the engine refuses at once with "Server Busy"
    const auto r = get("/verify?room=1&lastname=x&mac=m");
    ASSERT_TRUE(r);
    EXPECT_EQ(tagValue(r->body, "Status"), "5");
    EXPECT_EQ(tagValue(r->body, "Description"), "Server Busy");
    EXPECT_FALSE(state.Busy);
}

TEST_F(HotspotEndpoint, NoEngineResultWithinTheWaitGivesStatusSixAndFreesTheEndpoint)
{
    TTimings t = timings();
    // The keep-alive time is a third of the request wait. If it also ran for a waiting request,
    // the connection would be gone after 100 ms and the answer due at 300 ms could not be
    // delivered.
    t.requestWaitMs = 300;
    t.keepAliveMs = 100; // a waiting request is not an idle connection
    // In place before the client connects, because a connection is armed with the times in force
    // at that moment.
    ScopedTimings shorter(t);
    TRawHttpClient client(port());
    client.get("/verify?room=1&lastname=x&mac=m");
    const auto r = client.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(tagValue(r->body, "Status"), "6");
    EXPECT_EQ(tagValue(r->body, "Description"), "Timeout");
    EXPECT_FALSE(state.Busy);
    // A late PMS answer changes nothing for the next request.
    engine.FinishPendingVerify(true, "Found");
    // Gives the late result a chance to do harm before the next request is sent.
    QTest::qWait(20);
    const auto next = get("/unknown");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "");
}

// One payment holds the endpoint for the whole test. Everything that needs the engine is turned
// away, while settings and unknown paths, which do not, are answered as usual.
TEST_F(HotspotEndpoint, WhileOneRequestWaitsOthersAreRefusedButSettingsAndUnknownPathsAreServed)
{
    api.setSettingsRoute(&settingsRoute);
    // Without this entry the payment below would be refused at once and nothing would be waiting.
    verifyGuest("aa", "101", "smith");
    TRawHttpClient waiting(port());
    waiting.get("/addpayment?mac=aa&amount=5&desc=Web");
    ASSERT_TRUE(waitUntilWaiting());

    struct Case {
        QByteArray target;
        QByteArray body;
    } cases[] = {
        {"/verify?room=1&lastname=x&mac=b", kBusy},
        {"/cloudverify?room=1&lastname=x&mac=b", kBusy}, // plain text, not a cloud reply
        {"/addpayment?mac=b&amount=1", kBusy},
        {"/cloudpayment?mac=b&amount=1", kBusy},
        {"/sett?interface=3&address=h", "SETTINGS-DOC"},
        {"/nothing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.constData());
        TRawHttpClient client(port());
        client.get(c.target);
        const auto r = client.next();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, c.body);
        // A refused cloud request gets none of the marks of a cloud reply: the connection stays
        // open and the cross-origin header is missing.
        EXPECT_EQ(r->header("Connection"), "Keep-Alive");
        EXPECT_FALSE(r->hasHeader("Access-Control-Allow-Origin"));
    }
    // Of the six targets just "/sett" arrives here. Its query is split at "&" and, unlike the
    // verify parameters, not upper-cased.
    ASSERT_EQ(settingsRoute.calls.size(), 1);
    EXPECT_EQ(settingsRoute.calls[0], (QList<QByteArray>{"interface=3", "address=h"}));
    // The refusals must leave the first request untouched: still unanswered and still holding the
    // endpoint.
    EXPECT_FALSE(waiting.hasPendingBytes());
    EXPECT_TRUE(state.Busy);
}

TEST_F(HotspotEndpoint, SettingsRouteFailuresAndAMissingRoute)
{
    EXPECT_EQ(get("/sett?interface=1")->body, ""); // no route installed
    api.setSettingsRoute(&settingsRoute);
    settingsRoute.fail = true;
    // The exception is caught and its text is sent after "ERROR: "; the connection still gets a
    // normal answer.
    EXPECT_EQ(get("/sett?interface=1")->body, "ERROR: cannot write settings");
}

// For these two interfaces the state of the link is tested before the path, so even an unknown
// path gets the error text. On the busy endpoint the same kind of path is answered with an empty
// body.
TEST_F(HotspotEndpoint, ProtelOrInnQuestWithTheLinkDownRefuseEverythingButSettings)
{
    api.setSettingsRoute(&settingsRoute);
    for (int code : {InterfaceCodes::Protel, InterfaceCodes::InnQuest}) {
        SCOPED_TRACE(code);
        state.InterfaceCode = code;
        // Emitted by hand, since no real link exists; the api learns the link state from this
        // signal.
        emit engine.onConnState(TConnEnumState::connecting);
        for (const QByteArray target : {"/verify?room=1&mac=a", "/cloudverify?room=1&mac=a",
                                        "/addpayment?mac=a&amount=1", "/cloudpayment?mac=a&amount=1", "/x"})
            EXPECT_EQ(get(target)->body, kNotConnected) << target.constData();
        EXPECT_EQ(get("/sett")->body, "SETTINGS-DOC");
    }
    // The shared state still names InnQuest from the last round, so it is the signal alone that
    // lifts the refusal. The engine itself was left on its default interface, which is why the
    // verify reaches the recording driver and waits there.
    emit engine.onConnState(TConnEnumState::connected);
    TRawHttpClient client(port());
    client.get("/verify?room=1&lastname=x&mac=a");
    EXPECT_TRUE(waitUntilWaiting());
}

TEST_F(HotspotEndpoint, ConversionErrorsAnswerErrorTextAndFreeTheEndpoint)
{
    // The device is verified first, so the amount is what each request fails on and not the
    // missing entry.
    verifyGuest("aa", "101", "smith");
    for (const QByteArray amount : {"", "12,5x", "abc"}) {
        SCOPED_TRACE(amount.constData());
        const auto r = get("/addpayment?mac=aa&amount=" + amount);
        ASSERT_TRUE(r);
        // The echo shows the amount after upper-casing: "12,5x" comes back as "12,5X".
        EXPECT_EQ(r->body, "ERROR: '" + amount.toUpper() + "' is not a valid floating point value");
        EXPECT_FALSE(state.Busy);
        EXPECT_EQ(state.Phase, GatewayState::Idle);
    }
    // A missing amount reads as an empty one. The cloud route reports the error in the same plain
    // text.
    const auto cloud = get("/cloudpayment?mac=aa"); // no amount at all
    ASSERT_TRUE(cloud);
    EXPECT_EQ(cloud->body, "ERROR: '' is not a valid floating point value");
    // The amount is converted before anything is posted, so no failed request may leave a posting
    // behind.
    EXPECT_TRUE(driver->postings.isEmpty());
}

// An amount longer than 32 characters is refused before it is read, and the answer echoes only its
// first 32; one of exactly 32 is still read.
TEST_F(HotspotEndpoint, OverlongAmountsAreRefusedUnreadWithTheirStartEchoed)
{
    verifyGuest("aa", "101", "smith");
    // 8000 digits still fit into the request head, so the amount check answers and not the limit
    // on the head, which gives status 431.
    const QByteArray digits(8000, '1');
    // The last two cases are 29 + 4 = 33 characters, one over the limit. Both would be a plain
    // 12.5 if they were read: leading zeros and trailing blanks count towards the length.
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
        // The encoding is needed for the trailing blanks, because a raw blank would end the
        // request target.
        const auto r = get(c.route + "?mac=aa&amount=" + c.amount.toPercentEncoding());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body.toStdString(),
                  "ERROR: '" + c.amount.left(32).toStdString() + "...' is not a valid floating point value");
        EXPECT_FALSE(state.Busy);
    }
    EXPECT_TRUE(driver->postings.isEmpty());

    TRawHttpClient client(port());
    // 28 + 4 = 32 characters, the longest amount that is read. The leading zeros do not change the
    // value: 12.5 is 1250 cents.
    client.get("/addpayment?mac=aa&amount=" + QByteArray(28, '0') + "12.5");
    ASSERT_TRUE(waitUntilWaiting());
    ASSERT_EQ(driver->postings.size(), 1);
    EXPECT_EQ(driver->postings[0].amount.Cents(), 1250);
}

// The request names only the MAC; room and names in the document come from the verify before it.
TEST_F(HotspotEndpoint, PaymentDocumentCarriesTheRoomAndNamesTheEngineReports)
{
    verifyGuest("aa-bb", "101", "smith");
    TRawHttpClient client(port());
    client.get("/addpayment?mac=aa-bb&amount=12.50&desc=Internet%2024h&ip=10.0.0.5");
    ASSERT_TRUE(waitUntilWaiting());
    ASSERT_EQ(driver->postings.size(), 1);
    // The description is decoded but not upper-cased, unlike the MAC and the names.
    EXPECT_EQ(driver->postings[0].description, "Internet 24h");
    EXPECT_EQ(driver->postings[0].amount.Cents(), 1250);
    engine.FinishPendingPayment(true, "Success", AmountOf("12.5"));
    const auto r = client.next();
    ASSERT_TRUE(r);
    // The amount is answered as the request wrote it, "12.50", although the engine reports 12.5.
    // The payment document has no Interface element, which the verify document has.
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
    // No Finish call is needed: the refusal comes from within the engine call. It shares status 3
    // with "Not Found", so the description is what tells the two apart.
    const auto r = get("/addpayment?mac=never-seen&amount=3");
    ASSERT_TRUE(r);
    EXPECT_EQ(tagValue(r->body, "Status"), "3");
    EXPECT_EQ(tagValue(r->body, "Description"), "Guest not verified");
    EXPECT_EQ(tagValue(r->body, "Room"), "");
}

// Compares the complete cloud line and its headers. Unlike the XML routes, this one announces the
// close in its header and then carries it out.
TEST_F(HotspotEndpoint, CloudVerifyReplyIsOneLineAndClosesTheConnection)
{
    // 314 characters in all. After the cut to 255, the 14 of the prefix and 241 of the filler are
    // left.
    const QByteArray longUrl = "http://portal/" + QByteArray(300, 'u');
    TRawHttpClient client(port());
    client.get("/cloudverify?identity=id1&ischilli=1&ip=10.0.0.5&mac=aa&room=101&firstname=Anna%2BMaria"
               "&lastname=smith&uamport=3990&uami_p=10.1.0.1&challenge=ch&userurl=" +
               longUrl);
    ASSERT_TRUE(waitUntilWaiting());
    // Read while the PMS result is still due, which shows that the "+" decoded from "%2B" was
    // replaced before the engine got the name.
    EXPECT_EQ(engine.cache().find("AA")->FirstName, "ANNA MARIA");
    engine.FinishPendingVerify(false, "Not Found");
    const auto r = client.next();
    ASSERT_TRUE(r);
    // "Not Found" gives status 3 as on the plain route. "uami_p" is answered under the key
    // "uamip", and the price plan is 0 because the request has none.
    EXPECT_EQ(r->body,
              "identity=ID1&ischilli=1&interface=6&ip=10.0.0.5&mac=AA&room=101&firstname=ANNA MARIA"
              "&lastname=SMITH&status=3&description=Not Found&uamport=3990&uamip=10.1.0.1&challenge=ch"
              "&userurl=" +
                  longUrl.left(255) + "&priceplan=0");
    EXPECT_EQ(r->header("Connection"), "Close");
    EXPECT_EQ(r->header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(r->header("Content-Type"), "text/html");
    // Counts the bytes of the body, which has no line end of its own.
    EXPECT_EQ(r->header("Content-Length").toInt(), r->body.size());
    EXPECT_TRUE(client.waitClosed());
}

// A control byte in a value the guest or the PMS chose becomes a blank, as "&", CR and LF do: the
// receiver never sees raw bytes such as NUL in the room, the names or the description.
TEST_F(HotspotEndpoint, ControlBytesInGuestAndPmsValuesBecomeBlanksInTheCloudReply)
{
    TRawHttpClient client(port());
    // Each control byte is replaced by itself, so the two between "1" and "2" give two blanks. The
    // DEL in "sm%7Fith" and the tab before "x" are treated alike.
    client.get("/cloudverify?mac=cc&room=1%00%1F2&firstname=an%01na&lastname=sm%7Fith%09x");
    ASSERT_TRUE(waitUntilWaiting());
    // The seven bytes are "No", 0x02, "one" and 0x1B. The last becomes a trailing blank, which the
    // reply keeps.
    engine.FinishPendingVerify(false, QByteArray("No\x02one\x1b", 7));
    const auto r = client.next();
    ASSERT_TRUE(r);
    // The room is the sixth pair, after identity, ischilli, interface, ip and mac, so the
    // comparison starts at index 5. A description that is no known result text gives status 7.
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
        // The plus signs are sent as "%2B", so they exist only after decoding. The room shows that
        // the replacement is limited to the names: "1+2" stays on both routes.
        client.get(c.route + "?room=1%2B2&firstname=Anna%2BMaria&lastname=smith%2Bjones&mac=aa");
        ASSERT_TRUE(waitUntilWaiting());
        const TTempDBEntry* e = engine.cache().find("AA");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->FirstName, c.first);
        EXPECT_EQ(e->LastName, c.last);
        EXPECT_EQ(e->Room, c.room);
        // Ends the round; both cases use the same MAC and the same endpoint, which takes one
        // engine request at a time.
        engine.FinishPendingVerify(false, "Not Found");
        ASSERT_TRUE(client.next());
    }
}

// What the hotspot typed reaches the engine upper-cased (ASCII), with its marks and the birth date.
TEST_F(HotspotEndpoint, VerifyParametersReachTheEngineConverted)
{
    engine.SetRoomOnlyVerification(true); // cases without any name must still reach the driver
    // The first text is for the failure trace, the query is sent as it stands, and the rest is the
    // expected cache entry. The byte 0xE9 stays as it is, because it lies outside ASCII. An empty
    // parameter still sets its mark, a repeated one replaces the earlier value, and an impossible
    // date leaves the birth date null.
    struct Case {
        const char* name;
        QByteArray query;
        QByteArray mac, room, resNo, chkNumber, firstName, lastName;
        bool hasResNo, hasFirstName, hasLastName;
        QDate birthDate;
    } cases[] = {
        {"everything",
         "room=12a&resno=r-77&chknumber=ck9&firstname=\xE9lise&lastname=o'neil&birth_day=5"
         "&birth_month=11&birth_year=1980&mac=ab-cd",
         "AB-CD", "12A", "R-77", "CK9", "\xE9LISE", "O'NEIL", true, true, true, QDate(1980, 11, 5)},
        {"no birth date", "room=1&mac=m1", "M1", "1", "", "", "", "", false, false, false, QDate()},
        {"month 13 is no date", "birth_day=1&birth_month=13&birth_year=1990&mac=m2", "M2", "", "", "", "", "",
         false, false, false, QDate()},
        {"empty names still mark", "firstname=&lastname=&resno=&mac=m3", "M3", "", "", "", "", "", true, true,
         true, QDate()},
        {"the later mac wins", "mac=first&room=2&mac=second", "SECOND", "2", "", "", "", "", false, false,
         false, QDate()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The driver adds to its list with every verify, so it is emptied to compare one MAC per
        // case.
        driver->verifiedMacs.clear();
        TRawHttpClient client(port());
        client.get("/verify?" + c.query);
        ASSERT_TRUE(waitUntilWaiting());
        ASSERT_EQ(driver->verifiedMacs, QByteArrayList{c.mac});
        // The entry is inspected before the result is given, since a result may change the names
        // in it.
        const TTempDBEntry* e = engine.cache().find(c.mac);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Room, c.room);
        EXPECT_EQ(e->ResNo, c.resNo);
        EXPECT_EQ(e->ChkNumber, c.chkNumber);
        EXPECT_EQ(e->FirstName, c.firstName);
        EXPECT_EQ(e->LastName, c.lastName);
        EXPECT_EQ(e->HasResNo, c.hasResNo);
        EXPECT_EQ(e->HasFirstName, c.hasFirstName);
        EXPECT_EQ(e->HasLastName, c.hasLastName);
        EXPECT_EQ(e->BirthDate, c.birthDate);
        engine.FinishPendingVerify(false, "Not Found");
        ASSERT_TRUE(client.next());
    }
}

// The guest list of a found verify completes the names: a matching first name gives the surname, then
// a matching surname gives the first name (last match wins), and with neither name the first guest.
// A failed verify answers the names as typed, but the engine still remembers the completed ones.
TEST_F(HotspotEndpoint, PmsGuestListCompletesTheNames)
{
    engine.SetRoomOnlyVerification(true); // the first guest completes a verify that named nobody
    // The answered names are those in the document, the remembered ones those left in the cache.
    // They differ in the last case only, where the verify fails: the answer has no surname, but
    // the cache holds "SMITH". In the third case "anna" first finds "Brown"; that surname then
    // matches both guests, and the later one, Carl, replaces the typed name.
    struct Case {
        const char* name;
        QByteArray query;
        QList<QPair<QByteArray, QByteArray>> guestList;
        bool success;
        QByteArray answeredFirst, answeredLast, rememberedFirst, rememberedLast;
    } cases[] = {
        {"first name finds the surname, last match wins",
         "firstname=anna",
         {{"Anna", "Smith"}, {"Bob", "Brown"}, {"ANNA", "Jones"}},
         true,
         "ANNA",
         "JONES",
         "ANNA",
         "JONES"},
        {"surname finds the first name, last match wins",
         "lastname=smith",
         {{"Anna", "Smith"}, {"Bob", "smith"}, {"Cy", "Ray"}},
         true,
         "BOB",
         "SMITH",
         "BOB",
         "SMITH"},
        {"the surname found from the first name picks the first name",
         "firstname=anna&lastname=smith",
         {{"anna", "Brown"}, {"Carl", "brown"}},
         true,
         "CARL",
         "BROWN",
         "CARL",
         "BROWN"},
        {"no names take the first guest",
         "",
         {{"Cara", "Lee"}, {"Dan", "Ray"}},
         true,
         "CARA",
         "LEE",
         "CARA",
         "LEE"},
        {"no names and no guests stay empty", "", {}, true, "", "", "", ""},
        {"no match keeps the typed name", "firstname=zed", {{"Anna", "Smith"}}, true, "ZED", "", "ZED", ""},
        {"a failed verify answers the typed names",
         "firstname=anna",
         {{"Anna", "Smith"}},
         false,
         "ANNA",
         "",
         "ANNA",
         "SMITH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRawHttpClient client(port());
        // Every case uses the same MAC, so each verify must also clear what the one before left.
        // The case without names and guests follows one that stored "CARA LEE" and still expects
        // empty fields.
        client.get("/verify?room=4&mac=gg&" + c.query);
        ASSERT_TRUE(waitUntilWaiting());
        engine.FinishPendingVerify(c.success, c.success ? "Found" : "Not Found", guests(c.guestList));
        const auto r = client.next();
        ASSERT_TRUE(r);
        EXPECT_EQ(tagValue(r->body, "FirstName"), c.answeredFirst);
        EXPECT_EQ(tagValue(r->body, "LastName"), c.answeredLast);
        // Looked up after the answer has arrived, because the names are completed by the result.
        const TTempDBEntry* e = engine.cache().find("GG");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->FirstName, c.rememberedFirst);
        EXPECT_EQ(e->LastName, c.rememberedLast);
    }
}

// The time test decides first: a result that arrives after the limit has passed, before the wait
// noticed, still answers "Timeout".
TEST_F(HotspotEndpoint, AResultAfterTheLimitStillCountsAsTimeout)
{
    TTimings t = timings();
    // The sleep below is 100 ms longer than this limit. As the event loop stands still during it,
    // the wait cannot end by itself, and the result is delivered first although it is too late.
    t.requestWaitMs = 150;
    ScopedTimings shorter(t);
    TRawHttpClient client(port());
    client.get("/verify?room=1&lastname=x&mac=m");
    ASSERT_TRUE(waitUntilWaiting());
    std::this_thread::sleep_for(std::chrono::milliseconds(250)); // the event loop does not run meanwhile
    // A successful result on purpose: without the time test the answer would be status 1.
    engine.FinishPendingVerify(true, "Found");
    const auto r = client.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(tagValue(r->body, "Status"), "6");
    EXPECT_EQ(tagValue(r->body, "Description"), "Timeout");
}

// Every field of the cloud reply is cut to its own bound, and the pairs come in their fixed order.
TEST_F(HotspotEndpoint, CloudRepliesCutEveryFieldToItsBound)
{
    // The new driver belongs to the engine from the next line on. Opera is used because its
    // replies carry the three reference fields, which have bounds of their own.
    auto* opera = new RecordingDriver(engine);
    engine.ReplaceDriver(InterfaceCodes::OperaXmlPos, std::unique_ptr<TPmsDriver>(opera));
    TEngineTestProbe::setInterface(engine, InterfaceCodes::OperaXmlPos);
    state.InterfaceCode = InterfaceCodes::OperaXmlPos;
    // Longer than every bound in the expected lists, the largest being 255. A different letter for
    // each field makes swapped values visible.
    const auto longText = [](char c) { return QByteArray(400, c); };
    TRawHttpClient verify(port());
    verify.get("/cloudverify?identity=" + longText('I') + "&ischilli=" + longText('1') +
               "&ip=" + longText('P') + "&mac=" + longText('M') + "&room=" + longText('R') +
               "&firstname=" + longText('F') + "&lastname=" + longText('L') + "&uamport=" + longText('9') +
               "&uami_p=" + longText('u') + "&challenge=" + longText('c') + "&userurl=" + longText('w') +
               "&priceplan=" + longText('p'));
    ASSERT_TRUE(waitUntilWaiting());
    // Has to come before the verify is finished, since finishing completes the reply and the
    // references would be too late for it.
    emit engine.onOperaReferences(longText('a'), longText('b'), longText('d'));
    engine.FinishPendingVerify(false, longText('x'));
    const auto v = verify.next();
    ASSERT_TRUE(v);
    // Eighteen pairs. The references stand between the names and the status; with other interfaces
    // the status follows the last name directly.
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

    // The interface is still Opera here, and the payment needs a verified device. The MAC is
    // stored as "PP".
    verifyGuest("pp", "1", "x");
    TRawHttpClient payment(port());
    // An amount never reaches its bound of 100: one longer than 32 characters is refused unread.
    payment.get("/cloudpayment?mac=pp&amount=1." + QByteArray(30, '0'));
    ASSERT_TRUE(waitUntilWaiting());
    // The signal is raised directly instead of finishing the payment through the engine, so that
    // room, names and description can be far longer than what was verified. The MAC is given in
    // its upper-cased form.
    emit engine.onClarityPayment("PP", longText('R'), longText('F'), longText('L'), false, AmountOf("1"),
                                 longText('x'));
    const auto p = payment.next();
    ASSERT_TRUE(p);
    const auto pairs = cloudPairs(p->body);
    // The first five pairs plus the eleven listed below. Checked first, as a payment reply must
    // not contain the reference pairs.
    ASSERT_EQ(pairs.size(), 16);
    // The amount is 2 + 30 = 32 characters, the longest that is read, and is answered as typed.
    // The engine's own figure, 1, does not replace it.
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

// Detail lines and PMS answers reach the log only while detail logging is on, in their fixed order;
// the first line is written even when the request is then refused as busy.
TEST_F(HotspotEndpoint, DetailLoggingOfVerifyAndPayment)
{
    // The same traffic runs twice, with detail logging on and then off, so the second round shows
    // that none of these lines is written regardless of the setting.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        log.setLogEnabled(on);
        // The log keeps growing across the rounds; this count marks where the lines of the current
        // round begin.
        const qsizetype before = logTexts(log).size();
        TRawHttpClient client(port());
        client.get("/cloudverify?identity=id1&ip=10.0.0.5&mac=aa&room=101&firstname=anna&lastname=smith");
        ASSERT_TRUE(waitUntilWaiting());
        // Sent while the cloud verify waits. It is refused, yet leaves the second "HS send verify
        // request" line, without the parameter lines that would follow for an accepted request.
        EXPECT_EQ(get("/verify?room=1&mac=b")->body, kBusy);
        engine.FinishPendingVerify(true, "Found", guests({{"Anna", "Smith"}}), "<raw answer>");
        ASSERT_TRUE(client.next());
        TRawHttpClient pay(port());
        pay.get("/addpayment?mac=aa&amount=1");
        ASSERT_TRUE(waitUntilWaiting());
        engine.FinishPendingPayment(false, "Posting refused", AmountOf("1"));
        ASSERT_TRUE(pay.next());

        // Filters by prefix, so that other entries the engine or the api may write do not disturb
        // the comparison of the order.
        QByteArrayList ours;
        const QByteArrayList texts = logTexts(log).mid(before);
        for (const QByteArray& text : texts)
            if (text.startsWith("LOG : ") || text.startsWith("PMS VERIFY") ||
                text.startsWith("PMS PAYMENT RESPONSE"))
                ours << text;
        // Parameters that the request did not carry, such as ischilli or uamport, have no line.
        // The raw PMS text comes before the result text, and both come after the refused request,
        // as they are written when the result arrives.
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

// A payment reply keeps the keys of parameters that were not sent and leaves their values empty,
// so a receiver can rely on the positions.
TEST_F(HotspotEndpoint, CloudPaymentReplyHasAnEmptyPricePlanBeforeTheAmount)
{
    verifyGuest("aa", "101", "smith");
    TRawHttpClient client(port());
    // The price plan is sent to show that it is dropped: the reply has "priceplan=" where a verify
    // would have a value.
    client.get("/cloudpayment?identity=x&mac=aa&amount=2.5&priceplan=9");
    ASSERT_TRUE(waitUntilWaiting());
    engine.FinishPendingPayment(true, "Success", AmountOf("2.5"));
    const auto r = client.next();
    ASSERT_TRUE(r);
    // The amount comes last and as typed, "2.5". Room and names were not in this request; they
    // come from the verify at the start.
    EXPECT_EQ(r->body,
              "identity=X&ischilli=&interface=6&ip=&mac=AA&room=101&firstname=ANNA&lastname=SMITH"
              "&status=1&description=Success&uamport=&uamip=&challenge=&userurl=&priceplan=&amount=2.5");
    EXPECT_EQ(r->header("Connection"), "Close");
    EXPECT_TRUE(client.waitClosed());
}

// A last name such as "macdonald" or a userurl with "/macos/" in its value must not overwrite the MAC.
TEST_F(HotspotEndpoint, ValuesThatContainKeysDoNotOverwriteOtherParameters)
{
    TRawHttpClient client(port());
    // Each value hides another key: "macdonald" and "/macos/" contain "mac", "groom" contains
    // "room" and "philip" contains "ip". They stand behind the real parameters, so a search for
    // keys inside values would replace what was read before.
    client.get("/verify?mac=aa&ip=1.2.3.4&room=12&lastname=macdonald&firstname=philip&userurl=/macos/groom");
    ASSERT_TRUE(waitUntilWaiting());
    ASSERT_EQ(driver->verifiedMacs, QByteArrayList{"AA"});
    const TTempDBEntry* e = engine.cache().find("AA");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Room, "12");
    EXPECT_EQ(e->LastName, "MACDONALD");
    EXPECT_EQ(e->FirstName, "PHILIP");
    engine.FinishPendingVerify(false, "Not Found");
    const auto r = client.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(tagValue(r->body, "IP"), "1.2.3.4");
}

// Names pass through three forms: UTF-8 in the request, single code page bytes in the engine, and
// UTF-8 again in the document. Upper-casing here goes beyond ASCII, unlike with the default
// interface.
TEST_F(HotspotEndpoint, OperaNamesAreUpperCasedAndItsReferencesAnswered)
{
    auto* opera = new RecordingDriver(engine);
    engine.ReplaceDriver(InterfaceCodes::OperaXmlPos, std::unique_ptr<TPmsDriver>(opera));
    TEngineTestProbe::setInterface(engine, InterfaceCodes::OperaXmlPos);
    state.InterfaceCode = InterfaceCodes::OperaXmlPos;
    TRawHttpClient client(port());
    client.get("/verify?room=5&firstname=j%C3%B6rg&lastname=stra%C3%9Fer&mac=aa");
    ASSERT_TRUE(waitUntilWaiting());
    const TTempDBEntry* e = engine.cache().find("AA");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->FirstName, "J\xD6RG"); // code page
    // The sharp s has become two letters, so the stored name is one character longer than the
    // typed one.
    EXPECT_EQ(e->LastName, "STRASSER");
    // Sent before the result, as the document is built when the verify finishes.
    emit engine.onOperaReferences("REF1", "REF2", "DEF");
    engine.FinishPendingVerify(false, "Not Found");
    const auto r = client.next();
    ASSERT_TRUE(r);
    // Also fixes the place of the references: after the last name and before the status. The
    // umlaut, one byte in the cache, is the two bytes C3 96 here.
    EXPECT_TRUE(
        r->body.contains("<FirstName>J\xC3\x96RG</FirstName><LastName>STRASSER</LastName>"
                         "<Reference1>REF1</Reference1><Reference2>REF2</Reference2><defref1>DEF</defref1>"
                         "<Status>3</Status>"));
}

TEST_F(HotspotEndpoint, PersistenceAndStatusLineFollowTheRequest)
{
    {
        TRawHttpClient client(port());
        client.get("/x");
        auto first = client.next();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(first->header("Content-Type"), "text/html");
        EXPECT_EQ(first->header("Content-Length"), "0");
        EXPECT_EQ(first->header("Connection"), "Keep-Alive");
        client.get("/y");
        EXPECT_TRUE(client.next());
        // Two requests on one connection: the second answer must not end it either.
        EXPECT_FALSE(client.isClosedByPeer());
    }
    // The HTTP version sets the default, which is to close for 1.0 and to stay open for 1.1. A
    // Connection header overrides it in both directions, and the status line repeats the version
    // of the request.
    struct Case {
        QByteArray request;
        QByteArray statusLine, connection;
        bool closes;
    } cases[] = {
        {"GET /x HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", "Close", true},
        {"GET /x HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "HTTP/1.0 200 OK", "Keep-Alive", false},
        {"GET /x HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK", "Close", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.constData());
        TRawHttpClient client(port());
        client.send(c.request);
        const auto r = client.next();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->statusLine, c.statusLine);
        EXPECT_EQ(r->header("Connection"), c.connection);
        // The header alone proves nothing, so the socket is checked as well. The open case waits
        // 100 ms and expects that no close comes.
        if (c.closes)
            EXPECT_TRUE(client.waitClosed());
        else
            EXPECT_FALSE(client.waitClosed(100));
    }
}

TEST_F(HotspotEndpoint, AtMostOneHundredRequestsPerConnection)
{
    // All 101 requests are sent at once, so the last one is already on its way when the limit is
    // reached.
    TRawHttpClient client(port());
    QByteArray burst;
    for (int i = 0; i < 101; ++i)
        burst += "GET /n" + QByteArray::number(i) + " HTTP/1.1\r\n\r\n";
    client.send(burst);
    for (int i = 0; i < 100; ++i) {
        const auto r = client.next();
        ASSERT_TRUE(r) << i;
        // Index 99 is the hundredth answer. It announces the close, so a client knows that
        // anything it sent after that will not be answered.
        EXPECT_EQ(r->header("Connection"), i < 99 ? "Keep-Alive" : "Close") << i;
    }
    EXPECT_TRUE(client.waitClosed());
    EXPECT_FALSE(client.next(100)); // the 101st is never answered
}

TEST_F(HotspotEndpoint, IdleConnectionsAreClosedAfterTheKeepAliveTime)
{
    TTimings t = timings();
    t.keepAliveMs = 200;
    ScopedTimings shorter(t);
    // This client sends nothing at all: the time already runs from the moment the connection is
    // accepted.
    TRawHttpClient silent(port());
    TRawHttpClient used(port());
    used.get("/x");
    ASSERT_TRUE(used.next());
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(silent.waitClosed(3000));
    EXPECT_TRUE(used.waitClosed(3000));
    // 150 and not 200, because the clock starts after both connections were armed and part of
    // their time has already passed.
    EXPECT_GE(clock.elapsed(), 150);
}

TEST_F(HotspotEndpoint, BrokenAndOversizedHeadsGetAnErrorStatusAndAClose)
{
    // The first head is complete but too long; the second has no end, so the limit has to act
    // while the head is still arriving. The third is no request line at all and gives 400.
    struct Case {
        QByteArray bytes;
        QByteArray statusLine;
    } cases[] = {
        {"GET / HTTP/1.1\r\nX-Big: " + QByteArray(9000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"GET / HTTP/1.1\r\nX-Big: " + QByteArray(20000, 'a'),
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"NOT HTTP AT ALL\r\n\r\n", "HTTP/1.1 400 Bad Request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statusLine.constData());
        TRawHttpClient client(port());
        client.send(c.bytes);
        const auto r = client.next();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->statusLine, c.statusLine);
        EXPECT_EQ(r->header("Connection"), "Close");
        EXPECT_TRUE(client.waitClosed());
    }
}

TEST_F(HotspotEndpoint, OtherMethodsGetAStandardErrorAndTheConnectionGoesOn)
{
    // The POST has a body of 9 bytes, "room=101&", which must be consumed. Otherwise it would run
    // into the next line, and the request after it would not be recognised.
    TRawHttpClient client(port());
    client.send("POST /verify HTTP/1.1\r\nContent-Length: 9\r\n\r\nroom=101&"
                "HEAD /verify HTTP/1.1\r\n\r\n"
                "BREW /pot HTTP/1.1\r\n\r\n"
                "GET /x HTTP/1.1\r\n\r\n");
    const auto post = client.next();
    ASSERT_TRUE(post);
    EXPECT_EQ(post->statusLine, "HTTP/1.1 405 Method Not Allowed");
    EXPECT_EQ(post->header("Allow"), "GET");
    const auto head = client.next();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->statusLine, "HTTP/1.1 405 Method Not Allowed");
    // A method unknown to the server gives 501, while POST and HEAD, which are known but not
    // offered here, give 405.
    const auto brew = client.next();
    ASSERT_TRUE(brew);
    EXPECT_EQ(brew->statusLine, "HTTP/1.1 501 Not Implemented");
    const auto get = client.next();
    ASSERT_TRUE(get);
    EXPECT_EQ(get->statusLine, "HTTP/1.1 200 OK");
    // The path was "/verify" twice, but the method is checked first, so the engine was not asked.
    EXPECT_TRUE(driver->verifiedMacs.isEmpty());
}

TEST_F(HotspotEndpoint, ARequestSplitIntoManySmallSegmentsIsUnderstood)
{
    TRawHttpClient client(port());
    // Without this the system may collect small writes into one segment, and the request would
    // arrive in larger pieces than intended.
    client.socket().setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QByteArray request = "GET /verify?room=101&lastname=smith&mac=aa-bb HTTP/1.1\r\nHost: h\r\n\r\n";
    for (char byte : request) {
        client.send(QByteArray(1, byte));
        // Runs the event loop between the bytes, so that each can be sent and read before the next
        // one is written.
        QTest::qWait(1);
    }
    ASSERT_TRUE(waitUntilWaiting());
    engine.FinishPendingVerify(true, "Found");
    const auto r = client.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(tagValue(r->body, "Room"), "101");
    EXPECT_EQ(tagValue(r->body, "Status"), "1");
}

TEST_F(HotspotEndpoint, PipelinedRequestsAreAnsweredInOrderEvenWhenTheFirstWaits)
{
    // The second request could be answered at once, but its answer has to wait behind the first.
    // Otherwise the client, which matches answers by order, would take it for the verify result.
    TRawHttpClient client(port());
    client.send("GET /verify?room=1&lastname=x&mac=aa HTTP/1.1\r\n\r\n"
                "GET /elsewhere HTTP/1.1\r\n\r\n"
                "GET /verify?room=2&lastname=y&mac=bb HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntilWaiting());
    // Time enough for the second answer to slip out early if the order were not kept.
    QTest::qWait(50);
    EXPECT_FALSE(client.hasPendingBytes());
    engine.FinishPendingVerify(true, "Found");
    const auto first = client.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(tagValue(first->body, "Room"), "1");
    const auto second = client.next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->body, "");
    // The third is handled only now, so it is not refused as busy.
    ASSERT_TRUE(waitUntilWaiting());
    // This result belongs to the third request, which became the waiting one after the first was
    // answered. Rooms 1 and 2 show that the answers were not mixed up.
    engine.FinishPendingVerify(false, "Not Found");
    const auto third = client.next();
    ASSERT_TRUE(third);
    EXPECT_EQ(tagValue(third->body, "Room"), "2");
    EXPECT_EQ(tagValue(third->body, "Status"), "3");
}

TEST_F(HotspotEndpoint, AClientThatLeavesWhileWaitingDoesNotBlockTheNextOne)
{
    {
        // The inner scope destroys the client while its verify is still waiting, which closes the
        // connection from the client's side.
        TRawHttpClient client(port());
        client.get("/verify?room=1&lastname=x&mac=aa");
        ASSERT_TRUE(waitUntilWaiting());
    }
    QTest::qWait(50);
    // The PMS answers although nobody is left to receive it. This result must still free the
    // endpoint and must not touch the connection that is gone.
    engine.FinishPendingVerify(true, "Found");
    EXPECT_TRUE(QTest::qWaitFor([this] { return !state.Busy; }, 2000));
    TRawHttpClient next(port());
    next.get("/verify?room=2&lastname=y&mac=bb");
    EXPECT_TRUE(waitUntilWaiting());
}

TEST_F(HotspotEndpoint, ThousandsOfIdleAndSlowConnectionsDoNotStopService)
{
    // Both ends of each connection live in this process, so the 2000 connections take more than
    // 4000 descriptors.
    constexpr int kIdle = 1500, kSlow = 500;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < kIdle + kSlow; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, port());
        sockets.push_back(std::move(s));
        if (i % 200 == 199) // a burst larger than the accept queue only measures SYN retries
            QTest::qWait(5);
    }
    const bool all = QTest::qWaitFor([&] { return server.connectionCount() == kIdle + kSlow; }, 20000);
    ASSERT_TRUE(all) << server.connectionCount();
    // The slow ones are the last 500 in the list; the first 1500 send nothing.
    for (int i = kIdle; i < kIdle + kSlow; ++i)
        sockets[size_t(i)]->write("GET /verify?room=1&la"); // heads that never end
    QTest::qWait(50);
    // A request without the engine, and below one that waits for it: both must work while the
    // other connections stay open.
    const auto r = get("/x");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->statusLine, "HTTP/1.1 200 OK");
    {
        TRawHttpClient client(port());
        client.get("/verify?room=1&lastname=x&mac=aa");
        ASSERT_TRUE(waitUntilWaiting());
        engine.FinishPendingVerify(true, "Found");
        EXPECT_TRUE(client.next());
    }
    sockets.clear(); // the server notices every close without waiting for the keep-alive time
    EXPECT_TRUE(QTest::qWaitFor([this] { return server.connectionCount() == 0; }, 5000));
}

TEST_F(HotspotEndpoint, StopFreesThePortAndStartListensAgain)
{
    const quint16 first = port();
    // Fixes the port chosen by the system. With 0 still set, the restart could listen on another
    // one and would not show that this port was freed.
    server.setPort(first);
    server.stop();
    EXPECT_FALSE(server.isListening());
    TRawHttpClient refused(first, 1000);
    EXPECT_FALSE(refused.isConnected());
    ASSERT_TRUE(server.start());
    // Uses a fresh connection, so it proves that the restarted server accepts and answers, and not
    // merely that it listens.
    const auto r = get("/x");
    EXPECT_TRUE(r);
}

} // namespace

namespace {

// Every answer of the endpoint tells browsers not to sniff or run it; the bodies stay as they were.
TEST_F(HotspotEndpoint, EveryAnswerCarriesTheNoSniffAndContentSecurityHeaders)
{
    // Covers answers from different places: the error text, an empty body, the settings route, and
    // the statuses 405, 501 and 400. The amount is 25 characters, below the limit of 32, so it is
    // echoed whole, in capitals and with its angle brackets.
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
    // Needed for the settings case, which would otherwise have an empty body.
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
        // For the cases without an expected body the status line and the headers decide.
        if (!c.body.isEmpty()) {
            EXPECT_EQ(r->body, c.body);
        }
    }
    // The cloud reply too, with its body byte for byte.
    TRawHttpClient cloud(port());
    // The device was not verified, so the reply comes at once and no PMS result has to be played.
    cloud.get("/cloudpayment?mac=x&amount=1");
    const auto r = cloud.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(r->header("Content-Security-Policy"), "default-src 'none'");
    EXPECT_EQ(r->header("Access-Control-Allow-Origin"), "*");
}

// The endpoint takes GET only: a body with a Transfer-Encoding is refused before it is parsed, however
// it is split (a split chunked body used to trip an assertion inside Beast in Debug builds).
TEST_F(HotspotEndpoint, RequestsWithATransferEncodingGet400BeforeTheirBody)
{
    // The body is "room=" and "101" in two chunks, followed by the empty chunk that ends it.
    const QByteArray chunked = "POST /verify HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "5\r\nroom=\r\n3\r\n101\r\n0\r\n\r\n";
    // The method is the permitted one, which shows that the Transfer-Encoding is enough for the
    // refusal.
    const QByteArray getChunked =
        "GET /verify?room=1 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n";
    // No body follows at all, so the answer can come only from the head.
    const QByteArray gzip = "GET /x HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n";
    for (const QByteArray& request : {chunked, getChunked, gzip}) {
        // One byte at a time, three at a time, which cuts through line ends and chunk heads, and
        // 4096, which sends each of these requests in one go.
        for (int piece : {1, 3, 4096}) {
            SCOPED_TRACE(request.left(40).constData());
            SCOPED_TRACE(piece);
            TRawHttpClient client(port());
            for (qsizetype at = 0; at < request.size(); at += piece) {
                client.send(request.mid(at, piece));
                // Lets the event loop run once per piece, so that the server can see the pieces
                // separately.
                QTest::qWait(0);
            }
            const auto r = client.next();
            ASSERT_TRUE(r);
            EXPECT_EQ(r->statusLine, "HTTP/1.1 400 Bad Request");
            EXPECT_EQ(r->header("Connection"), "Close");
            EXPECT_TRUE(client.waitClosed());
        }
    }
    // The GET named "/verify" with a room; it must be refused before its parameters reach the
    // engine.
    EXPECT_TRUE(driver->verifiedMacs.isEmpty());
}

} // namespace

namespace {

// Out of descriptors the endpoint pauses accepting, says so once, and lets the waiting client in as
// soon as descriptors are free again. The descriptor limit is lowered for this test process only.
TEST_F(HotspotEndpoint, OutOfDescriptorsAcceptingBacksOffAndResumes)
{
    TTimings t = timings();
    // Short, so that several attempts to accept fit into the 100 ms the loop below keeps running
    // after the first failure.
    t.acceptBackoffMs = 20;
    ScopedTimings shortBackoff(t);
    int paused = 0;
    QObject::connect(&server, &THotspotHttpServer::acceptPaused, [&paused](const QString&) { ++paused; });

    // A client the kernel has connected; the server has yet to accept it.
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes this connection from the listen queue, without the event loop. The
    // server therefore finds it waiting when the loop first runs, by which time no descriptor is
    // left.
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const QByteArray request = "GET /nothing HTTP/1.1\r\n\r\n";
    // Sent ahead, so that the answer follows as soon as the connection is accepted and nothing
    // more has to be done on this side.
    ASSERT_EQ(::send(client, request.constData(), size_t(request.size()), 0), request.size());

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    std::vector<int> fillers;
    // dup returns the lowest free number, which shows where new descriptors would start.
    const int probe = ::dup(0);
    rlimit low = old;
    // The limit is one above the highest number allowed, so numbers up to probe + 7 can still be
    // given out. Just the soft limit is lowered; it can be raised again without special rights.
    low.rlim_cur = rlim_t(probe + 8);
    ::close(probe);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Takes every number that is left. The loop ends when dup fails, which is the state the server
    // has to meet.
    for (int fd; (fd = ::dup(0)) >= 0;)
        fillers.push_back(fd);
    // Without descriptors a test event loop cannot be used: the sanitizers' own checks need a pipe. The
    // plain dispatcher runs until several back-offs have passed after the first failure.
    QElapsedTimer clock;
    clock.start();
    qint64 pausedAt = -1;
    // Ends 100 ms after the first report, about five back-offs of 20 ms, so a server that reports
    // each attempt would be counted more than once. Without any report it gives up after 5
    // seconds.
    while (clock.elapsed() < 5000 && (pausedAt < 0 || clock.elapsed() - pausedAt < 100)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (paused > 0 && pausedAt < 0)
            pausedAt = clock.elapsed();
    }
    // Kept for later, since an ASSERT at this point would leave the test with the limit lowered
    // and the fillers open, and the tests after it would run out of descriptors.
    const bool reported = paused > 0;
    for (int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &old);
    ASSERT_TRUE(reported);
    EXPECT_EQ(paused, 1); // once, not once per attempt

    QByteArray answer;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            char buf[512];
            // Does not block, because a blocking read would stop the event loop that has to run
            // meanwhile. Nothing read yet simply means another round.
            const ssize_t n = ::recv(client, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0)
                answer.append(buf, n);
            // The end of the head is enough: the path is unknown, so no body follows.
            return answer.contains("\r\n\r\n");
        },
        5000));
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK")) << answer.constData();
    ::close(client);
}

} // namespace
