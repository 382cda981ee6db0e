#include "admin/adminservice.h"

#include "admin/adminpassword.h"
#include "base/timing.h"
#include "config/cryptolibrary.h"
#include "log/operatorlog.h"

#include <QFile>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>

namespace {

const QByteArray kNoPassword = "No admin password is set; set one with --set-admin-password";

struct TPageFile {
    const char* path;
    const char* resource;
    const char* contentType;
};
const TPageFile kPageFiles[] = {
    {"/", ":/admin/index.html", "text/html; charset=utf-8"},
    {"/index.html", ":/admin/index.html", "text/html; charset=utf-8"},
    {"/admin.js", ":/admin/admin.js", "text/javascript; charset=utf-8"},
    {"/admin.css", ":/admin/admin.css", "text/css; charset=utf-8"},
    {"/favicon.svg", ":/admin/favicon.svg", "image/svg+xml"},
    {"/favicon.ico", ":/admin/favicon.svg", "image/svg+xml"}, // what a browser asks for on a plain answer
};

// On every answer, whatever it is.
const THttpHeaders kSecurityHeaders = {
    {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
    {"X-Frame-Options", "DENY"},
    {"X-Content-Type-Options", "nosniff"},
    {"Cache-Control", "no-store"},
    // Not "no-referrer": a browser would then send its form posts with "Origin: null".
    {"Referrer-Policy", "same-origin"},
};

bool IsIpLiteral(const QString& host)
{
    static const QRegularExpression dottedQuad(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        return QHostAddress(host.mid(1, host.size() - 2)).protocol() == QAbstractSocket::IPv6Protocol;
    return dottedQuad.match(host).hasMatch() && !QHostAddress(host).isNull();
}

// The host part of a Host header: "name", "1.2.3.4" or "[::1]", without the port.
QString HostPart(const QByteArray& header)
{
    const QString host = QString::fromLatin1(header.trimmed()).toLower();
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        return close < 0 ? QString() : host.left(close + 1);
    }
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? host : host.left(colon);
}

bool SameToken(const QByteArray& a, const QByteArray& b)
{
    return !a.isEmpty() && a.size() == b.size() &&
           Crypto().CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

TAdminResponse Redirect(const QByteArray& location)
{
    TAdminResponse r = TAdminResponse::Text(303, "See " + location);
    r.headers.append({QByteArrayLiteral("Location"), location});
    return r;
}

std::optional<QSslConfiguration> TlsConfiguration(const TAdminConfig& config, QString& error)
{
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(config.certFile, QSsl::Pem);
    if (chain.isEmpty()) {
        error = QStringLiteral("no PEM certificate in ") + config.certFile;
        return std::nullopt;
    }
    QFile keyFile(config.keyFile);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the key ") + config.keyFile + QStringLiteral(": ") +
                keyFile.errorString();
        return std::nullopt;
    }
    const QByteArray pem = keyFile.readAll();
    QSslKey key;
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(pem, algorithm, QSsl::Pem);
        if (!key.isNull())
            break;
    }
    if (key.isNull()) {
        error = QStringLiteral("no PEM private key in ") + config.keyFile;
        return std::nullopt;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    return tls;
}

} // namespace

TAdminService::TAdminService(const TAdminSources& sources, const TAdminConfig& config, QObject* parent)
    : QObject(parent), m_sources(sources), m_config(config), m_api(sources), m_server(this)
{
    m_hashing.setMaxThreadCount(2);
}

TAdminService::~TAdminService()
{
    m_server.close();
    m_hashing.waitForDone();
}

void TAdminService::Log(const QByteArray& line) const
{
    m_sources.log->AddToLog("Admin page: " + line);
}

bool TAdminService::Start(const QHostAddress& address, quint16 port)
{
    const QByteArray where =
        (address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + address.toString().toLatin1() + "]"
                                                             : address.toString().toLatin1());
    std::optional<QSslConfiguration> tls;
    if (m_config.tls()) {
        QString error;
        tls = TlsConfiguration(m_config, error);
        if (!tls) {
            Log("not started: " + error.toLocal8Bit());
            return false;
        }
    }
    if (!m_server.listen(address, port, tls)) {
        Log("cannot listen on " + where + ":" + QByteArray::number(port) + ": " +
            m_server.errorString().toLocal8Bit());
        return false;
    }
    const QByteArray url =
        (tls ? "https://" : "http://") + where + ":" + QByteArray::number(m_server.serverPort());
    Log("listening on " + url);
    if (!tls && !address.isLoopback())
        Log("WARNING: " + url +
            " is plain HTTP on an address other machines can reach: the password and the session cookie "
            "cross "
            "the network readable; set [Admin] CertFile and KeyFile in pmsini.ini for HTTPS");
    try {
        if (!AdminPassword::Read(m_sources.dataDir))
            Log(kNoPassword);
    } catch (const std::exception& e) {
        Log(e.what());
    }
    return true;
}

bool TAdminService::HostAllowed(const TAdminRequest& request) const
{
    const QString host = HostPart(request.header("Host"));
    if (host.isEmpty())
        return false;
    if (IsIpLiteral(host))
        return true;
    for (const QString& name : m_config.hostNames)
        if (name.compare(host, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A browser names the page that sent a request in Origin; only the page's own may act on it.
bool TAdminService::OriginAllowed(const TAdminRequest& request) const
{
    if (!request.hasHeader("Origin"))
        return true;
    const QByteArray own = (request.tls ? "https://" : "http://") + request.header("Host").trimmed();
    return request.header("Origin").trimmed().compare(own, Qt::CaseInsensitive) == 0;
}

void TAdminService::handle(const TAdminRequest& request, TAdminReply reply)
{
    const TAdminReply secured = [reply](const TAdminResponse& response) {
        TAdminResponse r = response;
        r.headers = kSecurityHeaders + r.headers;
        reply(r);
    };
    if (!HostAllowed(request)) {
        secured(
            TAdminResponse::Text(403, "This host name is not one of the admin page's ([Admin] HostNames)"));
        return;
    }
    if (!OriginAllowed(request)) {
        secured(TAdminResponse::Text(403, "Requests from other pages are refused"));
        return;
    }
    try {
        if (!AdminPassword::Read(m_sources.dataDir)) {
            secured(request.path.startsWith("/api/") ? AdminJsonError(503, QString::fromLatin1(kNoPassword))
                                                     : TAdminResponse::Text(503, kNoPassword));
            return;
        }
        Route(request, secured);
    } catch (const std::exception& e) {
        secured(AdminJsonError(500, QString::fromLocal8Bit(e.what())));
    }
}

void TAdminService::Route(const TAdminRequest& request, const TAdminReply& reply)
{
    if (request.path == "/login") {
        // GET tells the page whether to show the login form, without a 401 in the browser's console.
        if (request.method == "GET")
            reply(AdminJsonAnswer(200, {{"loggedIn", m_sessions.Use(SessionToken(request)) != nullptr}}));
        else if (request.method == "POST")
            Login(request, reply);
        else
            reply(TAdminResponse::Text(405, "Log in with POST"));
        return;
    }
    if (request.path.startsWith("/api/") || request.path == "/logout") {
        SessionRoute(request, reply);
        return;
    }
    if (!ServeFile(request, reply))
        reply(TAdminResponse::Text(404, "Not found"));
}

bool TAdminService::ServeFile(const TAdminRequest& request, const TAdminReply& reply) const
{
    for (const TPageFile& file : kPageFiles) {
        if (request.path != file.path)
            continue;
        if (request.method != "GET") {
            reply(TAdminResponse::Text(405, "GET only"));
            return true;
        }
        QFile resource(QLatin1String(file.resource));
        if (!resource.open(QIODevice::ReadOnly))
            return false;
        TAdminResponse r;
        r.contentType = file.contentType;
        r.body = resource.readAll();
        reply(r);
        return true;
    }
    return false;
}

QByteArray TAdminService::SessionToken(const TAdminRequest& request) const
{
    for (const auto& [name, value] : request.headers) {
        if (name.compare("Cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray& cookie : value.split(';')) {
            const QByteArray c = cookie.trimmed();
            if (c.startsWith(QByteArray(kCookie) + '='))
                return c.mid(qsizetype(qstrlen(kCookie)) + 1);
        }
    }
    return {};
}

QByteArray TAdminService::CookieLine(const QByteArray& token, bool secure, bool expire) const
{
    QByteArray line = QByteArray(kCookie) + '=' + token + "; Path=/; HttpOnly; SameSite=Strict";
    if (secure)
        line += "; Secure";
    if (expire)
        line += "; Max-Age=0";
    return line;
}

void TAdminService::Login(const TAdminRequest& request, const TAdminReply& reply)
{
    const quint64 id = ++m_nextLogin;
    m_logins.insert(id, {request.peer, request.tls, SessionToken(request), reply});
    const QByteArray password = AdminParam(request.body, QStringLiteral("password")).toUtf8();
    const int delay = m_throttle.BeginTry(request.peer);
    if (delay == 0)
        CheckPassword(id, password);
    else
        QTimer::singleShot(delay, this, [this, id, password] { CheckPassword(id, password); });
}

void TAdminService::CheckPassword(quint64 id, const QByteArray& password)
{
    const std::optional<QByteArray> line = AdminPassword::Read(m_sources.dataDir);
    m_hashing.start([this, id, password, line] {
        const bool right = line && AdminPassword::Matches(*line, password);
        // The destructor waits for this thread, so the service is still there to be posted to.
        QMetaObject::invokeMethod(
            this, [this, id, right] { FinishLogin(id, right); }, Qt::QueuedConnection);
    });
}

void TAdminService::FinishLogin(quint64 id, bool right)
{
    const TPendingLogin login = m_logins.take(id);
    if (m_throttle.EndTry(login.peer, right))
        Log(QByteArray::number(TLoginThrottle::kFreeTries) + " wrong passwords from " +
            login.peer.toString().toLatin1() + " within a minute; its further tries are slowed down");
    if (!right) {
        login.reply(Redirect("/?login=failed"));
        return;
    }
    m_sessions.End(login.previousToken);
    const QByteArray token = m_sessions.Start();
    Log("login from " + login.peer.toString().toLatin1());
    TAdminResponse r = Redirect("/");
    r.headers.append({QByteArrayLiteral("Set-Cookie"), CookieLine(token, login.secure, false)});
    login.reply(r);
}

void TAdminService::SessionRoute(const TAdminRequest& request, const TAdminReply& reply)
{
    const QByteArray token = SessionToken(request);
    const TAdminSessions::TSession* session = m_sessions.Use(token);
    if (!session) {
        reply(AdminJsonError(401, QStringLiteral("Log in first")));
        return;
    }
    const bool post = request.method == "POST";
    if (post && !SameToken(request.header("X-CSRF-Token"), session->csrf)) {
        reply(AdminJsonError(403, QStringLiteral("Missing or wrong CSRF token")));
        return;
    }
    const QByteArray& path = request.path;
    const QHostAddress& peer = request.peer;
    struct TRoute {
        const char* path;
        bool post;
        std::function<void()> run;
    };
    const TRoute routes[] = {
        {"/api/session", false,
         [&] {
             reply(AdminJsonAnswer(200, {{"csrf", QString::fromLatin1(session->csrf)},
                                         {"idleSeconds", timings().adminSessionIdleMs / 1000},
                                         {"tls", request.tls}}));
         }},
        {"/logout", true,
         [&] {
             m_sessions.End(token);
             Log("logout from " + peer.toString().toLatin1());
             TAdminResponse r = AdminJsonAnswer(200, {{"ok", true}});
             r.headers.append({QByteArrayLiteral("Set-Cookie"), CookieLine(QByteArray(), request.tls, true)});
             reply(r);
         }},
        {"/api/status", false, [&] { reply(m_api.Status()); }},
        {"/api/log", false, [&] { reply(m_api.Log(request.query)); }},
        {"/api/log/detail", true, [&] { reply(m_api.ToggleDetailLog(peer)); }},
        {"/api/journal", false, [&] { reply(m_api.Journal(request.query, false)); }},
        {"/api/journal.csv", false, [&] { reply(m_api.Journal(request.query, true)); }},
        {"/api/settings", false, [&] { reply(m_api.Settings(request.query)); }},
        {"/api/settings", true, [&] { reply(m_api.SaveSettings(request.body, peer)); }},
        {"/api/disconnect", true, [&] { reply(m_api.Disconnect(peer)); }},
        {"/api/test-verify", true, [&] { m_api.TestVerify(request.body, peer, reply); }},
    };
    bool known = false;
    for (const TRoute& route : routes) {
        if (path != route.path)
            continue;
        known = true;
        if (route.post == post && (post || request.method == "GET")) {
            route.run();
            return;
        }
    }
    reply(known ? AdminJsonError(405, QStringLiteral("Not with ") + QString::fromLatin1(request.method))
                : AdminJsonError(404, QStringLiteral("No such route")));
}
