// "/sett" through the real hotspot endpoint: checks and status texts, what reaches the engine and the
// main table, the exact settings document, and who may call it.
#include "app/core/remotesettings.h"
#include "config/atomicfile.h"
#include "config/passwordvault.h"
#include "config/plainfiles.h"
#include "config/settingsstore.h"
#include "drivers/clarity/claritydriver.h"
#include "drivers/protel/proteldriver.h"
#include "drivers/protel/protelmodule.h"
#include "sim/protelsimulator.h"
#include "support/driversettings.h"
#include "support/linkgatewayfixture.h"
#include "support/rawhttpclient.h"
#include "support/scopedwritehook.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <optional>
#include <unistd.h>

namespace {

// The whole expected body, compared byte for byte: the CRLF line ends, the tabs before two of the
// ELEMENT lines and the spaces around the comma all count. Both arguments are pasted in unescaped,
// so a text holding & or < would have to be passed already escaped.
QByteArray Document(const QByteArray& status, const QByteArray& description)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<!DOCTYPE Results [\r\n"
           "<!ELEMENT Results ((Result+))>\r\n"
           "<!ELEMENT Result ((Status ,Description ))>\r\n"
           "\t<!ELEMENT Status (#PCDATA)>\r\n"
           "\t<!ELEMENT Description (#PCDATA)>\r\n"
           "]>\r\n"
           "<Results><Result><Status>" +
           status + "</Status><Description>" + description + "</Description></Result></Results>\r\n";
}

// Each test sends a request over a socket and can then look at three separate places: the engine's
// running settings, the interface code in app->state(), and the tables read back from disk. They
// can differ, as after a failed check, which changes the interface code but neither of the others.
class RemoteSettings : public LinkGatewayFixture {
protected:
    // Asked again in each check instead of being kept in a variable, so that a check reads the
    // settings as they stand after the latest request.
    const TProtelSettings& ProtelSettingsNow()
    {
        return DriverSettings<TProtelDriver>(engine(), InterfaceCodes::Protel);
    }
    const TClaritySettings& ClaritySettingsNow()
    {
        return DriverSettings<TClarityDriver>(engine(), InterfaceCodes::Clarity);
    }

protected:
    // Opens a new connection per call and sends the query as written, so callers percent-encode it
    // themselves. An empty query asks for plain "/sett" without the question mark. When no answer
    // comes, the failure is recorded and an empty response returned, so the caller's comparisons
    // fail instead of reading an empty optional.
    TRawResponse sett(const QByteArray& query)
    {
        TRawHttpClient client(app->server().serverPort());
        client.get("/sett" + (query.isEmpty() ? QByteArray() : "?" + query));
        const auto answer = client.next();
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(TRawResponse{});
    }
    // Loads a new store from the data folder on every call, so the checks see what reached the
    // disk and not what the gateway holds in memory.
    TSettingsStore stored()
    {
        TSettingsStore store(home.dataDir());
        store.LoadExisting();
        return store;
    }
    // The tests take this file's absence as the sign that nothing was stored, which works only as
    // long as no earlier request in the same test succeeded in saving.
    bool mainFileExists() const { return QFile::exists(home.dataFile("Roomgate.AConfig")); }
};

TEST_F(RemoteSettings, ProtelIsConfiguredStoredAndAnsweredWithTheExactDocument)
{
    const TRawResponse r = sett("interface=1&address=10.1.2.3&port=5009&outlet=3&protel_user=4&tax_"
                                "classification=1&product_categ_group=7");
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.body, Document("1", "Success"));
    EXPECT_EQ(engine().interfaceId(), 1);
    EXPECT_EQ(engine().host(), "10.1.2.3");
    // The port is text both in the engine and in the stored table, while outlet, user, tax class
    // and product group are numbers.
    EXPECT_EQ(engine().port(), "5009");
    EXPECT_EQ(ProtelSettingsNow().productGroup, 7);
    EXPECT_EQ(ProtelSettingsNow().taxClass, 1);
    EXPECT_EQ(ProtelSettingsNow().outlet, 3);
    EXPECT_EQ(ProtelSettingsNow().user, 4);
    EXPECT_EQ(app->state().InterfaceCode, 1);
    const TSettingsStore s = stored();
    EXPECT_EQ(s.Integer(TTableId::Main, "InterfaceID"), 1);
    EXPECT_EQ(s.String(TTableId::Main, "Address"), "10.1.2.3");
    EXPECT_EQ(s.String(TTableId::Main, "Protel_Port"), "5009");
    EXPECT_EQ(s.Integer(TTableId::Main, "Protel_Outlet"), 3);
    EXPECT_EQ(s.Integer(TTableId::Main, "Protel_User"), 4);
    EXPECT_EQ(s.Integer(TTableId::Main, "Protel_TaxClassification"), 1);
    EXPECT_EQ(s.Integer(TTableId::Main, "Product_Categ_Group"), 7);
}

// One query with the answer it must get. codeAfter is separate because parameters are taken in the
// order given: in "interface=1&outlet=a" the interface code is already 1 when the outlet fails,
// and it stays 1.
struct CheckCase {
    const char* query;
    QByteArray status;
    QByteArray description;
    int codeAfter; // InterfaceCode after the request (started at 0)
};

TEST_F(RemoteSettings, FailedChecksAnswerTheirStatusAndStoreNothing)
{
    // What counts as a number is narrow: "1.5" and an empty value fail, and so does 99999999999,
    // which is past the 32-bit maximum of 2147483647.
    const CheckCase cases[] = {
        {"interface=x", "2", "Parameter Interface is not number", 0},
        {"interface=1&outlet=a", "3", "Parameter Outlet is not number", 1},
        {"interface=1&protel_user=1.5", "4", "Parameter Protel User is not number", 1},
        {"interface=1&tax_classification=", "5", "Parameter Protel Tax Classification is not number", 1},
        {"interface=1&product_categ_group=99999999999", "6", "Parameter Product Category/Group is not number",
         1},
        {"interface=2&ssl=yes", "7", "Parameter SSL is not boolean", 2},
        // The first failure stops the visit: the later interface is never read.
        {"interface=3&outlet=x&interface=2", "3", "Parameter Outlet is not number", 3},
        // A name holding a key counts as that key.
        {"interface=2&use_ssl=on", "7", "Parameter SSL is not boolean", 2},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.query);
        // A failed check leaves the interface code changed, so it is put back before each case.
        // The engine and the data folder need no reset, since no case may touch them.
        app->state().InterfaceCode = 0;
        const TRawResponse r = sett(c.query);
        EXPECT_EQ(r.body, Document(c.status, c.description));
        EXPECT_EQ(app->state().InterfaceCode, c.codeAfter);
        EXPECT_EQ(engine().interfaceId(), 0);
        EXPECT_FALSE(mainFileExists());
    }
}

TEST_F(RemoteSettings, KeysMatchParameterNamesOnly)
{
    // Values that hold key names ("ssl", "port", "interface") do not set those keys.
    const TRawResponse r =
        sett("interface=2&address=ssl.example&clarity_user=portland&clarity_wlapp=interface");
    // Were values searched for key names too, "ssl.example" would touch the SSL flag, "portland"
    // the port and the last value the interface, and the request would fail a check or store
    // something else.
    EXPECT_EQ(r.body, Document("1", "Success"));
    EXPECT_EQ(engine().interfaceId(), 2);
    EXPECT_EQ(engine().host(), "ssl.example");
    EXPECT_EQ(ClaritySettingsNow().user, "portland");
    // The wlapp value is upper-cased on the way in, while the user name above keeps its case.
    EXPECT_EQ(ClaritySettingsNow().wlapp, "INTERFACE");
    EXPECT_FALSE(ClaritySettingsNow().ssl);
}

TEST_F(RemoteSettings, ClarityValuesUpperCasedSslAsIntegerPasswordProtected)
{
    struct SslCase {
        QByteArray value;
        // SSL is read as an integer and any value but 0 means on, -1 included. The order on, off,
        // on makes each round change the flag left by the one before, so a value that was not
        // applied shows up.
        bool ssl;
    } cases[] = {{"5", true}, {"0", false}, {"-1", true}};
    for (const SslCase& c : cases) {
        SCOPED_TRACE(c.value.constData());
        const TRawResponse r =
            sett("interface=2&address=pms&ssl=" + c.value +
                 "&clarity_user=bob&clarity_password=Pw%25x&clarity_wlapp=livxml&clarity_service=xml1"
                 "&clarity_mgwlpn=central1&product_categ_group=9999");
        EXPECT_EQ(r.body, Document("1", "Success"));
        EXPECT_EQ(engine().interfaceId(), 2);
        EXPECT_EQ(ClaritySettingsNow().ssl, c.ssl);
        EXPECT_EQ(ClaritySettingsNow().category, 9999);
        EXPECT_EQ(ClaritySettingsNow().wlapp, "LIVXML");
        EXPECT_EQ(ClaritySettingsNow().service, "XML1");
        EXPECT_EQ(ClaritySettingsNow().mgwlpn, "CENTRAL1");
        // The query's %25 decodes to one percent sign, so Pw%25x arrives as Pw%x. Unlike the three
        // values above, the password keeps its case.
        EXPECT_EQ(ClaritySettingsNow().password, "Pw%x");
        const TSettingsStore s = stored();
        EXPECT_EQ(s.Boolean(TTableId::Main, "Clarity_SSL"), c.ssl);
        EXPECT_EQ(s.String(TTableId::Main, "Clarity_Password"), "Pw%x");
        // The store's String gives the password in clear, as the line above shows; the raw table
        // cell has to be read to see that the file holds it in protected form.
        EXPECT_TRUE(TPasswordVault::IsProtected(s.Table(TTableId::Main).String("Clarity_Password")));
        EXPECT_EQ(s.String(TTableId::Main, "Clarity_wlapp"), "LIVXML");
    }
    EXPECT_FALSE(logHas("Pw%x"));
}

TEST_F(RemoteSettings, LogicswareStoresTheAddressAsReceived)
{
    // The %20 on both sides decodes to spaces, which must survive in the engine and on disk: the
    // address is not trimmed.
    EXPECT_EQ(sett("interface=3&address=%20host%20").body, Document("1", "Success"));
    EXPECT_EQ(engine().interfaceId(), 3);
    EXPECT_EQ(engine().host(), " host ");
    EXPECT_EQ(stored().String(TTableId::Main, "Address"), " host ");
    EXPECT_EQ(stored().Integer(TTableId::Main, "InterfaceID"), 3);
}

TEST_F(RemoteSettings, OtherCodesOnlyChangeTheInterfaceCode)
{
    // Code 6 is accepted with "Success", yet the engine stays at 0 and no file is written. Only
    // the code in the app's state changes, and the verify answer below takes its Interface element
    // from there.
    EXPECT_EQ(sett("interface=6&address=x").body, Document("1", "Success"));
    EXPECT_EQ(app->state().InterfaceCode, 6);
    EXPECT_EQ(engine().interfaceId(), 0);
    EXPECT_FALSE(mainFileExists());
    // The hotspot's answers now name interface 6.
    EXPECT_EQ(element(verify("AA-01", "101", "a", "b"), "Interface"), "6");
}

TEST_F(RemoteSettings, BareRequestWithProtelActiveOverwritesItsSettings)
{
    ASSERT_EQ(sett("interface=1&address=h&port=5006&outlet=3&protel_user=4&tax_classification=2&product_"
                   "categ_group=1")
                  .body,
              Document("1", "Success"));
    // Without an interface parameter the current code, 1, stays in force, so this counts as a full
    // Protel request. Parameters that are not given are not skipped: texts become empty and
    // numbers 0, replacing the port 5006 and the outlet 3 stored above.
    EXPECT_EQ(sett("").body, Document("1", "Success"));
    const TSettingsStore s = stored();
    EXPECT_EQ(s.Integer(TTableId::Main, "InterfaceID"), 1);
    EXPECT_EQ(s.String(TTableId::Main, "Address"), "");
    EXPECT_EQ(s.String(TTableId::Main, "Protel_Port"), "");
    EXPECT_EQ(s.Integer(TTableId::Main, "Protel_Outlet"), 0);
    EXPECT_EQ(s.Integer(TTableId::Main, "Protel_TaxClassification"), 0);
    // Tells a 0 that was written from a field that is absent.
    EXPECT_TRUE(s.Table(TTableId::Main).IsSet("Protel_Outlet"));
    EXPECT_EQ(ProtelSettingsNow().outlet, 0);
}

TEST_F(RemoteSettings, WriteFailureAnswersErrorText)
{
    // Creates a folder with a subfolder at the path of the main table. A folder that is not empty
    // cannot be replaced by a file, so the save fails, for root as well.
    ASSERT_TRUE(QDir().mkpath(home.dataFile("Roomgate.AConfig") + "/blocker"));
    const TRawResponse r = sett("interface=3&address=h");
    // A failed write still answers 200, with plain text in place of the XML document, so a caller
    // has to look at the body to notice it.
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_TRUE(r.body.startsWith("ERROR: ")) << r.body.constData();
    EXPECT_FALSE(r.body.contains("<Results>"));
}

// A write that fails changes nothing: the engine keeps the PMS it had, the interface code and the stored
// settings stay, and the next write that works starts from what is on disk.
TEST_F(RemoteSettings, AFailedWriteLeavesTheEngineAndTheStoredSettingsAsTheyWere)
{
    ASSERT_EQ(sett("interface=1&address=10.1.2.3&port=5009&outlet=3&protel_user=4&tax_classification=1").body,
              Document("1", "Success"));
    const QString mainFile = home.dataFile("Roomgate.AConfig");
    // Used twice: to compare the file after each failed write, and to put it back after the
    // blocker that has to remove it.
    const QByteArray before = ReadWholeFile(mainFile);
    struct Blocker {
        const char* what;
        std::function<void()> block, unblock;
    };
    // Declared ahead of the blockers because their lambdas capture it by reference. emplace starts
    // the failing writes, whose hook returns -1 as the byte count, and reset ends them.
    std::optional<ScopedWriteHook> fullDisk;
    QList<Blocker> blockers = {
        {"a full disk",
         [&] { fullDisk.emplace([](const QString&, const char*, qint64) { return qint64(-1); }); },
         [&] { fullDisk.reset(); }},
        {"a folder where the main table goes",
         [&] {
             // The file has to go first, as a folder cannot be created under a name already in
             // use. An ASSERT in here leaves only the lambda, not the test.
             ASSERT_TRUE(QFile::remove(mainFile));
             ASSERT_TRUE(QDir().mkpath(mainFile + "/blocker"));
         },
         [&] {
             ASSERT_TRUE(QDir(mainFile).removeRecursively());
             // Puts back the bytes saved at the start; the file is closed, and so flushed, when
             // the lambda ends. For this blocker the later byte comparison therefore sees the
             // test's own copy, and the engine checks are the ones that tell.
             QFile restored(mainFile);
             ASSERT_TRUE(restored.open(QIODevice::WriteOnly));
             restored.write(before);
         }},
    };
    if (::geteuid() != 0) // root writes into a read-only folder all the same
        blockers.append(
            {"a read-only data folder",
             [&] { ASSERT_TRUE(QFile::setPermissions(home.dataDir(), QFile::ReadOwner | QFile::ExeOwner)); },
             [&] {
                 ASSERT_TRUE(QFile::setPermissions(home.dataDir(),
                                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
             }});
    for (const Blocker& b : blockers) {
        SCOPED_TRACE(b.what);
        b.block();
        // Host, port, outlet, user and tax class all differ from the accepted request, so any
        // value that slips through is recognised.
        const TRawResponse r =
            sett("interface=1&address=10.9.9.9&port=6000&outlet=8&protel_user=8&tax_classification=2");
        // Lifted before the checks, because the requests further down must be able to write again.
        b.unblock();
        EXPECT_TRUE(r.body.startsWith("ERROR: Cannot ")) << r.body.constData();
        EXPECT_EQ(engine().host(), "10.1.2.3");
        EXPECT_EQ(engine().port(), "5009");
        EXPECT_EQ(ProtelSettingsNow().outlet, 3);
        EXPECT_EQ(ReadWholeFile(mainFile), before);

        // Logicsware keeps the Protel fields of the main table: they are still the stored ones.
        ASSERT_EQ(sett("interface=3&address=10.1.2.3").body, Document("1", "Success"));
        // Saving for Logicsware writes the main table anew. Had the failed request left its values
        // behind in memory, this save would have carried port 6000 and outlet 8 to disk.
        const TSettingsStore s = stored();
        EXPECT_EQ(s.String(TTableId::Main, "Protel_Port"), "5009");
        EXPECT_EQ(s.Integer(TTableId::Main, "Protel_Outlet"), 3);
        // Returns to the starting settings for the next blocker. The file must also come out byte
        // for byte as before, since the read-only round compares it with the copy taken at the
        // start.
        ASSERT_EQ(
            sett("interface=1&address=10.1.2.3&port=5009&outlet=3&protel_user=4&tax_classification=1").body,
            Document("1", "Success"));
    }
    // A failed write does not leave the interface code changed either.
    ScopedWriteHook stillFull([](const QString&, const char*, qint64) { return qint64(-1); });
    EXPECT_TRUE(sett("interface=3&address=h").body.startsWith("ERROR: Cannot "));
    // Unlike a failed check, which leaves the new code standing, a failed write ends with the old
    // one: 1 from the last accepted request, not 3.
    EXPECT_EQ(app->state().InterfaceCode, 1);
    EXPECT_EQ(engine().interfaceId(), 1);
}

TEST_F(RemoteSettings, ServedWhileAVerifyWaitsAndWhileTheProtelLinkIsDown)
{
    // Protel active with its link down: verify is refused, "/sett" still works.
    app->state().InterfaceCode = 1;
    EXPECT_EQ(verify("AA-01", "101", "a", "b"), "ERROR: Remote Server is not connected... Please try again.");
    EXPECT_EQ(sett("interface=3&address=h").body, Document("1", "Success"));

    // A verify waits on a silent PMS; "/sett" is answered meanwhile.
    TProtelSimulator sim;
    // The simulator takes the connection but leaves requests unanswered, which keeps the verify
    // below waiting long enough to send "/sett" in between.
    sim.setMode(TSimMode::Silent);
    ASSERT_TRUE(sim.listen());
    ConfigureProtel(engine(), "127.0.0.1", QByteArray::number(sim.port()), 1, 2, 3, 4, true);
    app->state().InterfaceCode = 1;
    ASSERT_TRUE(waitConnected());
    const QUrl url = QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(app->server().serverPort()) +
                                       "/verify?mac=AA-02&room=101&lastname=b");
    QNetworkReply* waiting = hotspot.get(QNetworkRequest(url));
    // The get above only queues the request. The gateway runs in this same process, so the event
    // loop has to turn until Busy shows that the verify is under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->state().Busy; }, 5000));
    EXPECT_EQ(sett("interface=3&address=k").body, Document("1", "Success"));
    // The change of interface must not cut the running verify short; it also shows that the verify
    // is still open when the spy is attached, as a spy misses signals sent earlier.
    EXPECT_TRUE(app->state().Busy);
    QSignalSpy done(waiting, &QNetworkReply::finished);
    // Waits past the request's own time limit by 4 seconds. Only the arrival of an answer is
    // checked, not its text.
    EXPECT_TRUE(done.wait(timings().requestWaitMs + 4000));
    waiting->deleteLater();
}

// ---- who may call ----

TEST_F(RemoteSettings, CallersOffTheAllowListGet403AndALogLine)
{
    TPmsIni ini;
    ini.settingsAllowList = {"10.9.9.9", "192.168.0.0/16"};
    // Written while the gateway is running: the new list applies to the very next request, with no
    // restart.
    WritePmsIni(home.dataDir(), ini);
    const TRawResponse r = sett("interface=3&address=evil");
    EXPECT_EQ(r.statusLine, "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.header("Content-Length"), "0");
    // Still 0, so the refusal comes before any parameter is taken; a mere failed check would have
    // left 3 here.
    EXPECT_EQ(app->state().InterfaceCode, 0);
    EXPECT_EQ(engine().interfaceId(), 0);
    EXPECT_FALSE(mainFileExists());
    EXPECT_TRUE(logHas("Remote settings refused for 127.0.0.1"));
    // Other routes are not affected.
    EXPECT_FALSE(hotspotGet("/nothing").startsWith("ERROR"));

    ini.settingsAllowList = {"127.0.0.0/8"};
    WritePmsIni(home.dataDir(), ini);
    EXPECT_EQ(sett("interface=3&address=ok").body, Document("1", "Success"));
}

// A page in a browser on an allowed machine must not change the settings: browsers add Origin or
// Sec-Fetch-Site to what a page asks for; a management client sends neither.
TEST_F(RemoteSettings, RequestsFromWebPagesGet403)
{
    // Any Origin header refuses the request, even one naming the gateway's own address, and even
    // beside a Sec-Fetch-Site that would pass alone. Of the Sec-Fetch-Site values, "none" and
    // "same-origin" pass.
    struct HeaderCase {
        const char* headers;
        bool refused;
    } cases[] = {
        {"Origin: http://evil.example\r\n", true},
        {"Origin: null\r\n", true},
        {"Sec-Fetch-Site: cross-site\r\n", true},
        {"Sec-Fetch-Site: same-site\r\n", true},
        {"Sec-Fetch-Site: none\r\n", false},
        {"Sec-Fetch-Site: same-origin\r\n", false},
        {"", false},
        {"Origin: http://127.0.0.1\r\nSec-Fetch-Site: same-origin\r\n", true},
    };
    int n = 0;
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.headers);
        // A new address per case, host1 to host8, so a refused request cannot appear applied
        // because of an earlier one, nor an accepted one pass on an old value.
        const QByteArray address = "host" + QByteArray::number(++n);
        TRawHttpClient client(app->server().serverPort());
        // Written out by hand to control the headers. Each case brings its own line ends, so the
        // final CRLF closes the header block even when the case adds none.
        client.send("GET /sett?interface=3&address=" + address + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                    QByteArray(c.headers) + "\r\n");
        const auto r = client.next();
        ASSERT_TRUE(r.has_value());
        if (c.refused) {
            EXPECT_EQ(r->statusLine, "HTTP/1.1 403 Forbidden");
            EXPECT_EQ(r->body, "");
            EXPECT_NE(engine().host(), address);
            EXPECT_TRUE(logHas("Remote settings refused for 127.0.0.1: the request came from a web page"));
        } else {
            EXPECT_EQ(r->body, Document("1", "Success"));
            EXPECT_EQ(engine().host(), address);
        }
    }
}

TEST_F(RemoteSettings, AKeySetInPmsIniMustBeGivenAndIsNeverLogged)
{
    // Off by default: no key needed.
    EXPECT_EQ(sett("interface=3&address=a").body, Document("1", "Success"));

    QFile ini(home.dataFile("pmsini.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Remote_Settings]\r\nAllowFrom=127.0.0.1\r\nKey=s3cr%t-Key\r\n");
    ini.close();
    // The key must match whole and in its case: a beginning, a longer text and other capitals are
    // refused. Its name must match whole as well: "monkey" does not count as "key", although
    // "use_ssl" counts as "ssl" among the settings. Its place in the query does not matter.
    struct KeyCase {
        const char* query;
        bool allowed;
    } cases[] = {
        {"interface=3&address=b", false},
        {"interface=3&address=b&key=", false},
        {"interface=3&address=b&key=s3cr", false},
        {"interface=3&address=b&key=s3cr%25t-Key2", false},
        {"interface=3&address=b&key=S3CR%25T-KEY", false},
        {"interface=3&address=b&monkey=s3cr%25t-Key", false},
        {"interface=3&address=c&key=s3cr%25t-Key", true},
        {"key=s3cr%25t-Key&interface=3&address=d", true},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.query);
        const TRawResponse r = sett(c.query);
        if (c.allowed) {
            EXPECT_EQ(r.body, Document("1", "Success"));
        } else {
            EXPECT_EQ(r.statusLine, "HTTP/1.1 403 Forbidden");
            EXPECT_EQ(r.body, "");
        }
    }
    EXPECT_EQ(engine().host(), "d");
    EXPECT_TRUE(logHas("Remote settings refused for 127.0.0.1: the key parameter is missing or wrong"));
    // Looks for the first four characters only, which finds the key both as decoded and as sent
    // with %25.
    EXPECT_FALSE(logHas("s3cr"));
    // Save keeps the operator's key.
    TPmsIni kept = ReadPmsIni(home.dataDir());
    // Reads the file into a TPmsIni and writes it straight back, as a save does; the key, with its
    // percent sign, has to come through unchanged.
    WritePmsIni(home.dataDir(), kept);
    EXPECT_EQ(ReadSettingsKey(home.dataDir()), "s3cr%t-Key");
}

TEST(RemoteSettingsKey, ComparedAsWholeSecrets)
{
    EXPECT_TRUE(TRemoteSettings::SameSecret("abc", "abc"));
    EXPECT_FALSE(TRemoteSettings::SameSecret("abc", "abd"));
    EXPECT_FALSE(TRemoteSettings::SameSecret("abc", "abcd"));
    EXPECT_FALSE(TRemoteSettings::SameSecret("", "a"));
    // Three bytes with a zero in the middle: a comparison that stopped at the zero would see "a"
    // on both sides and call them equal.
    EXPECT_FALSE(TRemoteSettings::SameSecret(QByteArray("a\0b", 3), "a"));
}

TEST(RemoteSettingsAllowList, Matching)
{
    const QStringList list = {"127.0.0.1", "::1", "10.0.0.0/8", "bogus", "192.168.5.7"};
    struct Case {
        const char* address;
        bool allowed;
    } cases[] = {{"127.0.0.1", true},    {"::1", true},       {"::ffff:127.0.0.1", true},
                 {"10.200.3.4", true},   {"11.0.0.1", false}, {"192.168.5.7", true},
                 {"192.168.5.8", false}, {"127.0.0.2", false}};
    for (const Case& c : cases)
        EXPECT_EQ(TRemoteSettings::OnAllowList(QHostAddress(QString::fromLatin1(c.address)), list), c.allowed)
            << c.address;
    // An empty list admits nobody, not even the machine itself.
    EXPECT_FALSE(TRemoteSettings::OnAllowList(QHostAddress(QStringLiteral("127.0.0.1")), {}));
}

} // namespace

namespace {

// "/sett" has no parameter for the CA file: a remote change of the Clarity settings keeps the one the
// operator stored.
TEST_F(RemoteSettings, ClarityKeepsTheStoredCaFile)
{
    // Stored before the request, as an operator would have done. Afterwards both the running
    // driver and the data folder must still have the path, so saving the Clarity values may
    // neither drop nor blank it.
    WriteClarityCaFile(home.dataDir(), "/etc/roomgate/pms-ca.pem");
    const TRawResponse r = sett("interface=2&address=pms&ssl=1&clarity_user=bob&clarity_password=x"
                                "&clarity_wlapp=a&clarity_service=b&clarity_mgwlpn=c&product_categ_group=1");
    EXPECT_EQ(r.body, Document("1", "Success"));
    EXPECT_EQ(ClaritySettingsNow().caFile, "/etc/roomgate/pms-ca.pem");
    EXPECT_EQ(ReadClarityCaFile(home.dataDir()), QByteArray("/etc/roomgate/pms-ca.pem"));
}

} // namespace
