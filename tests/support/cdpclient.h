#pragma once
// A headless Chromium driven through its DevTools protocol, for tests of the admin page in a real browser.
// One browser per test run: started with a fresh profile in a temporary folder, its DevTools port read from
// the DevToolsActivePort file there, spoken to over a QWebSocket on loopback. Every wait spins the event
// loop, so the gateway under test may run in the same process.
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QWebSocket>
#include <functional>
#include <memory>

// The browser program: $ROOMGATE_CHROMIUM, else chromium (or chromium-browser, google-chrome) on PATH;
// empty when there is none.
QString FindChromium();

class TCdpClient {
public:
    TCdpClient();
    ~TCdpClient();

    // Starts the browser and connects to it; false with error set when that fails.
    bool start(const QString& program, QString& error);

    // A command to the browser (sessionId empty) or to an attached page; the result, or an object with
    // "error" when it failed or did not answer within the time.
    QJsonObject call(const QString& method, const QJsonObject& params = {}, const QString& sessionId = {},
                     int timeoutMs = 15000);
    // Every event is handed here as it arrives.
    std::function<void(const QJsonObject& event)> onEvent;

private:
    void received(const QString& text);

    QTemporaryDir m_profile;
    QProcess m_browser;
    QWebSocket m_socket;
    int m_nextId = 0;
    QHash<int, QJsonObject> m_results;
};

// One tab of the browser, attached with its own session: JavaScript to evaluate, viewport sizes,
// screenshots, and everything the console said (errors, warnings, uncaught exceptions, CSP violations).
class TBrowserPage {
public:
    explicit TBrowserPage(TCdpClient& browser);

    bool isAttached() const { return !m_session.isEmpty(); }
    // Loads the address and waits for its load event.
    bool navigate(const QString& url, int timeoutMs = 15000);
    // The value of the expression (a promise is awaited); an "exception" key on failure.
    QJsonValue evaluate(const QString& expression, int timeoutMs = 15000);
    // Evaluates the expression until it is true (or the time is up).
    bool waitFor(const QString& expression, int timeoutMs = 15000);
    // Types text into the focused element, as a keyboard would.
    void insertText(const QString& text);
    // Runs before any script of every document the tab loads.
    void addStartScript(const QString& source);
    void setViewport(int width, int height, bool mobile);
    // A PNG of the viewport.
    QByteArray screenshot();
    // What the console reported as error or warning, uncaught exceptions, and blocked content.
    const QStringList& problems() const { return m_problems; }

private:
    void event(const QJsonObject& event);
    QJsonObject call(const QString& method, const QJsonObject& params = {}, int timeoutMs = 15000);

    TCdpClient& m_browser;
    QString m_session;
    QStringList m_problems;
    int m_loads = 0;
};

// The width and height of a PNG, from its header; (0, 0) for anything else.
QPair<int, int> PngSize(const QByteArray& png);
