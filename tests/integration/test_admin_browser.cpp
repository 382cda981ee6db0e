// The admin page in a real browser (headless Chromium over its DevTools protocol): log in, read the
// status, run a test verify, watch the log, find the verify in the journal, change a setting and see it
// stored, log out; the console must report no error, warning, exception or CSP violation on the way.
// With ROOMGATE_SCREENSHOT_DIR set, the four views at 1280x800 and 390x844 are written there.
#include "config/atomicfile.h"
#include "gateway/hotspothttpserver.h"
#include "support/adminfixture.h"
#include "support/cdpclient.h"
#include "support/rawhttpclient.h"
#include "testserver/testpmsfields.h"
#include "testserver/testpmsserver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

namespace {

struct TSize {
    int width, height;
    bool mobile;
};
const TSize kSizes[] = {{1280, 800, false}, {390, 844, true}};

QString Quoted(const QString& text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

class AdminBrowser : public AdminFixture {
protected:
    void SetUp() override
    {
        program = FindChromium();
        if (program.isEmpty())
            GTEST_SKIP()
                << "No Chromium found (chromium on PATH, or ROOMGATE_CHROMIUM): the admin page's browser "
                   "test needs one (Debian package chromium)";
        StartGateway();
        ASSERT_NE(client, nullptr);
        QString error;
        ASSERT_TRUE(browser.start(program, error)) << error.toStdString();
        page = std::make_unique<TBrowserPage>(browser);
        ASSERT_TRUE(page->isAttached());
        page->addStartScript("window.__violations = [];"
                             "document.addEventListener('securitypolicyviolation', e => "
                             "window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));");
    }

    QString Base() const { return "http://127.0.0.1:" + QString::number(app->adminService()->serverPort()); }
    QString Text(const char* id)
    {
        return page->evaluate(QStringLiteral("document.getElementById('%1').textContent").arg(id)).toString();
    }
    void Set(const char* id, const QString& value)
    {
        page->evaluate(QStringLiteral("document.getElementById('%1').value = %2").arg(id, Quoted(value)));
    }
    void Click(const char* id)
    {
        page->evaluate(QStringLiteral("document.getElementById('%1').click()").arg(id));
    }
    void Open(const char* view)
    {
        page->evaluate(QStringLiteral("location.hash = '#%1'").arg(view));
        ASSERT_TRUE(page->waitFor(QStringLiteral("!document.getElementById('view-%1').hidden").arg(view)));
    }
    // Both sizes of the view; kept when ROOMGATE_SCREENSHOT_DIR names a folder.
    void Pictures(const char* view, const QString& ready)
    {
        for (const TSize& size : kSizes) {
            page->setViewport(size.width, size.height, size.mobile);
            ASSERT_TRUE(page->waitFor(ready)) << view;
            page->evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))");
            const QByteArray png = page->screenshot();
            EXPECT_EQ(PngSize(png), qMakePair(size.width, size.height)) << view;
            const QString folder = qEnvironmentVariable("ROOMGATE_SCREENSHOT_DIR");
            if (folder.isEmpty())
                continue;
            QDir().mkpath(folder);
            QFile file(QDir(folder).filePath(
                QStringLiteral("admin-%1-%2x%3.png").arg(view).arg(size.width).arg(size.height)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(png);
        }
        page->setViewport(kSizes[0].width, kSizes[0].height, false);
    }

    QString program;
    TCdpClient browser;
    std::unique_ptr<TBrowserPage> page;
};

TEST_F(AdminBrowser, LogInUseTheFourViewsAndLogOut)
{
    const QString markup = QStringLiteral("<img src=x onerror=window.__pwned=1>");
    app->ensureTestPms().fields().setGuest1Name(QStringLiteral("<b>John</b> Smith"));
    // Some guests' requests first, so the status and the journal have something to show.
    for (const QByteArray& target :
         {QByteArray("/verify?room=100&lastname=Smith&mac=AA-BB-CC-DD-EE-01"),
          QByteArray("/verify?room=101&lastname=Jones&mac=AA-BB-CC-DD-EE-02"),
          QByteArray("/addpayment?mac=AA-BB-CC-DD-EE-01&amount=5.00&desc=Internet")}) {
        TRawHttpClient hotspot(app->server().serverPort());
        hotspot.get(target);
        ASSERT_TRUE(hotspot.next(20000));
    }
    page->setViewport(1280, 800, false);
    ASSERT_TRUE(page->navigate(Base() + "/"));
    ASSERT_TRUE(page->waitFor("!document.getElementById('login').hidden"));

    // Log in as a person would: type the password, send the form.
    page->evaluate("document.getElementById('password').focus()");
    page->insertText(QString::fromLatin1(kAdminPassword));
    page->evaluate("document.getElementById('login-form').requestSubmit()");
    ASSERT_TRUE(page->waitFor("!document.getElementById('view-status').hidden && "
                              "document.getElementById('st-interface').textContent !== ''"))
        << page->evaluate("location.href + ' ' + document.body.innerText").toString().toStdString()
        << page->problems().join('\n').toStdString();
    EXPECT_EQ(Text("st-interface"), "Generic XML (6)");
    EXPECT_EQ(Text("st-address"), "127.0.0.1:" + QString::number(options.testServerPort));
    EXPECT_TRUE(Text("st-link").contains("usable"));

    // Test verifies from the status view: one whose room is markup, then one that finds the guest.
    Set("tv-room", markup);
    Set("tv-lastname", "Smith");
    Click("tv-send");
    ASSERT_TRUE(
        page->waitFor("document.getElementById('tv-answer').textContent.includes('<Status>3</Status>')"));
    Set("tv-room", "100");
    Click("tv-send");
    ASSERT_TRUE(
        page->waitFor("document.getElementById('tv-answer').textContent.includes('<Status>1</Status>')"));
    EXPECT_TRUE(Text("tv-answer").contains("<FirstName>"));
    Pictures("status", "document.getElementById('st-verifies').textContent.includes('not found')");

    Open("log");
    ASSERT_TRUE(page->waitFor("document.getElementById('log-lines').textContent.includes('Admin page "
                              "(127.0.0.1): test verify, room 100')"));
    Pictures("log", "document.getElementById('log-lines').childNodes.length > 3");

    Open("journal");
    ASSERT_TRUE(page->waitFor("document.querySelectorAll('#journal-rows tr.test').length === 2"));
    // Newest first: the verify that found the guest, then the one with markup for a room.
    EXPECT_EQ(
        page->evaluate("document.querySelectorAll('#journal-rows tr.test td:nth-child(3)')[0].textContent")
            .toString(),
        "100");
    EXPECT_EQ(
        page->evaluate("document.querySelectorAll('#journal-rows tr.test td:nth-child(3)')[1].textContent")
            .toString(),
        markup.toUpper());
    EXPECT_EQ(
        page->evaluate("document.querySelectorAll('#journal-rows img, #journal-rows b, #tv-answer *').length")
            .toInt(-1),
        0);
    EXPECT_TRUE(page->evaluate("window.__pwned === undefined").toBool());
    Pictures("journal", "document.querySelectorAll('#journal-rows tr').length === 5");

    Open("settings");
    ASSERT_TRUE(page->waitFor("document.getElementById('field-Edit_NumLetters') !== null"));
    EXPECT_EQ(page->evaluate("document.getElementById('settings-group-caption').textContent").toString(),
              "Generic XML");
    // A refused port is said and stores nothing; then a letter count that is stored.
    const QByteArray iniBefore = ReadWholeFile(home.dataFile("pmsini.ini"));
    Set("field-Edit_KWXML_Port", "99999");
    Click("settings-save");
    ASSERT_TRUE(page->waitFor("!document.getElementById('settings-error').hidden"));
    EXPECT_TRUE(Text("settings-error").contains("\"Edit_KWXML_Port\""));
    EXPECT_TRUE(page->evaluate("document.querySelector('.field[data-field=\"Edit_KWXML_Port\"]').classList."
                               "contains('refused')")
                    .toBool());
    EXPECT_EQ(ReadWholeFile(home.dataFile("pmsini.ini")), iniBefore);
    Set("field-Edit_KWXML_Port", QString::number(options.testServerPort));
    Set("field-Edit_NumLetters", "4");
    Click("settings-save");
    ASSERT_TRUE(page->waitFor("!document.getElementById('settings-stored').hidden"));
    EXPECT_TRUE(Text("settings-stored").contains("pmsini.ini  LettersNum = 4"));
    EXPECT_TRUE(ReadWholeFile(home.dataFile("pmsini.ini")).contains("LettersNum=4"));
    Pictures("settings", "document.getElementById('field-Edit_NumLetters').value === '4'");

    EXPECT_EQ(page->evaluate("window.__violations.join('; ')").toString(), "");
    Click("logout");
    ASSERT_TRUE(page->waitFor("!document.getElementById('login').hidden"));
    // The one line the console may hold is the browser's note of the 400 the refused port got on purpose.
    EXPECT_EQ(page->problems().join('\n').toStdString(),
              ("log network error: Failed to load resource: the server responded with a status of 400 (Bad "
               "Request) " +
               Base() + "/api/settings")
                  .toStdString());
    // The session is over (the browser says so in its console: asked last).
    EXPECT_EQ(page->evaluate("fetch('/api/status').then(r => r.status)").toInt(), 401);
}

} // namespace
