// Who may use the admin page, on real sockets: no password no page, login right and wrong, the cookie,
// sessions that end, the slow-down after five wrong passwords, and the refusals that keep other web pages
// out (no session, no or a wrong CSRF token, a foreign Origin, a foreign Host).
#include "admin/adminsessions.h"
#include "config/atomicfile.h"
#include "support/adminfixture.h"
#include "support/daemonprocess.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

namespace {

// Sends requests to the admin page of a running gateway, both as its own page would and as a
// stranger would, and checks the status, headers and side effects. StartGateway comes first; LogIn
// then fills the cookie and CSRF token that later calls pass on. Call turns a table row into a
// request, so one table can be run without a session, with a wrong token or with the right one. A
// missing session shows as 401, and a refused token, Origin or Host as 403. The throttle's table
// and the password file are tested without that gateway.
const QByteArray kSlowedDown = "wrong passwords from 127.0.0.1 within a minute";

struct TRoute {
    QByteArray method, target, body;
};
// Run once without a session and, for the POST rows, once more with wrong tokens. The bodies are
// real orders, so one that got through would leave a trace in the settings, the journal or the
// log. The unknown route is listed because it too must answer 401 to a stranger, and not reveal
// that it doesn't exist.
const TRoute kApiRoutes[] = {
    {"GET", "/api/session", ""},
    {"GET", "/api/status", ""},
    {"GET", "/api/log?after=0", ""},
    {"POST", "/api/log/detail", "{}"},
    {"GET", "/api/journal", ""},
    {"GET", "/api/journal.csv", ""},
    {"GET", "/api/settings", ""},
    {"POST", "/api/settings", R"({"type":"Generic XML","fields":{"Edit_NumLetters":"3"}})"},
    {"POST", "/api/disconnect", "{}"},
    {"POST", "/api/test-verify", R"({"room":"100","lastname":"Smith"})"},
    {"POST", "/logout", "{}"},
    {"GET", "/api/no-such-route", ""},
};

// An empty cookie or token leaves its header out altogether rather than sending it empty; that is
// how the tests get their "missing" cases.
TAdminCall Call(const TRoute& route, const QByteArray& cookie = {}, const QByteArray& csrf = {})
{
    TAdminCall call;
    call.method = route.method;
    call.target = route.target;
    call.body = route.body;
    if (!cookie.isEmpty())
        call.headers.append(Header("Cookie", cookie));
    if (!csrf.isEmpty())
        call.headers.append(Header("X-CSRF-Token", csrf));
    return call;
}

class AdminAccess : public AdminFixture {};

TEST_F(AdminAccess, NoPasswordNoPage)
{
    StartGateway(false);
    EXPECT_TRUE(LogHas("Admin page: No admin password is set; set one with --set-admin-password"));
    for (const TRoute& route :
         {TRoute{"GET", "/", ""}, TRoute{"GET", "/api/status", ""}, TRoute{"POST", "/login", "password=x"}}) {
        SCOPED_TRACE(route.target.constData());
        const auto answer = client->send(Call(route));
        ASSERT_TRUE(answer);
        // Without a stored password even the login answers 503, so no password can be tried.
        EXPECT_EQ(Status(answer), 503);
        EXPECT_TRUE(answer->body.contains("set one with --set-admin-password")) << answer->body.constData();
        EXPECT_FALSE(answer->hasHeader("Set-Cookie"));
    }
    // Set while the gateway runs, the password counts from the next request on.
    AdminPassword::Store(home.dataDir(), kAdminPassword);
    // Sent without a cookie: once a password exists, the start page opens to anybody, while the
    // API still asks for a session.
    EXPECT_EQ(Status(client->get("/")), 200);
}

TEST_F(AdminAccess, LoginRightAndWrong)
{
    StartGateway();
    const auto wrong = client->post("/login", "password=wrong");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(Status(wrong), 303);
    // Both outcomes of a login are a 303; the Location and the cookie tell them apart.
    EXPECT_EQ(wrong->header("Location"), "/?login=failed");
    EXPECT_FALSE(wrong->hasHeader("Set-Cookie"));

    // The body is a form, where characters such as "&", "+" and "%" have a meaning of their own;
    // encoding keeps the password whole.
    const auto right = client->post("/login", "password=" + kAdminPassword.toPercentEncoding());
    ASSERT_TRUE(right);
    EXPECT_EQ(Status(right), 303);
    EXPECT_EQ(right->header("Location"), "/");
    const QByteArray session = CookieOf(*right);
    ASSERT_FALSE(session.isEmpty());
    // The client adds no cookie by itself, so this request counts as a stranger's although the
    // login has just succeeded.
    EXPECT_EQ(Status(client->get("/api/status")), 401);
    EXPECT_EQ(Status(client->get("/api/status", session)), 200);
    // A valid session with one more character must fail, which rules out comparing just the
    // beginning.
    EXPECT_EQ(Status(client->get("/api/status", session + "0")), 401);
    EXPECT_TRUE(LogHas("Admin page: login from 127.0.0.1"));
    // Neither the right password nor the one tried may be logged. The search for "wrong" works
    // because there was a single failure: the slow-down message contains that word itself.
    for (const QByteArray& line : app->log().lines())
        EXPECT_FALSE(line.contains(kAdminPassword) || line.contains("wrong")) << line.constData();
}

TEST_F(AdminAccess, CookieAttributes)
{
    StartGateway();
    const auto right = client->post("/login", "password=" + kAdminPassword.toPercentEncoding());
    ASSERT_TRUE(right);
    // The first piece is the name=value pair, the others are the attributes.
    const QList<QByteArray> parts = right->header("Set-Cookie").split(';');
    const QByteArray pair = parts.value(0).trimmed();
    // 64 hex digits stand for 32 bytes.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^roomgate_session=[0-9a-f]{64}$"))
                    .match(QString::fromLatin1(pair))
                    .hasMatch())
        << pair.constData();
    QList<QByteArray> attributes;
    // Trimmed, because "; " leaves a blank before each attribute. The list then compares whole
    // entries, so "Path=/x" would not pass as "Path=/".
    for (const QByteArray& part : parts.mid(1))
        attributes.append(part.trimmed());
    EXPECT_TRUE(attributes.contains("HttpOnly"));
    EXPECT_TRUE(attributes.contains("SameSite=Strict"));
    EXPECT_TRUE(attributes.contains("Path=/"));
    EXPECT_FALSE(attributes.contains("Secure"));    // plain HTTP; the TLS test sees it
    EXPECT_NE(client->login(kAdminPassword), pair); // each login its own token
}

TEST_F(AdminAccess, LogoutAndIdleTimeEndTheSession)
{
    TTimings t;
    // Short enough to wait for; the pause of 600 ms below outlasts it by 200 ms.
    t.adminSessionIdleMs = 400;
    const ScopedTimings shortIdle(t);
    StartGateway();
    LogIn();
    const auto out = client->post("/logout", "{}", cookie, csrf);
    ASSERT_TRUE(out);
    EXPECT_EQ(Status(out), 200);
    // Max-Age=0 makes the browser drop the cookie. The next request sends it all the same, to show
    // that the server has forgotten the session too.
    EXPECT_TRUE(out->header("Set-Cookie").contains("Max-Age=0"));
    EXPECT_EQ(Status(client->get("/api/status", cookie)), 401);

    LogIn();
    // Proves the new session was alive before the pause, so the later 401 comes from the idle
    // time.
    EXPECT_EQ(Status(client->get("/api/status", cookie)), 200);
    QTest::qWait(600);
    EXPECT_EQ(Status(client->get("/api/status", cookie)), 401);
}

TEST_F(AdminAccess, EveryApiRouteNeedsASession)
{
    StartGateway();
    for (const TRoute& route : kApiRoutes) {
        SCOPED_TRACE((route.method + ' ' + route.target).constData());
        const auto answer = client->send(Call(route));
        EXPECT_EQ(Status(answer), 401);
        // A made-up token under the right cookie name must be treated like no cookie at all.
        EXPECT_EQ(Status(client->send(Call(route, "roomgate_session=" + RandomToken()))), 401);
    }
}

TEST_F(AdminAccess, PostNeedsTheSessionsCsrfToken)
{
    StartGateway();
    LogIn();
    // A second login has a token of its own, valid there and worthless for the first session.
    const QByteArray otherSession = client->login(kAdminPassword);
    const QByteArray otherToken = client->csrf(otherSession);
    const bool detail = app->log().LogEnabled();
    for (const TRoute& route : kApiRoutes) {
        if (route.method != "POST")
            continue;
        SCOPED_TRACE(route.target.constData());
        // In turn: no header, a made-up token, the other session's token, and the right one in
        // capitals, as the comparison has to heed case.
        for (const QByteArray& token : {QByteArray(), QByteArray("x"), otherToken, csrf.toUpper()}) {
            const auto answer = client->send(Call(route, cookie, token));
            EXPECT_EQ(Status(answer), 403);
            EXPECT_EQ(Json(answer)["error"].toString(), "Missing or wrong CSRF token");
        }
    }
    EXPECT_EQ(app->log().LogEnabled(), detail);
    ASSERT_NE(app->journal(), nullptr);
    EXPECT_TRUE(app->journal()->Rows().isEmpty()); // no test verify ran
    // LettersNum=3 is what the settings row of the table would have stored.
    EXPECT_FALSE(ReadWholeFile(home.dataFile("pmsini.ini")).contains("LettersNum=3"));
    // The table includes /logout, so a live session also shows that the refused logout did
    // nothing.
    EXPECT_EQ(Status(client->get("/api/status", cookie)), 200); // the session itself still works
    // The counter-check: with the right token the same request passes and switches the detail
    // lines, so the refusals above were due to the token.
    EXPECT_EQ(Status(client->post("/api/log/detail", "{}", cookie, csrf)), 200);
    EXPECT_NE(app->log().LogEnabled(), detail);
}

TEST_F(AdminAccess, ForeignOriginIsRefused)
{
    StartGateway();
    LogIn();
    // An origin is made of scheme, host and port. The cases below change these one at a time, and
    // "null" is what browsers send for a page without a usable origin.
    const QByteArray own = "http://127.0.0.1:" + QByteArray::number(app->adminService()->serverPort());
    const struct {
        QByteArray origin;
        int status;
    } cases[] = {
        {"http://evil.example", 403},
        {"null", 403},
        {"https://127.0.0.1:" + QByteArray::number(app->adminService()->serverPort()), 403},
        {"http://127.0.0.1:1", 403},
        {own, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin.constData());
        // Cookie and token are valid here, which leaves the Origin as the one reason for a 403.
        TAdminCall call = Call({"POST", "/api/log/detail", "{}"}, cookie, csrf);
        call.headers.append(Header("Origin", c.origin));
        EXPECT_EQ(Status(client->send(call)), c.status);
        // A login can have no CSRF token yet, so the Origin has to be checked on this route as
        // well. The password is right: 303 means accepted.
        TAdminCall login = Call({"POST", "/login", "password=" + kAdminPassword.toPercentEncoding()});
        login.headers.append(Header("Origin", c.origin));
        EXPECT_EQ(Status(client->send(login)), c.status == 200 ? 303 : 403);
    }
}

// A web page that points its own name at 127.0.0.1 sends that name as Host: it gets nothing.
TEST_F(AdminAccess, ForeignHostIsRefused)
{
    StartGateway();
    LogIn();
    // Names must match as a whole: "127.0.0.1.evil.example" begins with an accepted address, and
    // "localhost." differs by its final dot. Case doesn't matter, and the machine's own name is
    // accepted.
    const struct {
        QByteArray host;
        int status;
    } cases[] = {
        {"evil.example", 403},
        {"127.0.0.1.evil.example", 403},
        {"localhost.", 403},
        {"", 403},
        {"127.0.0.1", 200},
        {"localhost", 200},
        {"LOCALHOST", 200},
        {"[::1]", 200},
        {QSysInfo::machineHostName().toLatin1(), 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.constData());
        for (const QByteArray& target : {QByteArray("/"), QByteArray("/api/status")}) {
            // The cookie is valid, so a 403 is due to the Host and not to the session.
            TAdminCall call = Call({"GET", target, ""}, cookie);
            call.host = c.host;
            EXPECT_EQ(Status(client->send(call)), c.status);
        }
    }
}

TEST_F(AdminAccess, EveryAnswerCarriesTheSecurityHeaders)
{
    StartGateway();
    LogIn();
    // Page, script, style sheet, API and an unknown path: the headers must be on refusals too,
    // such as the 401 that /api/status gives without a session. The status itself is not looked
    // at.
    for (const QByteArray& target : {QByteArray("/"), QByteArray("/admin.js"), QByteArray("/admin.css"),
                                     QByteArray("/api/status"), QByteArray("/nothing-here")}) {
        for (const QByteArray& session : {QByteArray(), cookie}) {
            SCOPED_TRACE(
                (target + (session.isEmpty() ? " without a session" : " with a session")).constData());
            const auto answer = client->get(target, session);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->header("Content-Security-Policy"),
                      "default-src 'self'; frame-ancestors 'none'");
            EXPECT_EQ(answer->header("X-Frame-Options"), "DENY");
            EXPECT_EQ(answer->header("X-Content-Type-Options"), "nosniff");
            EXPECT_EQ(answer->header("Cache-Control"), "no-store");
        }
    }
}

TEST(AdminLoginThrottle, TheWaitDoublesUpToItsLongest)
{
    // The wait is 1000 ms doubled once per extra try and capped at 30000: four give 16000, five
    // would give 32000 and are cut. The last row makes sure a huge count ends at the cap and
    // doesn't overflow.
    const struct {
        int extra, delayMs;
    } cases[] = {{0, 1000},  {1, 2000},  {2, 4000},   {3, 8000},
                 {4, 16000}, {5, 30000}, {12, 30000}, {1000, 30000}};
    for (const auto& c : cases)
        EXPECT_EQ(TLoginThrottle::DelayForExtraTry(c.extra), c.delayMs) << c.extra;
}

// Five wrong passwords slow their address down, logged once; another address is not held up meanwhile.
TEST_F(AdminAccess, FiveWrongPasswordsSlowTheirAddressDown)
{
    TTimings t;
    // Long enough for a complete login from the other address to fit into the wait.
    t.adminFirstDelayMs = 4000;
    t.adminMaxDelayMs = 8000;
    const ScopedTimings timings(t);
    StartGateway();
    for (int i = 0; i < TLoginThrottle::kFreeTries; ++i) {
        EXPECT_EQ(client->post("/login", "password=wrong" + QByteArray::number(i))->header("Location"),
                  "/?login=failed");
        // The message belongs to the last free try: the count is 0 up to then and 1 with it.
        EXPECT_EQ(LogCount(kSlowedDown), i + 1 == TLoginThrottle::kFreeTries ? 1 : 0);
    }
    TAdminCall right = Call({"POST", "/login", "password=" + kAdminPassword.toPercentEncoding()});
    // Sends without waiting for the answer, so another client can be served while this one is
    // held.
    auto held = client->start(right);

    TAdminClient elsewhere(app->adminService()->serverPort());
    // A second loopback address gives the server another source to tell apart without a second
    // machine.
    elsewhere.setSource(QHostAddress(QStringLiteral("127.0.0.2")));
    EXPECT_FALSE(elsewhere.login(kAdminPassword).isEmpty());
    // Has to come after the other login and before the 4000 ms are over, otherwise it proves
    // nothing.
    EXPECT_FALSE(TAdminClient::answered(*held)); // still waiting its turn

    auto answer = TAdminClient::finish(*held, 20000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->header("Location"), "/"); // a right password still gets in after the wait
    EXPECT_FALSE(CookieOf(*answer).isEmpty());
    // The held try must not log the message a second time.
    EXPECT_EQ(LogCount(kSlowedDown), 1);
}

TEST(AdminPasswordFile, SetAdminPasswordStoresOnlyASlowHash)
{
    TempHome home;
    const QString path = home.dataFile("admin.password");
    // No input and a bare newline both count as an empty password: exit code 2 and no file.
    const struct {
        QByteArray input;
        int exitCode;
    } refused[] = {{"", 2}, {"\n", 2}};
    for (const auto& c : refused) {
        QProcess p;
        p.start(kDaemonProgram, {"--home", home.path(), "--set-admin-password"});
        ASSERT_TRUE(p.waitForStarted());
        p.write(c.input);
        // Ends the program's standard input, so a read up to the end can return.
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), c.exitCode);
        EXPECT_FALSE(QFile::exists(path));
    }
    QProcess p;
    p.start(kDaemonProgram, {"--home", home.path(), "--set-admin-password"});
    ASSERT_TRUE(p.waitForStarted());
    // The newline ends the input and is no part of the password, as the match without it further
    // down shows.
    p.write(kAdminPassword + "\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray line = file.readAll().trimmed();
    // Qt reports the current user's rights besides the owner's, so those bits are masked out
    // first. What remains must be exactly read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_FALSE(line.contains(kAdminPassword));
    // Four parts: the method, the number of rounds, the salt and the hash. Base64 has no "$", so
    // the split can't cut into the last two.
    const QList<QByteArray> parts = line.split('$');
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0], "pbkdf2-sha256");
    // A lower bound, so the number of rounds may be raised without changing the test.
    EXPECT_GE(parts[1].toInt(), 600000);
    EXPECT_EQ(QByteArray::fromBase64(parts[2]).size(), 16);
    EXPECT_TRUE(AdminPassword::Matches(line, kAdminPassword));
    EXPECT_FALSE(AdminPassword::Matches(line, kAdminPassword + "x"));
    // The same password hashes to another line: the salt is random.
    EXPECT_NE(AdminPassword::HashLine(kAdminPassword, 1000).split('$')[2],
              AdminPassword::HashLine(kAdminPassword, 1000).split('$')[2]);
}

} // namespace
