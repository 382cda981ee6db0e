/*
 * Starts a headless browser and turns its asynchronous JSON protocol into calls that return their
 * result. TCdpClient numbers each command; received() files numbered answers in m_results, where
 * call() waits for its own, and passes other messages to onEvent. TBrowserPage filters those
 * events by its session id and keeps a load counter and a list of problems from them. start() has
 * to succeed before a page is made, because the page's constructor already sends commands.
 */
#include "support/cdpclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>
#include <unistd.h>

QString FindChromium()
{
    // A value that exists as a path is returned unchanged, otherwise it is looked up on PATH. Once
    // the variable is set the names below are not tried, even if it leads to nothing.
    if (const QString chosen = qEnvironmentVariable("ROOMGATE_CHROMIUM"); !chosen.isEmpty())
        return QFile::exists(chosen) ? chosen : QStandardPaths::findExecutable(chosen);
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"})
        if (const QString path = QStandardPaths::findExecutable(QLatin1String(name)); !path.isEmpty())
            return path;
    return {};
}

TCdpClient::TCdpClient()
{
    // TCdpClient is no QObject, so the socket serves as context too: the connection, and the
    // captured this, last no longer than the member socket.
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket,
                     [this](const QString& text) { received(text); });
}

TCdpClient::~TCdpClient()
{
    // The browser gets 5 seconds to end by itself and 5 more after the kill. The profile comes
    // last, since a running browser would still write to it.
    m_socket.abort();
    if (m_browser.state() != QProcess::NotRunning) {
        m_browser.terminate();
        if (!m_browser.waitForFinished(5000)) {
            m_browser.kill();
            m_browser.waitForFinished(5000);
        }
    }
    // Its helper processes may write to the profile for a moment after the browser itself ended.
    (void)QTest::qWaitFor([this] { return m_profile.remove(); }, 5000);
}

bool TCdpClient::start(const QString& program, QString& error)
{
    // Debugging port 0 lets the browser pick a free port, which it then writes into the profile
    // folder.
    QStringList args = {"--headless",
                        "--disable-gpu",
                        "--disable-quic",
                        "--no-first-run",
                        "--disable-background-networking",
                        "--disable-component-update",
                        "--disable-sync",
                        "--disable-dev-shm-usage",
                        "--remote-debugging-port=0",
                        "--user-data-dir=" + m_profile.path()};
    if (geteuid() == 0)
        args.append("--no-sandbox"); // the sandbox refuses to run as root
    args.append("about:blank");
    // Its own chatter (no D-Bus in a test machine, and the like) is no finding of the test.
    m_browser.setStandardOutputFile(QProcess::nullDevice());
    m_browser.setStandardErrorFile(QProcess::nullDevice());
    m_browser.start(program, args);
    if (!m_browser.waitForStarted(10000)) {
        error = "cannot start " + program + ": " + m_browser.errorString();
        return false;
    }
    // The first line is the port, the second the browser's own path.
    const QString portFile = QDir(m_profile.path()).filePath("DevToolsActivePort");
    // Each poll reads the file anew, as it may be absent or half written. The wait also ends when
    // the browser has exited, so a crash at start is reported without sitting out the 30 seconds.
    QList<QByteArray> lines;
    (void)QTest::qWaitFor(
        [&] {
            QFile f(portFile);
            if (f.open(QIODevice::ReadOnly))
                lines = f.readAll().split('\n');
            return (lines.size() >= 2 && !lines[1].isEmpty()) || m_browser.state() == QProcess::NotRunning;
        },
        30000);
    // The wait also succeeds for a browser that has exited, so the lines themselves decide.
    if (lines.size() < 2 || lines[1].isEmpty()) {
        error = "the browser wrote no DevToolsActivePort in " + m_profile.path();
        return false;
    }
    // The second line brings its own leading slash: 41233 and /devtools/browser/x become
    // :41233/devtools/browser/x after the host.
    m_socket.open(QUrl("ws://127.0.0.1:" + QString::fromLatin1(lines[0].trimmed()) +
                       QString::fromLatin1(lines[1].trimmed())));
    if (!QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 15000)) {
        error = "cannot connect to the browser's DevTools: " + m_socket.errorString();
        return false;
    }
    return true;
}

void TCdpClient::received(const QString& text)
{
    // Text that is no JSON object becomes an empty object here; having no id, it goes to onEvent
    // as an event without a method.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    if (message.contains("id"))
        m_results.insert(message["id"].toInt(), message);
    else if (onEvent)
        onEvent(message);
}

QJsonObject TCdpClient::call(const QString& method, const QJsonObject& params, const QString& sessionId,
                             int timeoutMs)
{
    // Ids count up from 1, so answers that come out of order, or during a call nested in this
    // one's wait, still reach their own caller. An answer that comes after the time-out is not
    // mistaken for that of a later command.
    const int id = ++m_nextId;
    QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
    if (!sessionId.isEmpty())
        message["sessionId"] = sessionId;
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    if (!QTest::qWaitFor([&] { return m_results.contains(id); }, timeoutMs))
        return {{"error", QJsonObject{{"message", method + " did not answer"}}}};
    const QJsonObject answer = m_results.take(id);
    // The error is wrapped again under the same key as the time-out above, so callers test one key
    // for both.
    return answer.contains("error") ? QJsonObject{{"error", answer["error"]}} : answer["result"].toObject();
}

TBrowserPage::TBrowserPage(TCdpClient& browser) : m_browser(browser)
{
    // Set before the first command, so that events arriving during the set-up find a handler. The
    // client holds one handler, so the page made last gets the events.
    m_browser.onEvent = [this](const QJsonObject& e) {
        if (e["sessionId"].toString() == m_session)
            event(e);
    };
    const QString target =
        m_browser.call("Target.createTarget", {{"url", "about:blank"}})["targetId"].toString();
    // With flatten the page shares the browser's socket and its messages carry a sessionId, which
    // call() and the filter above rely on. An error object has no such key, so a failed attach
    // leaves m_session empty.
    m_session =
        m_browser.call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"]
            .toString();
    // With an empty session id the commands below would go to the browser itself instead of a tab.
    if (m_session.isEmpty())
        return;
    // A domain sends its events only once enabled: without Page no load would be counted and
    // navigate() would time out.
    for (const char* domain : {"Page.enable", "Runtime.enable", "Log.enable"})
        call(QLatin1String(domain));
}

QJsonObject TBrowserPage::call(const QString& method, const QJsonObject& params, int timeoutMs)
{
    return m_browser.call(method, params, m_session, timeoutMs);
}

void TBrowserPage::event(const QJsonObject& e)
{
    const QString method = e["method"].toString();
    const QJsonObject params = e["params"].toObject();
    if (method == QLatin1String("Page.loadEventFired")) {
        ++m_loads;
    } else if (method == QLatin1String("Runtime.consoleAPICalled")) {
        const QString type = params["type"].toString();
        if (type == QLatin1String("error") || type == QLatin1String("warning") ||
            type == QLatin1String("assert")) {
            // Strings arrive as value, objects such as an Error as description. console.error("a",
            // "b") is kept as "console.error: a b".
            QStringList texts;
            for (const QJsonValue& arg : params["args"].toArray())
                texts.append(arg.toObject()["value"].toVariant().toString() +
                             arg.toObject()["description"].toString());
            m_problems.append("console." + type + ": " + texts.join(' '));
        }
    } else if (method == QLatin1String("Runtime.exceptionThrown")) {
        const QJsonObject details = params["exceptionDetails"].toObject();
        m_problems.append("exception: " + details["text"].toString() + ' ' +
                          details["exception"].toObject()["description"].toString());
    } else if (method == QLatin1String("Log.entryAdded")) {
        const QJsonObject entry = params["entry"].toObject();
        const QString level = entry["level"].toString();
        if (level == QLatin1String("error") || level == QLatin1String("warning"))
            m_problems.append("log " + entry["source"].toString() + ' ' + level + ": " +
                              entry["text"].toString() + ' ' + entry["url"].toString());
    }
}

bool TBrowserPage::navigate(const QString& url, int timeoutMs)
{
    // Read before the command, because the load event may arrive while call() still waits for its
    // answer. With 2 loads so far, the wait ends at 3.
    const int loads = m_loads;
    if (call("Page.navigate", {{"url", url}}).contains("error"))
        return false;
    return QTest::qWaitFor([&] { return m_loads > loads; }, timeoutMs);
}

QJsonValue TBrowserPage::evaluate(const QString& expression, int timeoutMs)
{
    const QJsonObject result =
        call("Runtime.evaluate",
             {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, timeoutMs);
    // A script that throws still gets a successful answer, with exceptionDetails in it; a failed
    // command has error. Both come back as one text holding the whole answer.
    if (result.contains("exceptionDetails") || result.contains("error"))
        return QJsonObject{
            {"exception", QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact))}};
    return result["result"].toObject()["value"];
}

bool TBrowserPage::waitFor(const QString& expression, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            // Only a boolean true ends the wait, not a truthy string or number. A failed
            // evaluation gives an object and is simply tried again, which covers elements that do
            // not exist yet.
            const QJsonValue v = evaluate(expression, 5000);
            return v.isBool() && v.toBool();
        },
        timeoutMs);
}

void TBrowserPage::insertText(const QString& text)
{
    call("Input.insertText", {{"text", text}});
}

void TBrowserPage::addStartScript(const QString& source)
{
    call("Page.addScriptToEvaluateOnNewDocument", {{"source", source}});
}

void TBrowserPage::setViewport(int width, int height, bool mobile)
{
    // Scale factor 1 keeps one image pixel per CSS pixel: a 390 by 844 viewport gives a screenshot
    // of that size.
    call("Emulation.setDeviceMetricsOverride",
         {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", mobile}});
}

QByteArray TBrowserPage::screenshot()
{
    // A failed command has no data, so the result is empty and PngSize() gives (0, 0) for it.
    return QByteArray::fromBase64(
        call("Page.captureScreenshot", {{"format", "png"}})["data"].toString().toLatin1());
}

QPair<int, int> PngSize(const QByteArray& png)
{
    // The 24 bytes are the signature (8), the chunk length (4), the chunk name (4), width (4) and
    // height (4). The length is tested first, so the reads at 16 and 20 stay inside the array.
    if (png.size() < 24 || !png.startsWith("\x89PNG\r\n\x1a\n") || png.mid(12, 4) != "IHDR")
        return {0, 0};
    // PNG numbers are big-endian: the bytes 00 00 05 00 mean 1280.
    return {int(qFromBigEndian<quint32>(png.constData() + 16)),
            int(qFromBigEndian<quint32>(png.constData() + 20))};
}
