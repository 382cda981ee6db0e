/*
 * Sends single HTTP requests to the admin page over a real socket and collects the raw answer.
 * start() opens the connection and queues the write for when it is ready, finish() spins the event
 * loop until the answer is complete, and send() joins the two for get() and post(). login() and
 * csrf() build on these: the cookie from the first is needed to ask for the second. Bytes read so
 * far stay in TOpen, so answered() and finish() can be called in turn on one request.
 */
#include "support/adminclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>

namespace {

QByteArray RequestBytes(const TAdminCall& call, quint16 port)
{
    QByteArray bytes = call.method + ' ' + call.target + " HTTP/1.1\r\nHost: " + call.host + ':' +
                       QByteArray::number(port) + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : call.headers)
        bytes += name + ": " + value + "\r\n";
    // A POST states its length even when the body is empty, as 0; a GET without a body sends no
    // length.
    if (call.method == "POST" || !call.body.isEmpty())
        bytes += "Content-Length: " + QByteArray::number(call.body.size()) + "\r\n";
    return bytes + "\r\n" + call.body;
}

} // namespace

std::unique_ptr<TAdminClient::TOpen> TAdminClient::start(const TAdminCall& call) const
{
    // On the heap so that the socket keeps its address: the write handler below holds a reference
    // to it.
    auto open = std::make_unique<TOpen>();
    QSslSocket& socket = open->socket;
    if (!m_source.isNull())
        socket.bind(m_source);
    if (m_authority) {
        QSslConfiguration tls = socket.sslConfiguration();
        // Replaces the whole authority list, so a certificate from a system authority is refused
        // as well.
        tls.setCaCertificates({*m_authority});
        socket.setSslConfiguration(tls);
        socket.connectToHostEncrypted(QString::fromLatin1(call.host), m_port);
    } else {
        // Plain connections go to loopback whatever call.host says, so a test can send a foreign
        // Host header.
        socket.connectToHost(QHostAddress::LocalHost, m_port);
    }
    const QByteArray bytes = RequestBytes(call, m_port);
    // With TLS the write waits for the end of the handshake. The bytes are captured by value
    // because the call may be gone by then.
    QObject::connect(&socket, m_authority ? &QSslSocket::encrypted : &QSslSocket::connected, &socket,
                     [&socket, bytes] { socket.write(bytes); });
    return open;
}

bool TAdminClient::answered(TOpen& open)
{
    QCoreApplication::processEvents();
    open.received += open.socket.readAll();
    return ParseRawResponse(open.received).has_value();
}

std::optional<TRawResponse> TAdminClient::finish(TOpen& open, int timeoutMs)
{
    (void)QTest::qWaitFor(
        [&open] {
            open.received += open.socket.readAll();
            // A closed connection ends the wait early instead of using up the timeout.
            return ParseRawResponse(open.received).has_value() ||
                   open.socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    // The wait's own result is ignored: whatever has arrived is parsed once more, and an
    // incomplete answer gives nullopt.
    open.received += open.socket.readAll();
    return ParseRawResponse(open.received);
}

std::optional<TRawResponse> TAdminClient::send(const TAdminCall& call, int timeoutMs) const
{
    const std::unique_ptr<TOpen> open = start(call);
    return finish(*open, timeoutMs);
}

std::optional<TRawResponse> TAdminClient::get(const QByteArray& target, const QByteArray& cookie) const
{
    TAdminCall call;
    call.target = target;
    if (!cookie.isEmpty())
        call.headers.append(Header("Cookie", cookie));
    return send(call);
}

std::optional<TRawResponse> TAdminClient::post(const QByteArray& target, const QByteArray& body,
                                               const QByteArray& cookie, const QByteArray& csrf) const
{
    TAdminCall call;
    call.method = "POST";
    call.target = target;
    call.body = body;
    // Only the login takes a form body; other targets are sent as JSON.
    call.headers.append(Header("Content-Type", target == "/login"
                                                   ? QByteArray("application/x-www-form-urlencoded")
                                                   : QByteArray("application/json")));
    if (!cookie.isEmpty())
        call.headers.append(Header("Cookie", cookie));
    if (!csrf.isEmpty())
        call.headers.append(Header("X-CSRF-Token", csrf));
    return send(call);
}

QByteArray TAdminClient::login(const QByteArray& password) const
{
    // Encoding keeps form separators inside the password: a&b is sent as a%26b.
    const auto answer = post("/login", "password=" + password.toPercentEncoding());
    // No answer and a refused login both end as an empty cookie.
    return answer ? CookieOf(*answer) : QByteArray();
}

QByteArray TAdminClient::csrf(const QByteArray& cookie) const
{
    const auto answer = get("/api/session", cookie);
    if (!answer)
        return {};
    return QJsonDocument::fromJson(answer->body).object().value("csrf").toString().toLatin1();
}

QByteArray CookieOf(const TRawResponse& response)
{
    const QByteArray line = response.header("Set-Cookie");
    const QByteArray pair = line.split(';').value(0).trimmed();
    // "name=abc; Path=/" gives "name=abc", while "name=; Path=/" has no value and gives an empty
    // result, as does a missing header.
    return pair.endsWith('=') ? QByteArray() : pair;
}
