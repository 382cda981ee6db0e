// Where the admin page listens and how: off unless a port is given (option or [Admin] Port), its own
// socket, HTTPS with the certificate of [Admin] CertFile and KeyFile (the session cookie then Secure), and
// a warning in the log for plain HTTP on an address other machines can reach.
#include "gateway/hotspothttpserver.h"
#include "sim/simcertificates.h"
#include "support/adminfixture.h"

#include <QFile>
#include <QSslSocket>
#include <QTest>

namespace {

class AdminListener : public AdminFixture {
protected:
    // Appends, so the settings pmsini.ini already holds are kept. The caller's lines bring their
    // own \r\n, and a second call in one test would add a second [Admin] header.
    void WriteAdminSection(const QByteArray& lines)
    {
        QFile ini(home.dataFile("pmsini.ini"));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write("[Admin]\r\n" + lines);
    }
    void WriteFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(home.dataFile(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

TEST_F(AdminListener, OffUnlessAPortIsGiven)
{
    StartGateway(true, [](TGatewayOptions& o) { o.adminPort.reset(); });
    EXPECT_EQ(app->adminService(), nullptr);
    EXPECT_FALSE(LogHas("Admin page"));
}

TEST_F(AdminListener, ThePortOfPmsIniSwitchesItOnOnItsOwnSocket)
{
    const quint16 port = FreePort();
    StartGateway(true, [&](TGatewayOptions& o) {
        // The option is cleared so that nothing but the Port line can switch the page on.
        o.adminPort.reset();
        WriteAdminSection("Port=" + QByteArray::number(port) + "\r\n");
    });
    ASSERT_NE(app->adminService(), nullptr);
    EXPECT_EQ(app->adminService()->serverPort(), port);
    EXPECT_NE(app->server().serverPort(), port);
    EXPECT_TRUE(LogHas("Admin page: listening on http://127.0.0.1:" + QByteArray::number(port)));
    EXPECT_FALSE(LogHas("WARNING"));
    EXPECT_EQ(Status(client->get("/")), 200);
    // The hotspot endpoint knows nothing of it.
    TRawHttpClient hotspot(app->server().serverPort());
    hotspot.send("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\npassword=x");
    const auto answer = hotspot.next();
    // No answer at all passes too; what must not come back is a session cookie.
    EXPECT_FALSE(answer && answer->hasHeader("Set-Cookie"));
    TRawHttpClient hotspotGet(app->server().serverPort());
    hotspotGet.get("/api/status");
    EXPECT_FALSE(hotspotGet.next()->body.contains("healthStatus"));
}

TEST_F(AdminListener, HttpsWithTheCertificateOfPmsIni)
{
    const TSimCertificate authority = MakeSimAuthority("Roomgate test authority");
    const TSimCertificate server = MakeSimServerCertificate(authority, {});
    ASSERT_FALSE(server.isNull());
    StartGateway(true, [&](TGatewayOptions&) {
        // The ini names both files without a folder, and they are looked up in the data folder,
        // where WriteFile puts them.
        WriteFile(QStringLiteral("admin.crt"), server.certificatePem);
        WriteFile(QStringLiteral("admin.key"), server.keyPem);
        WriteAdminSection("CertFile=admin.crt\r\nKeyFile=admin.key\r\n");
    });
    ASSERT_NE(app->adminService(), nullptr);
    ASSERT_TRUE(app->adminService()->isTls());
    const QByteArray port = QByteArray::number(app->adminService()->serverPort());
    EXPECT_TRUE(LogHas("Admin page: listening on https://127.0.0.1:" + port));
    client->useTls(QSslCertificate(authority.certificatePem, QSsl::Pem));

    const auto page = client->get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(Status(page), 200);
    EXPECT_TRUE(page->body.contains("<title>Roomgate admin</title>"));
    const auto login = client->post("/login", "password=" + kAdminPassword.toPercentEncoding());
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->header("Set-Cookie").contains("; Secure")) << login->header("Set-Cookie").constData();
    const QByteArray session = CookieOf(*login);
    const QByteArray token = client->csrf(session);
    ASSERT_FALSE(token.isEmpty());
    // The page's own origin is its https one.
    TAdminCall detail;
    detail.method = "POST";
    detail.target = "/api/log/detail";
    detail.headers = {Header("Cookie", session), Header("X-CSRF-Token", token),
                      Header("Origin", "https://127.0.0.1:" + port)};
    EXPECT_EQ(Status(client->send(detail)), 200);
    // Session and token stay the same and only the scheme of the origin differs, so the 403 is
    // down to the origin check. last() is the Origin header because it was put last in the list
    // above.
    detail.headers.last() = Header("Origin", "http://127.0.0.1:" + port);
    EXPECT_EQ(Status(client->send(detail)), 403);

    // Plain HTTP to the HTTPS port gets no answer of the page.
    TRawHttpClient plain(app->adminService()->serverPort());
    plain.get("/");
    const auto refused = plain.next(3000);
    EXPECT_FALSE(refused && refused->statusLine.startsWith("HTTP/1.1 200"));
}

TEST_F(AdminListener, AMissingKeyKeepsThePageOff)
{
    // Neither file was written. The certificate is the one the log complains of, and the page does
    // not fall back to plain HTTP.
    StartGateway(true,
                 [&](TGatewayOptions&) { WriteAdminSection("CertFile=none.crt\r\nKeyFile=none.key\r\n"); });
    EXPECT_EQ(app->adminService(), nullptr);
    EXPECT_TRUE(LogHas("Admin page: not started: no PEM certificate in "));
    EXPECT_EQ(app->server().isListening(), true); // the hotspot is served all the same
}

TEST_F(AdminListener, PlainHttpBeyondLoopbackIsWarnedOf)
{
    StartGateway(true, [](TGatewayOptions& o) { o.adminListen = QHostAddress(QHostAddress::AnyIPv4); });
    ASSERT_NE(app->adminService(), nullptr);
    EXPECT_TRUE(LogHas("Admin page: WARNING: http://0.0.0.0:"));
    EXPECT_TRUE(LogHas("set [Admin] CertFile and KeyFile in pmsini.ini for HTTPS"));
}

} // namespace
