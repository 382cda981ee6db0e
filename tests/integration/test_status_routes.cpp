// "/health" and "/metrics" through the real endpoint of the gateway application: 200 while the PMS
// can be used and 503 while it cannot, the allow-list of "/sett", and the metrics read by the
// Prometheus text-format parser of the Python client.
#include "app/core/gatewayapp.h"
#include "app/core/savecommand.h"
#include "base/text8bit.h"
#include "journal/journalcheckpointer.h"
#include "journal/postingjournal.h"
#include "log/operatorlog.h"

#include "support/freeport.h"
#include "support/rawhttpclient.h"
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs the save command inside this process, without starting roomgated. It has to be called
// before the gateway is created on the same home. A failed ASSERT in here leaves just this helper,
// so the test itself goes on with the failure recorded.
void Save(const TempHome& home, const QStringList& args)
{
    QString out, err;
    QTextStream o(&out), e(&err);
    ASSERT_EQ(RunSaveCommand(home.path(), args, o, e), 0) << err.toStdString();
}

// The port is chosen in advance so that tests can address the gateway through options.port. The
// gateway listens on the loopback address and keeps its log off the test output.
TGatewayOptions OptionsFor(const TempHome& home)
{
    TGatewayOptions o;
    o.home = home.path();
    o.port = FreePort();
    o.listen = QHostAddress::LocalHost;
    o.logToStderr = false;
    return o;
}

// A gateway set to Generic XML against its own built-in test PMS.
TGatewayOptions GenericXmlAgainstItsTestServer(const TempHome& home)
{
    TGatewayOptions options = OptionsFor(home);
    // The gateway gets both ends of the link: it opens the test PMS on testServerPort, and the
    // saved settings send its requests to that same port on 127.0.0.1.
    options.testServer = true;
    options.testServerPort = FreePort();
    Save(home, {"Generic XML", "Edit_Addr=127.0.0.1",
                "Edit_KWXML_Port=" + QString::number(options.testServerPort)});
    return options;
}

// Uses a new client for each request and hands back status line, headers and body, or an empty
// optional if no answer arrives within 10 seconds.
std::optional<TRawResponse> Get(quint16 port, const QByteArray& target)
{
    TRawHttpClient client(port);
    client.get(target);
    return client.next(10000);
}

// Text that is not a JSON object gives an empty object, so the value checks of the callers fail on
// it instead of crashing.
QJsonObject Json(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

TEST(StatusRoutes, HealthIs200WhileAnHttpPmsAnswers)
{
    TempHome home;
    const TGatewayOptions options = GenericXmlAgainstItsTestServer(home);
    TGatewayApp app(options);
    ASSERT_TRUE(app.start());

    // The verify goes first so that the PMS has answered once: the checks below on the link state
    // and on lastPmsAnswer depend on it.
    ASSERT_TRUE(Get(options.port, "/verify?room=100&lastname=Smith&mac=AA-BB-CC-DD-EE-01")
                    ->body.contains("<Status>1</Status>"));
    const auto health = Get(options.port, "/health");
    ASSERT_TRUE(health);
    EXPECT_TRUE(health->statusLine.contains(" 200 ")) << health->statusLine.constData();
    const QJsonObject doc = Json(health->body);
    EXPECT_EQ(doc["version"].toString(), QStringLiteral(ROOMGATE_TEST_VERSION));
    EXPECT_EQ(doc["interface"].toObject()["code"].toInt(), 6);
    EXPECT_EQ(doc["interface"].toObject()["name"].toString(), "Generic XML");
    EXPECT_TRUE(doc["link"].toObject()["usable"].toBool());
    EXPECT_EQ(doc["link"].toObject()["state"].toString(), "up");
    // The trailing Z marks the time as UTC; the exact time is left open because it changes with
    // each run.
    EXPECT_TRUE(doc["link"].toObject()["since"].toString().endsWith('Z'));
    EXPECT_TRUE(doc["lastPmsAnswer"].toString().endsWith('Z'));
    EXPECT_FALSE(doc["requestPending"].toBool());
    // The default of -1 makes a missing field fail, since 0 is a valid uptime right after the
    // start.
    EXPECT_GE(doc["uptimeSeconds"].toInt(-1), 0);
}

TEST(StatusRoutes, HealthIs503WhileTheLinkIsDown)
{
    TempHome home;
    const TGatewayOptions options = OptionsFor(home);
    // The port has just been found free and nothing in this test listens on it, so the Protel link
    // cannot come up.
    Save(home, {"Protel", "Edit_Addr=127.0.0.1", "Edit_Port=" + QString::number(FreePort())});
    TGatewayApp app(options);
    ASSERT_TRUE(app.start());
    const auto health = Get(options.port, "/health");
    ASSERT_TRUE(health);
    EXPECT_TRUE(health->statusLine.endsWith(" 503 Service Unavailable")) << health->statusLine.constData();
    EXPECT_EQ(health->header("Content-Type"), "application/json");
    const QJsonObject link = Json(health->body)["link"].toObject();
    EXPECT_FALSE(link["usable"].toBool());
    // The exact state is left open, because at this moment the gateway may be in the middle of an
    // attempt or between two of them.
    EXPECT_NE(link["state"].toString(), "connected");
    // Protel refuses hotspot requests while its link is down; health still answers.
    EXPECT_EQ(Get(options.port, "/verify?room=1&lastname=X&mac=M")->body,
              "ERROR: Remote Server is not connected... Please try again.");
}

TEST(StatusRoutes, NoConfiguredTypeIsNotUsable)
{
    // Nothing is saved into this home, so the gateway starts without an interface type. It must
    // still start and answer, with 503.
    TempHome home;
    const TGatewayOptions options = OptionsFor(home);
    TGatewayApp app(options);
    ASSERT_TRUE(app.start());
    const auto health = Get(options.port, "/health");
    ASSERT_TRUE(health);
    EXPECT_TRUE(health->statusLine.contains(" 503 "));
    EXPECT_EQ(Json(health->body)["link"].toObject()["state"].toString(), "not configured");
}

TEST(StatusRoutes, BothSitBehindTheAllowListOfSett)
{
    struct Case {
        const char* allowFrom;
        bool allowed;
    } cases[] = {{nullptr, true}, {"127.0.0.1", true}, {"127.0.0.0/8", true}, {"10.1.2.3", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowFrom ? c.allowFrom : "default");
        TempHome home;
        if (c.allowFrom) {
            // The file object ends with this block, which flushes and closes it before the gateway
            // reads the settings.
            QFile ini(home.dataFile("pmsini.ini"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(QByteArray("[Remote_Settings]\r\nAllowFrom=") + c.allowFrom + "\r\n");
        }
        const TGatewayOptions options = OptionsFor(home);
        TGatewayApp app(options);
        ASSERT_TRUE(app.start());
        for (const char* path : {"/health", "/metrics", "/sett"}) {
            const auto r = Get(options.port, path);
            ASSERT_TRUE(r) << path;
            // The comparison works in both directions: 403 must appear for a refused address and
            // must not appear for an allowed one. Other codes pass, as "/health" answers 503
            // without an interface.
            EXPECT_EQ(r->statusLine.contains(" 403 "), !c.allowed)
                << path << " " << r->statusLine.constData();
        }
        // Paths are matched whole: "/healthz" is not taken for "/health", and it gets an empty 200
        // even in the case where the address is off the list.
        const auto unknown = Get(options.port, "/healthz");
        ASSERT_TRUE(unknown);
        EXPECT_TRUE(unknown->statusLine.contains(" 200 "));
        EXPECT_TRUE(unknown->body.isEmpty());
    }
}

// A monitoring server may read "/health" and "/metrics" without being let into "/sett": clients
// bound to other loopback addresses stand for the monitoring server and a stranger.
TEST(StatusRoutes, MonitoringHasItsOwnAllowListThatDefaultsToTheOneOfSett)
{
    const QByteArray own =
        "[Remote_Settings]\r\nAllowFrom=127.0.0.1\r\n[Monitoring]\r\nAllowFrom=127.0.0.2\r\n";
    const QByteArray ownWithKey =
        "[Remote_Settings]\r\nAllowFrom=127.0.0.1\r\nKey=k3y\r\n[Monitoring]\r\nAllowFrom=127.0.0.2\r\n";
    const QByteArray settOnly = "[Remote_Settings]\r\nAllowFrom=127.0.0.2\r\n";
    const QByteArray settWithKey = "[Remote_Settings]\r\nAllowFrom=127.0.0.2\r\nKey=k3y\r\n";
    // The two endings tell which list refused the request. A setup without a [Monitoring] section
    // must point to the general AllowFrom, because that is the entry an operator would have to
    // change.
    const QByteArray notListed = ": the address is not on the allow-list (AllowFrom in pmsini.ini)";
    const QByteArray notOnMonitoringList =
        ": the address is not on the allow-list (AllowFrom in [Monitoring] of pmsini.ini)";
    const struct Case {
        QByteArray ini;
        const char* from;
        const char* path;
        bool allowed;
        QByteArray logged; // the refusal's line, or empty
    } cases[] = {
        {own, "127.0.0.2", "/health", true, {}},
        {own, "127.0.0.2", "/metrics", true, {}},
        {own, "127.0.0.2", "/sett", false, "Remote settings refused for 127.0.0.2" + notListed},
        {own, "127.0.0.3", "/health", false, "Monitoring refused for 127.0.0.3" + notOnMonitoringList},
        {own, "127.0.0.3", "/metrics", false, "Monitoring refused for 127.0.0.3" + notOnMonitoringList},
        {own, "127.0.0.1", "/health", false, "Monitoring refused for 127.0.0.1" + notOnMonitoringList},
        {own, "127.0.0.1", "/sett", true, {}},
        // The monitoring list does not ask for the key of "/sett".
        {ownWithKey, "127.0.0.2", "/health", true, {}},
        {ownWithKey, "127.0.0.1", "/sett", false,
         "Remote settings refused for 127.0.0.1: the key parameter is missing or wrong (Key in pmsini.ini)"},
        // Unset: the rules of "/sett", its key included, with the monitoring wording.
        {settOnly, "127.0.0.2", "/health", true, {}},
        {settOnly, "127.0.0.2", "/sett", true, {}},
        {settOnly, "127.0.0.3", "/health", false, "Monitoring refused for 127.0.0.3" + notListed},
        {settOnly, "127.0.0.3", "/metrics", false, "Monitoring refused for 127.0.0.3" + notListed},
        {settWithKey, "127.0.0.2", "/health", false,
         "Monitoring refused for 127.0.0.2: the key parameter is missing or wrong (Key in pmsini.ini)"},
        {settWithKey, "127.0.0.2", "/health?key=k3y", true, {}},
        {{}, "127.0.0.2", "/health", false, "Monitoring refused for 127.0.0.2" + notListed},
        {{}, "127.0.0.1", "/metrics", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini.toStdString() + " " + c.from + " " + c.path);
        TempHome home;
        if (!c.ini.isEmpty()) {
            QFile ini(home.dataFile("pmsini.ini"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(c.ini);
        }
        const TGatewayOptions options = OptionsFor(home);
        TGatewayApp app(options);
        ASSERT_TRUE(app.start());
        TRawHttpClient client(options.port, 5000, QHostAddress(QString::fromLatin1(c.from)));
        ASSERT_TRUE(client.isConnected());
        // Makes sure the binding took effect; from another source address the case would test a
        // different rule than the one it names.
        ASSERT_EQ(client.socket().localAddress(), QHostAddress(QString::fromLatin1(c.from)));
        client.get(c.path);
        const auto r = client.next(10000);
        ASSERT_TRUE(r);
        if (c.allowed) // no interface is configured: health answers 503, the others 200
            EXPECT_TRUE(r->statusLine.contains(" 200 ") || r->statusLine.contains(" 503 "))
                << r->statusLine.constData();
        else
            EXPECT_TRUE(r->statusLine.contains(" 403 ")) << r->statusLine.constData();
        // First any refusal line at all is looked for, so that an allowed request which still logs
        // one fails too. The exact wording is checked after that.
        bool refusalLogged = false;
        for (const QByteArray& line : app.log().lines())
            refusalLogged = refusalLogged || line.contains(" refused for ");
        EXPECT_EQ(refusalLogged, !c.logged.isEmpty());
        if (!c.logged.isEmpty()) {
            bool found = false;
            // The bracket and two spaces close the prefix of a log line, so the text after the
            // prefix has to match in full, not just its end.
            for (const QByteArray& line : app.log().lines())
                found = found || line.endsWith("]  " + c.logged);
            EXPECT_TRUE(found) << app.log().lines().join('\n').constData();
        }
    }
}

// The Python client's parser is the reference reader of the format.
QByteArray ParsedByPrometheusClient(const QByteArray& text, QByteArray& error)
{
    // Prints one line per sample: type, family, sample name, sorted labels and value. A sample
    // without labels leaves two spaces before its value, and values print as Python floats, so a
    // gauge of 1 reads "gauge roomgate_pms_link_up roomgate_pms_link_up  1.0". The expected texts
    // of the test depend on this format.
    const char* script = R"(import sys
from prometheus_client.parser import text_string_to_metric_families
for family in text_string_to_metric_families(sys.stdin.read()):
    for s in family.samples:
        labels = ",".join(k + "=" + v for k, v in sorted(s.labels.items()))
        print(family.type, family.name, s.name, labels, s.value)
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {"-c", QString::fromLatin1(script)});
    if (!python.waitForStarted(5000)) {
        error = "cannot start /usr/bin/python3";
        return {};
    }
    python.write(text);
    // The script reads its input to the end, so without closing the channel it would wait for more
    // until the timeout.
    python.closeWriteChannel();
    python.waitForFinished(20000);
    // On a parse error Python ends with a non-zero code and writes its traceback here. The caller
    // then gets an empty result together with the reason.
    error = python.readAllStandardError();
    return python.exitCode() == 0 ? python.readAllStandardOutput() : QByteArray();
}

// Tries the import with the same interpreter that later runs the parser, so that a missing module
// skips the test instead of failing it.
bool HavePrometheusClient()
{
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {"-c", "import prometheus_client"});
    // waitForFinished() is also false when Python could not be started or hangs, so these cases
    // count as not available.
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0;
}

TEST(StatusRoutes, MetricsAreReadByThePrometheusTextParser)
{
    if (!HavePrometheusClient())
        GTEST_SKIP() << "python3-prometheus-client is not installed (scripts/install-deps.sh installs it)";
    TempHome home;
    const TGatewayOptions options = GenericXmlAgainstItsTestServer(home);
    TGatewayApp app(options);
    ASSERT_TRUE(app.start());
    // Shared by the first verify and the first payment: the payment succeeds because this mac was
    // verified before. The mac ending in 03 is never verified, which gives the not_verified count.
    const QByteArray mac = "&mac=AA-BB-CC-DD-EE-01";
    ASSERT_TRUE(Get(options.port, "/verify?room=100&lastname=Smith" + mac));
    ASSERT_TRUE(Get(options.port, "/verify?room=101&lastname=Smith&mac=AA-BB-CC-DD-EE-02"));
    ASSERT_TRUE(Get(options.port, "/addpayment?amount=2.50" + mac));
    ASSERT_TRUE(Get(options.port, "/addpayment?amount=2.50&mac=AA-BB-CC-DD-EE-03"));

    const auto metrics = Get(options.port, "/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_TRUE(metrics->statusLine.contains(" 200 "));
    EXPECT_TRUE(metrics->header("Content-Type").startsWith("text/plain; version=0.0.4"));
    QByteArray error;
    const QByteArray parsed = ParsedByPrometheusClient(metrics->body, error);
    ASSERT_FALSE(parsed.isEmpty()) << error.constData() << "\n" << metrics->body.constData();
    // The four requests above lead to one count for each of the four results and to a latency
    // count of 4. The bucket for 0.0005 is given without its value, since how many answers are
    // that fast depends on the machine.
    const char* expected[] = {
        "counter roomgate_verifies roomgate_verifies_total result=success 1.0",
        "counter roomgate_verifies roomgate_verifies_total result=not_found 1.0",
        "counter roomgate_payments roomgate_payments_total result=success 1.0",
        "counter roomgate_payments roomgate_payments_total result=not_verified 1.0",
        "histogram roomgate_pms_latency_seconds roomgate_pms_latency_seconds_count  4.0",
        "histogram roomgate_pms_latency_seconds roomgate_pms_latency_seconds_bucket le=+Inf 4.0",
        "gauge roomgate_pms_link_up roomgate_pms_link_up  1.0",
        "gauge roomgate_open_connections roomgate_open_connections  1.0",
        "gauge roomgate_request_pending roomgate_request_pending  0.0",
        // The buckets start at 0.5 ms, for a PMS on the same network.
        "histogram roomgate_pms_latency_seconds roomgate_pms_latency_seconds_bucket le=0.0005 ",
    };
    for (const char* line : expected)
        EXPECT_TRUE(parsed.contains(line)) << line << "\n" << parsed.constData();
    // The sum has no labels, hence the two spaces. Its amount varies from run to run, so it just
    // has to be above zero, which shows that real times were added up.
    const QRegularExpressionMatch sum =
        QRegularExpression("roomgate_pms_latency_seconds_sum  (\\S+)\n").match(QString::fromLatin1(parsed));
    ASSERT_TRUE(sum.hasMatch()) << parsed.constData();
    EXPECT_GT(sum.captured(1).toDouble(), 0.0) << parsed.constData();
}

// The alert rules, their tests and the dashboard in packaging/monitoring name only families that /metrics
// writes, so renaming one cannot silently leave an alert that never fires.
TEST(StatusRoutes, TheMonitoringFilesNameOnlyFamiliesOfMetrics)
{
    TempHome home;
    const TGatewayOptions options = GenericXmlAgainstItsTestServer(home);
    TGatewayApp app(options);
    ASSERT_TRUE(app.start());
    // No guest request is sent before this one, so the families must be written even while nothing
    // has been counted.
    const auto metrics = Get(options.port, "/metrics");
    ASSERT_TRUE(metrics);
    const QString text = QString::fromLatin1(metrics->body);
    const QDir folder(QDir::cleanPath(QStringLiteral(ROOMGATE_FIXTURES "/../../packaging/monitoring")));
    const QStringList files = {"roomgate-alerts.yml", "roomgate-alerts.test.yml", "roomgate-dashboard.json"};
    // Takes whole names that begin with "roomgate_" and end in a letter. File names such as
    // roomgate-alerts.yml have a hyphen there and are left out, and so is a bare "roomgate_"
    // prefix.
    const QRegularExpression name(QStringLiteral("\\broomgate_[a-z_]*[a-z]\\b"));
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        QFile f(folder.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        QSet<QString> named;
        for (const QRegularExpressionMatch& m : name.globalMatch(QString::fromUtf8(f.readAll())))
            named.insert(m.captured());
        // Without this check a file in which the pattern finds nothing would pass, as the loop
        // below would have nothing to look at.
        EXPECT_GE(named.size(), 2);
        // A name counts if it begins a sample line or follows "# TYPE ", and a space or a brace
        // comes right after it. The TYPE line is needed for a histogram:
        // roomgate_pms_latency_seconds itself is no sample, just its _bucket, _sum and _count are.
        // The closing character keeps a shortened name from matching a longer one.
        for (const QString& family : named)
            EXPECT_TRUE(text.contains(QRegularExpression("(^|\\n)(# TYPE )?" + family + "[ {]")))
                << family.toStdString() << " is not in /metrics";
    }
}

// Each outcome is a row: a payment's is written by the time the hotspot has its answer, a verify's in the
// batch written shortly after it. A request refused before the PMS has the row of the answer it got.
TEST(StatusRoutes, TheJournalHasARowForEachOutcome)
{
    TempHome home;
    const TGatewayOptions options = GenericXmlAgainstItsTestServer(home);
    TGatewayApp app(options);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.journal());
    // The order of the cases matters: the first payment needs the verify of AA-01 before it, while
    // AA-09 is never verified. The payment request names no room, so the 100 in its row is the one
    // known from that verify.
    struct Case {
        QByteArray target;
        const char* kind;
        const char* room;
        const char* status;
        const char* text; // nullptr: the answer's body
        const char* result;
    } cases[] = {
        {"/verify?room=100&lastname=Smith&mac=AA-01", "verify", "100", "1", "Found", "success"},
        {"/verify?room=101&lastname=Smith&mac=AA-02", "verify", "101", "3", "Not Found", "failure"},
        {"/addpayment?amount=2.50&mac=AA-01", "payment", "100", "1", "Success", "success"},
        {"/addpayment?amount=1.00&mac=AA-09", "payment", "", "3", "Guest not verified", "failure"},
        {"/addpayment?amount=x&mac=AA-01", "payment", "", "", nullptr, "error"}, // refused before the PMS
    };
    int expectedRows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.constData());
        const auto answer = Get(options.port, c.target);
        ASSERT_TRUE(answer);
        // Counted up before the wait, because the condition there compares with the number of rows
        // including the new one.
        ++expectedRows;
        // Only a payment that reached the PMS has its row before its answer; a verify's, and that of a
        // request refused before the PMS (nothing was charged), follow shortly after.
        if (QByteArray(c.kind) == "verify" || QByteArray(c.result) == "error") {
            // The wait is limited to these cases on purpose. Waiting for a successful payment as
            // well would hide a row that is written too late.
            EXPECT_TRUE(QTest::qWaitFor([&] { return app.journal()->Rows().size() == expectedRows; }, 5000));
        }
        const QList<TJournalRow> rows = app.journal()->Rows();
        // Checked before last() is used: with exactly one new row per request, the last row
        // belongs to the current case.
        ASSERT_EQ(rows.size(), expectedRows);
        const TJournalRow& r = rows.last();
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.room, c.room);
        EXPECT_EQ(r.status, c.status);
        // Without an expected text, the row must hold the very answer that the hotspot received.
        EXPECT_EQ(r.pmsText, c.text ? QString(c.text) : QString::fromLatin1(answer->body));
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.interfaceName, "Generic XML");
        EXPECT_TRUE(r.timeUtc.endsWith('Z'));
        EXPECT_GE(r.latencyMs, 0);
    }
    // The amount is recorded even if it was refused: "2.50" stays as it was sent, and the "x" of
    // the last request is found as "X".
    EXPECT_EQ(app.journal()->Rows().at(2).amount, "2.50");
    EXPECT_EQ(app.journal()->Rows().at(4).amount, "X");
}

TEST(Journal, OldRowsGoAndTextIsCut)
{
    TempHome home;
    TPostingJournal journal(home.dataFile("journal.sqlite"), nullptr);
    // The two records lie one day on either side of the 400-day limit used below: 401 days must go
    // and 399 must stay. The text of 500 characters is there for the length limit.
    TRequestRecord old;
    old.finished = QDateTime::currentDateTime().addDays(-401);
    old.resultText = QByteArray(500, 'x');
    TRequestRecord recent;
    recent.finished = QDateTime::currentDateTime().addDays(-399);
    journal.RequestCompleted(old);
    journal.RequestCompleted(recent);
    // Records are handed over without a result, so Flush() is what makes sure both are written
    // before the rows are read and counted.
    ASSERT_TRUE(journal.Flush());
    ASSERT_EQ(journal.Rows().size(), 2);
    EXPECT_EQ(journal.Rows().first().pmsText.size(), TPostingJournal::kTextLimit);
    EXPECT_EQ(journal.DeleteOlderThan(400), 1);
    EXPECT_EQ(journal.Rows().size(), 1);
    // The date given to Rows() is the first day included: asking from 398 days ago misses the row
    // of 399 days ago, and asking from 399 days ago finds it.
    EXPECT_EQ(journal.Rows(QDate::currentDate().addDays(-398)).size(), 0);
    EXPECT_EQ(journal.Rows(QDate::currentDate().addDays(-399)).size(), 1);
}

// What a row says is what the record said: texts in the code page they came in, a missing status as NULL
// and an empty text as '', the local time with the record's own offset.
TEST(Journal, EveryColumnKeepsWhatTheRecordSaid)
{
    TempHome home;
    const QString path = home.dataFile("journal.sqlite");
    TPostingJournal journal(path, nullptr);
    // Sets nearly every field to a value of its own, so that two columns exchanged with each other
    // would show up.
    TRequestRecord full;
    full.kind = TRequestRecord::Payment;
    // An offset of 19800 seconds is 5 hours 30 minutes, so 01:03:46.445 UTC must be kept as
    // 06:33:46.445+05:30. With a fixed offset the result does not depend on the time zone of the
    // machine.
    full.finished = QDateTime::fromString(QStringLiteral("2026-12-22T01:03:46.445Z"), Qt::ISODateWithMs)
                        .toOffsetFromUtc(19800);
    full.interfaceCode = 3;
    full.interfaceName = "Generic XML";
    full.mac = "AA-BB-CC-DD-EE-FF";
    full.room = "Zimmer 1\xe9";
    full.amount = "2.50";
    full.sequence = 7;
    full.status = "1";
    // Bytes above 127 have to go through the code page and not through UTF-8. The space after each
    // hex escape also ends it, since C++ would take a following hex digit as part of the escape.
    full.resultText = "Caf\xe9 \x80 ok";
    full.result = TRequestRecord::Timeout;
    full.latencyMs = 12;
    full.test = true;
    // Leaves out all but the time and the mac, so the row shows the defaults: kind verify, result
    // failure, not a test. The mac is empty but not null, while the status is never set, and the
    // SQL below has to find that difference.
    TRequestRecord bare;
    bare.finished = full.finished.toUTC();
    bare.mac = "";
    journal.RequestCompleted(full);
    journal.RequestCompleted(bare);
    ASSERT_TRUE(journal.Flush());
    const QList<TJournalRow> rows = journal.Rows();
    ASSERT_EQ(rows.size(), 2);
    const TJournalRow& r = rows.at(0);
    EXPECT_EQ(r.timeUtc, "2026-12-22T01:03:46.445Z");
    EXPECT_EQ(r.timeLocal, "2026-12-22T06:33:46.445+05:30");
    EXPECT_EQ(r.kind, "payment");
    EXPECT_EQ(r.interfaceCode, 3);
    EXPECT_EQ(r.interfaceName, "Generic XML");
    EXPECT_EQ(r.mac, "AA-BB-CC-DD-EE-FF");
    EXPECT_EQ(r.room, fromCodePage("Zimmer 1\xe9"));
    EXPECT_EQ(r.amount, "2.50");
    EXPECT_EQ(r.sequence, 7);
    EXPECT_EQ(r.status, "1");
    EXPECT_EQ(r.pmsText, fromCodePage("Caf\xe9 \x80 ok"));
    EXPECT_EQ(r.result, "timeout");
    EXPECT_EQ(r.latencyMs, 12);
    EXPECT_TRUE(r.test);
    // The same moment given in UTC: its local time is written with Z and not with an offset of
    // +00:00.
    EXPECT_EQ(rows.at(1).timeLocal, "2026-12-22T01:03:46.445Z");
    EXPECT_EQ(rows.at(1).kind, "verify");
    EXPECT_EQ(rows.at(1).result, "failure");
    EXPECT_FALSE(rows.at(1).test);

    // Reads the table directly, to look at NULL and column types in the file itself. The
    // connection has its own name so that it does not take the place of another one in the
    // process.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("columns-check"));
    db.setDatabaseName(path);
    ASSERT_TRUE(db.open());
    {
        // The query lives in its own block because it holds on to the connection and must be gone
        // before the connection is removed.
        QSqlQuery q(db);
        // SQLite gives 1 or 0 for IS NULL. Ordering by id brings the full record first and the
        // bare one second.
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT status IS NULL, mac IS NULL, mac, interface_name IS NULL, "
                                          "linked_id IS NULL, typeof(sequence) FROM journal ORDER BY id")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 0);
        EXPECT_EQ(q.value(4).toInt(), 1);
        EXPECT_EQ(q.value(5).toString(), "integer");
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 1) << "a missing status is NULL";
        EXPECT_EQ(q.value(1).toInt(), 0) << "an empty text is ''";
        EXPECT_EQ(q.value(2).toString(), "");
        EXPECT_EQ(q.value(3).toInt(), 1);
    }
    db.close();
    // The local handle is dropped before removeDatabase(), as Qt warns about a connection that is
    // still in use when it is removed.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("columns-check"));
}

// The WAL is moved into the database file by the journal's own thread, while the writer goes on: with
// SQLite's own checkpoints far off (10,000 pages), the database file grows only if that thread ran.
TEST(Journal, RowsReachTheDatabaseFileWithoutTheWriterMovingThem)
{
    TempHome home;
    const QString path = home.dataFile("journal.sqlite");
    TPostingJournal journal(path, nullptr);
    // The size after the journal was created but before the first row; growth is measured from
    // here.
    const qint64 empty = QFileInfo(path).size();
    TRequestRecord r;
    r.finished = QDateTime::currentDateTime();
    r.resultText = QByteArray(150, 'r');
    // Tied to the checkpointer's own constant, so the number of rows covers several checkpoints
    // even if that constant is changed.
    const int rows = 3 * TJournalCheckpointer::kRowsPerCheckpoint;
    for (int i = 0; i < rows; ++i) {
        // Payments and verifies are mixed, with a payment at 0, 10, 20 and so on; the last check
        // of this test relies on row 10 being one.
        r.kind = i % 10 == 0 ? TRequestRecord::Payment : TRequestRecord::Verify;
        r.sequence = i;
        journal.RequestCompleted(r);
    }
    // After this the rows are stored but may still lie in the WAL, so the size of the database
    // file says nothing yet.
    ASSERT_TRUE(journal.Flush());
    // The checkpoint thread moves them into the file in its own time: a loaded machine may take a while.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(path).size() > empty + rows * 150; }, 20000))
        << QFileInfo(path).size();
    // Moving the rows must neither lose, double nor reorder any: the number has to match, and the
    // last sequence is rows - 1 because counting began at 0.
    const QList<TJournalRow> read = journal.Rows();
    ASSERT_EQ(read.size(), rows);
    EXPECT_EQ(read.last().sequence, rows - 1);
    EXPECT_EQ(read.at(10).kind, "payment");
}

} // namespace
