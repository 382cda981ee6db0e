// The admin page's JSON API on real sockets, each route on its own: status, log, journal (JSON and CSV),
// settings as --show lists them and as --save stores them (the files compared byte for byte with what
// build/roomgated --save writes), the test verify through the engine, Disconnect, and texts from outside
// escaped on the way.
#include "app/core/offlinesettings.h"
#include "config/atomicfile.h"
#include "config/settingsmodel.h"
#include "engine/pmsengine.h"
#include "gateway/hotspothttpserver.h"
#include "journal/postingjournal.h"
#include "sim/protelsimulator.h"
#include "support/adminfixture.h"
#include "support/daemonprocess.h"
#include "support/rawhttpclient.h"
#include "testserver/testpmsfields.h"
#include "testserver/testpmsserver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

namespace {

// Calls the admin API with the session SetUp opens and holds its answers against a second source:
// the hotspot port's own documents, the journal object, the command line run as a separate
// process, or the files on disk. Guests' requests go through Hotspot, the operator's through Get,
// Post and TestVerify, and both reach the same running gateway, so what one causes shows in the
// other. SettingsFiles and ShownByTheCommandLine turn a folder and a printout into sorted maps
// that can be compared directly. The upgrade of an old journal is tested without a gateway.
class AdminApi : public AdminFixture {
protected:
    void SetUp() override
    {
        StartGateway();
        LogIn();
    }

    // Opens a new connection for each call and waits up to 20 seconds; the result is empty if no
    // answer comes.
    std::optional<TRawResponse> Hotspot(const QByteArray& target)
    {
        TRawHttpClient hotspot(app->server().serverPort());
        hotspot.get(target);
        return hotspot.next(20000);
    }
    // Hands back the body alone and does not check the status; tests that expect a refusal call
    // the client directly. Reading takes the cookie but no CSRF token.
    QJsonObject Get(const QByteArray& target) { return Json(client->get(target, cookie)); }
    // Sends the cookie and the CSRF token, as a POST is refused without either. An empty object
    // goes out as "{}".
    std::optional<TRawResponse> Post(const QByteArray& target, const QJsonObject& body)
    {
        return client->post(target, QJsonDocument(body).toJson(QJsonDocument::Compact), cookie, csrf);
    }
    QJsonObject TestVerify(const QJsonObject& body)
    {
        const auto answer = Post("/api/test-verify", body);
        EXPECT_EQ(Status(answer), 200);
        return Json(answer);
    }
    // The data folder's settings files and their bytes (the logs, the journal and the password left out).
    QMap<QString, QByteArray> SettingsFiles(const QString& dataDir) const
    {
        // Sorted by name, so the key lists of two folders can be compared as they are.
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(dataDir).entryList(QDir::Files)) {
            // The files skipped here depend on what a gateway did while running, not on its
            // settings; they would make two folders differ that hold the same settings.
            if (name.startsWith(QLatin1String("PMSLog")) || name == QLatin1String("PMSTransactionLog.txt") ||
                name.startsWith(QLatin1String("journal")) || name == QLatin1String("admin.password") ||
                name.endsWith(QLatin1String(".lock")))
                continue;
            files.insert(name, ReadWholeFile(QDir(dataDir).filePath(name)));
        }
        return files;
    }
};

// The rows of "--save" answers: (name, value) of every "  FIELD = VALUE" line of --show.
QMap<QString, QString> ShownByTheCommandLine(const QString& home, const QString& type)
{
    // A process of its own reads the folder, so what it prints comes from the stored files and not
    // from the gateway's memory.
    const TDaemonRun run = RunDaemonToEnd({"--home", home, "--show", type});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    QMap<QString, QString> fields;
    for (const QByteArray& line : run.out.split('\n')) {
        if (!line.startsWith("  ") || !line.contains(" = "))
            continue;
        // The first " = " divides name and value, so a value may contain another. In "  Edit_Port
        // = 5006" it is at 11: the name is the 9 characters from 2 on, and the value begins at 14.
        const qsizetype at = line.indexOf(" = ");
        fields.insert(QString::fromUtf8(line.mid(2, at - 2)), QString::fromUtf8(line.mid(at + 3)));
    }
    return fields;
}

TEST_F(AdminApi, StatusHasTheHealthDocumentTodaysCountsAndTheActiveType)
{
    // The test PMS knows the guest of room 100 and answers 1; for room 101 it answers 3. These
    // become the one "success" and the one "not_found" counted below.
    ASSERT_TRUE(Hotspot("/verify?room=100&lastname=Smith&mac=AA-BB-CC-DD-EE-01")
                    ->body.contains("<Status>1</Status>"));
    ASSERT_TRUE(Hotspot("/verify?room=101&lastname=Smith&mac=AA-BB-CC-DD-EE-02")
                    ->body.contains("<Status>3</Status>"));
    TestVerify({{"room", "100"}, {"lastname", "Smith"}}); // the operator's, not a guest's: not counted

    const QJsonObject status = Get("/api/status");
    const QJsonObject health = status["health"].toObject();
    // Fetched with no guest request in between, so the time of the last PMS answer must be equal
    // in both documents.
    const QJsonObject direct = QJsonDocument::fromJson(Hotspot("/health")->body).object();
    for (const char* key : {"version", "interface", "link", "lastPmsAnswer", "requestPending"})
        EXPECT_EQ(health[key], direct[key]) << key;
    EXPECT_EQ(status["healthStatus"].toInt(), 200);
    EXPECT_EQ(status["interface"].toObject()["code"].toInt(), 6);
    EXPECT_EQ(status["interface"].toObject()["name"].toString(), "Generic XML");
    EXPECT_EQ(status["interface"].toObject()["address"].toString(),
              "127.0.0.1:" + QString::number(options.testServerPort));
    EXPECT_TRUE(status["lastPmsAnswer"].toString().endsWith('Z'));
    const QJsonObject verifies = status["today"].toObject()["verify"].toObject();
    EXPECT_EQ(verifies["success"].toInt(), 1);
    EXPECT_EQ(verifies["not_found"].toInt(), 1);
    // Exactly the two results that occurred: a result with no requests has no entry.
    EXPECT_EQ(verifies.size(), 2);
    EXPECT_TRUE(status["today"].toObject()["payment"].toObject().isEmpty());
    const QJsonObject latency = status["latencyLastHour"].toObject();
    // Two and not three: the operator's test verify is left out of the latencies as well.
    EXPECT_EQ(latency["count"].toInt(), 2);
    // A missing median is read as -1 and would slip through here, but it fails the check that
    // follows.
    EXPECT_GE(latency["p99Ms"].toDouble(), latency["p50Ms"].toDouble(-1));
    EXPECT_GE(latency["p50Ms"].toDouble(-1), 0);
    // /metrics counts the guests' requests only.
    EXPECT_TRUE(Hotspot("/metrics")->body.contains("roomgate_verifies_total{result=\"success\"} 1\n"));
}

TEST_F(AdminApi, LogGivesTheLinesAfterTheOneAskedForAndSwitchesTheDetailLines)
{
    const QJsonObject before = Get("/api/log?after=0");
    const int last = before["last"].toInt();
    EXPECT_EQ(before["first"].toInt(), 1);
    // Lines are numbered from 1 and none has been dropped yet, so their number equals the last
    // line's.
    EXPECT_EQ(before["lines"].toArray().size(), last);
    EXPECT_TRUE(before["lines"].toArray().last().toObject()["n"].toInt() == last);
    EXPECT_FALSE(before["detail"].toBool());

    // The route switches over rather than setting a state: the first call turns the detail lines
    // on, the second turns them off.
    for (const char* expected : {"Detail log on", "Detail log off"}) {
        ASSERT_EQ(Status(Post("/api/log/detail", {})), 200);
        // An entry takes two lines, so asking from two before the last gives just the newest one:
        // with 10 as the last, after=8 returns 9 and 10. This relies on reading the log adding no
        // lines to it.
        const QJsonObject after =
            Get("/api/log?after=" + QByteArray::number(Get("/api/log")["last"].toInt() - 2));
        const QJsonArray lines = after["lines"].toArray();
        ASSERT_EQ(lines.size(), 2); // the entry and its empty line
        EXPECT_TRUE(lines[0].toObject()["text"].toString().endsWith(QLatin1String(expected)));
        EXPECT_EQ(after["detail"].toBool(), QByteArray(expected).endsWith("on"));
    }
    // Being up to date is no error: asking from the last line on gives an empty list.
    EXPECT_EQ(Get("/api/log?after=" + QByteArray::number(Get("/api/log")["last"].toInt()))["lines"]
                  .toArray()
                  .size(),
              0);
    // A number that can't be read is refused, not taken as 0, which would send the whole log
    // again.
    EXPECT_EQ(Status(client->get("/api/log?after=x", cookie)), 400);
}

TEST_F(AdminApi, JournalRowsAsJsonAndCsvWithTheTestVerifyMarked)
{
    ASSERT_TRUE(Hotspot("/verify?room=100&lastname=Smith&mac=AA-BB-CC-DD-EE-01"));
    ASSERT_TRUE(Hotspot("/verify?room=101&lastname=Smith&mac=AA-BB-CC-DD-EE-02"));
    EXPECT_TRUE(TestVerify({{"room", "100"}, {"lastname", "Smith"}, {"mac", "AA-BB-CC-DD-EE-03"}})["answer"]
                    .toString()
                    .contains("<Status>1</Status>"));

    // Verify rows are committed in batches, shortly after their answers.
    ASSERT_TRUE(app->journal()->Flush());
    // Rows come oldest first, so the test verify, sent last, is the third.
    const QJsonArray rows = Get("/api/journal")["rows"].toArray();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(rows[0].toObject()["test"].toBool());
    EXPECT_FALSE(rows[1].toObject()["test"].toBool());
    EXPECT_TRUE(rows[2].toObject()["test"].toBool());
    EXPECT_EQ(rows[2].toObject()["room"].toString(), "100");
    EXPECT_EQ(rows[2].toObject()["mac"].toString(), "AA-BB-CC-DD-EE-03");
    EXPECT_EQ(rows[2].toObject()["result"].toString(), "success");

    // Applied to the three rows above. The MAC is asked for in small letters though it was sent in
    // capitals, so case must not matter. A date alone is accepted, and so is one with a time.
    const struct {
        QByteArray query;
        int rows;
    } filters[] = {{"room=101", 1},
                   {"mac=aa-bb-cc-dd-ee-01", 1},
                   {"limit=2", 2},
                   {"since=2000-01-01", 3},
                   {"since=2999-01-01T00:00", 0}};
    for (const auto& f : filters)
        EXPECT_EQ(Get("/api/journal?" + f.query)["rows"].toArray().size(), f.rows) << f.query.constData();
    // An unreadable date or a limit of 0 answers 400 instead of being ignored, which would return
    // rows nobody asked for.
    EXPECT_EQ(Status(client->get("/api/journal?since=yesterday", cookie)), 400);
    EXPECT_EQ(Status(client->get("/api/journal?limit=0", cookie)), 400);

    const auto csv = client->get("/api/journal.csv?room=100", cookie);
    ASSERT_TRUE(csv);
    EXPECT_EQ(csv->header("Content-Type"), "text/csv; charset=utf-8");
    TJournalFilter filter;
    filter.room = QStringLiteral("100");
    // The download must be what the journal's own formatter makes of the same filter, here the
    // guest's row and the test verify for room 100.
    EXPECT_EQ(csv->body, TPostingJournal::Format(app->journal()->Rows(filter), true));
    EXPECT_TRUE(csv->body.startsWith("id,time_utc,time_local,kind,interface_code,"));

    // --journal marks the test verify and prints the guests' rows as before.
    const TDaemonRun journal = RunDaemonToEnd({"--home", home.path(), "--journal"});
    const QList<QByteArray> lines = journal.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << journal.out.constData();
    EXPECT_TRUE(lines[0].contains("  verify Generic XML  room 100  "));
    EXPECT_TRUE(lines[1].contains("  verify Generic XML  room 101  "));
    EXPECT_TRUE(lines[2].contains("  verify (test) Generic XML  room 100  "));
}

TEST(AdminJournal, AnOldJournalKeepsItsRowsAndGainsTheTestMark)
{
    TempHome home;
    const QString path = home.dataFile("journal.sqlite");
    {
        // The inner block ends the life of the database and query objects; Qt needs them gone
        // before the connection can be removed by name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old-journal"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // A table as it was before test verifies were marked: it has no column for the mark.
        ASSERT_TRUE(q.exec(
            "CREATE TABLE journal (id INTEGER PRIMARY KEY AUTOINCREMENT, time_utc TEXT NOT NULL, "
            "time_local TEXT NOT NULL, kind TEXT NOT NULL, interface_code INTEGER, interface_name TEXT, "
            "mac TEXT, room TEXT, amount TEXT, sequence INTEGER, status TEXT, pms_text TEXT, "
            "result TEXT, latency_ms INTEGER)"));
        ASSERT_TRUE(q.exec(
            "INSERT INTO journal (time_utc, time_local, kind, interface_code, interface_name, mac, room, "
            "amount, sequence, status, pms_text, result, latency_ms) VALUES ('2026-01-02T03:04:05.000Z', "
            "'2026-01-02T04:04:05.000+01:00', 'payment', 1, 'Protel', 'M', '7', '5.00', 3, '1', "
            "'Success', 'success', 12)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old-journal"));
    // Opening the file has to add the mark to the existing table and keep its row.
    TPostingJournal journal(path, nullptr);
    TRequestRecord test;
    test.finished = QDateTime::currentDateTime();
    test.room = "100";
    test.test = true;
    journal.RequestCompleted(test);
    // Writes the pending row, so that Rows() can be expected to find both.
    ASSERT_TRUE(journal.Flush());
    const QList<TJournalRow> rows = journal.Rows();
    ASSERT_EQ(rows.size(), 2);
    // The old row has no mark of its own and must read as a guest's, not as a test.
    EXPECT_FALSE(rows[0].test);
    EXPECT_EQ(rows[0].room, "7");
    EXPECT_TRUE(rows[1].test);
    // False asks for the text form instead of CSV. The old payment has to print without "(test)".
    const QByteArray text = TPostingJournal::Format(rows, false);
    EXPECT_TRUE(text.startsWith(
        "1  2026-01-02T04:04:05.000+01:00  payment Protel  room 7  mac M  amount 5.00  seq 3  "
        "status 1  success  Success  12 ms\n"))
        << text.constData();
}

TEST_F(AdminApi, SettingsAreTheFieldsShowListsWithTheWindowsCaptionsAndDefaults)
{
    QString out, err;
    QTextStream o(&out), e(&err);
    ASSERT_EQ(
        RunSaveCommand(home.path(), {"Fidelio", "Edit_FidelioUser=ops", "Edit_FidelioPass=s3cret"}, o, e), 0);
    // Saved after Fidelio so that Generic XML is the active type again; the answers below must
    // name it, code 6, whichever type is asked for.
    ASSERT_EQ(RunSaveCommand(home.path(), {"Generic XML"}, o, e), 0);
    // The empty name stands for a request without a type, which means the active one.
    for (const QString& type : {QString(), QStringLiteral("Fidelio"), QStringLiteral("Protel")}) {
        SCOPED_TRACE(type.toStdString());
        const QJsonObject settings =
            Get("/api/settings" + (type.isEmpty() ? QByteArray() : "?type=" + type.toLatin1()));
        EXPECT_EQ(settings["active"].toInt(), 6);
        // Compares the first word: "Generic XML" becomes "Generic", while the other names stay as
        // they are.
        EXPECT_EQ(settings["type"].toObject()["name"].toString().section(' ', 0, 0),
                  type.isEmpty() ? QStringLiteral("Generic") : type);
        const QMap<QString, QString> shown = ShownByTheCommandLine(home.path(), type);
        // The answer comes in two lists, the common fields and those of the type, while --show
        // prints both together; one map joins them again.
        QMap<QString, QString> answered;
        for (const char* part : {"common", "fields"}) {
            for (const QJsonValue& v : settings[part].toArray()) {
                const QJsonObject field = v.toObject();
                const QString name = field["name"].toString();
                answered.insert(name, field["value"].toString());
                const TControlDef* def = TSettingsModel::Control(name);
                ASSERT_NE(def, nullptr) << name.toStdString();
                // The window's labels may have line breaks or double blanks; the API sends them on
                // one line with single ones.
                EXPECT_EQ(field["caption"].toString(), def->label.simplified());
                EXPECT_EQ(field["password"].toBool(), def->kind == TControlKind::Password);
                if (def->kind == TControlKind::Edit) {
                    EXPECT_EQ(field["default"].toString(),
                              QString::fromLatin1(def->defaultValue.toByteArray()));
                }
            }
        }
        // Equal maps mean that no field is missing on either side. The stars for a password must
        // be the same in both as well.
        EXPECT_EQ(answered, shown);
    }
    const QJsonObject fidelio = Get("/api/settings?type=Fidelio");
    // Searches the raw body, so the password would be found under any key.
    EXPECT_FALSE(client->get("/api/settings?type=Fidelio", cookie)->body.contains("s3cret"));
    for (const QJsonValue& v : fidelio["fields"].toArray())
        if (v.toObject()["name"] == QStringLiteral("Edit_FidelioPass")) {
            EXPECT_EQ(v.toObject()["value"].toString(), "***");
        }
    EXPECT_EQ(Get("/api/settings")["types"].toArray().size(), TSettingsModel::InterfaceItems().size());
    EXPECT_EQ(Status(client->get("/api/settings?type=NoSuchType", cookie)), 400);
}

// What the page stores is what --save stores: the same files, byte for byte, applied at once.
TEST_F(AdminApi, SavedSettingsAreTheFilesSaveWrites)
{
    // A PMS to connect to: without a listener the saved settings could be stored, but the link
    // could not be seen coming up.
    TProtelSimulator protel;
    ASSERT_TRUE(protel.listen());
    const QString port = QString::number(protel.port());
    // Here the box is a JSON true and the numbers are texts, while the command line takes
    // "Check_Letters=1"; both forms must end in the same bytes.
    const auto saved = Post("/api/settings", {{"type", "Protel"},
                                              {"fields", QJsonObject{{"Edit_Addr", "127.0.0.1"},
                                                                     {"Edit_Port", port},
                                                                     {"Edit_Outlet", "3"},
                                                                     {"Check_Letters", true},
                                                                     {"Edit_NumLetters", "4"},
                                                                     {"Combo_TaxClassification", "1"}}}});
    ASSERT_EQ(Status(saved), 200) << saved->body.constData();
    EXPECT_TRUE(Json(saved)["applied"].toBool());
    EXPECT_FALSE(Json(saved)["stored"].toArray().isEmpty());
    EXPECT_TRUE(LogHas("Settings reloaded"));
    // The running gateway has changed to Protel, code 1, without a restart.
    EXPECT_EQ(app->state().InterfaceCode, 1);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return protel.openConnections() == 1; }, 5000)); // applied: the link is up

    // The second folder goes through the same two steps as the gateway's: first Generic XML with
    // the test server's port, then Protel. Leaving out the first would leave its settings missing
    // from the comparison.
    TempHome other;
    for (const QStringList& args :
         {QStringList{"--save", "Generic XML", "Edit_Addr=127.0.0.1",
                      "Edit_KWXML_Port=" + QString::number(options.testServerPort)},
          QStringList{"--save", "Protel", "Edit_Addr=127.0.0.1", "Edit_Port=" + port, "Edit_Outlet=3",
                      "Check_Letters=1", "Edit_NumLetters=4", "Combo_TaxClassification=1"}}) {
        const TDaemonRun run = RunDaemonToEnd(QStringList{"--home", other.path()} + args);
        ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    }
    const QMap<QString, QByteArray> expected = SettingsFiles(other.dataDir());
    const QMap<QString, QByteArray> actual = SettingsFiles(home.dataDir());
    // Without this, two empty folders would count as equal.
    EXPECT_FALSE(expected.isEmpty());
    // Goes file by file so that a failure names the one that differs; a file the page didn't write
    // reads as empty. The comparison of names after it finds files the page wrote in excess.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(actual.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(QStringList(actual.keys()).join(' ').toStdString(),
              QStringList(expected.keys()).join(' ').toStdString());

    // Disconnect drops the link the saved settings made.
    const int accepted = protel.connectionCount();
    ASSERT_EQ(Status(Post("/api/disconnect", {})), 200);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return protel.openConnections() == 0 || protel.connectionCount() > accepted; }, 5000));
    EXPECT_TRUE(LogHas("Admin page (127.0.0.1): disconnect from the PMS"));
}

TEST_F(AdminApi, APasswordShownAsStarsStaysAsItWas)
{
    QString out, err;
    QTextStream o(&out), e(&err);
    ASSERT_EQ(
        RunSaveCommand(home.path(), {"Fidelio", "Edit_FidelioUser=ops", "Edit_FidelioPass=s3cret"}, o, e), 0);
    // The stars come first, while the old password is still stored: they must leave "s3cret" in
    // place. The second round replaces it. The user name changes along with both, so the save is
    // not skipped as a whole.
    for (const QString& sent : {QStringLiteral("***"), QStringLiteral("n3w")}) {
        const auto saved =
            Post("/api/settings",
                 {{"type", "Fidelio"},
                  {"fields", QJsonObject{{"Edit_FidelioPass", sent}, {"Edit_FidelioUser", "ops2"}}}});
        ASSERT_EQ(Status(saved), 200) << saved->body.constData();
        // Loads the settings afresh from the folder, so the check is on what was stored and not on
        // what the gateway holds in memory.
        TOfflineSettings stored(home.path());
        ASSERT_TRUE(stored.Load(e));
        EXPECT_EQ(stored.model().text(QStringLiteral("Edit_FidelioPass")), sent == "***" ? "s3cret" : "n3w");
        EXPECT_EQ(stored.model().text(QStringLiteral("Edit_FidelioUser")), "ops2");
    }
}

// A value --save refuses is refused with --save's own message, and nothing is stored.
TEST_F(AdminApi, ARefusedValueAnswers400AndStoresNothing)
{
    // Taken once before the first case; each refusal must leave the files exactly like this.
    const QMap<QString, QByteArray> before = SettingsFiles(home.dataDir());
    // Each case is written twice, as the page's JSON and as --save arguments. In the second, a
    // good port comes with a bad number of letters: one bad field must keep the good one from
    // being stored too. The third sends Protel a field that belongs to Generic XML.
    const struct {
        QString type;
        QJsonObject fields;
        QStringList saveArgs;
    } cases[] = {
        {"Protel", {{"Edit_Port", "99999"}}, {"Protel", "Edit_Port=99999"}},
        {"Protel",
         {{"Edit_Port", "5006"}, {"Edit_NumLetters", "four"}},
         {"Protel", "Edit_Port=5006", "Edit_NumLetters=four"}},
        {"Protel", {{"Edit_KWXML_Port", "85"}}, {"Protel", "Edit_KWXML_Port=85"}},
        {"Protel", {{"Edit_Addr", "not an address!"}}, {"Protel", "Edit_Addr=not an address!"}},
        {"Nonsense", {}, {"Nonsense"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saveArgs.join(' ').toStdString());
        const auto answer = Post("/api/settings", {{"type", c.type}, {"fields", c.fields}});
        EXPECT_EQ(Status(answer), 400);
        // A folder of its own per case, so that no earlier save can influence the message.
        TempHome other;
        const TDaemonRun save = RunDaemonToEnd(QStringList{"--home", other.path(), "--save"} + c.saveArgs);
        EXPECT_EQ(save.exitCode, 2);
        // The program ends its message with a line break, which the JSON answer doesn't have.
        EXPECT_EQ(Json(answer)["error"].toString(), QString::fromUtf8(save.err.trimmed()));
        EXPECT_EQ(SettingsFiles(home.dataDir()), before);
    }
    // The message names the field in double quotes; these must survive the way into the JSON and
    // out again.
    EXPECT_TRUE(Json(Post("/api/settings",
                          {{"type", "Protel"}, {"fields", QJsonObject{{"Edit_Port", "99999"}}}}))["error"]
                    .toString()
                    .contains("\"Edit_Port\""));
    // A body that can't be parsed gets a 400 as well, not an empty set of fields.
    EXPECT_EQ(Status(client->post("/api/settings", "not json", cookie, csrf)), 400);
}

// Room numbers, names and PMS texts come from outside: no "<" or ">" leaves the API unescaped, and the
// page builds its DOM from text only.
TEST_F(AdminApi, MarkupFromOutsideLeavesTheApiEscaped)
{
    const QByteArray markup = "<img src=x onerror=alert(1)>";
    // Switched on before the requests, so the detail lines are part of the log that is searched.
    ASSERT_EQ(Status(Post("/api/log/detail", {})), 200);
    // The markup takes two ways in: in the guest's name from the PMS, and in the room number from
    // the hotspot.
    app->ensureTestPms().fields().setGuest1Name(QString::fromLatin1("<b>John</b> Smith"));
    // Percent-encoded so that the blanks and "=" reach the gateway as part of the room.
    ASSERT_TRUE(Hotspot("/verify?room=" + markup.toPercentEncoding() + "&lastname=Smith&mac=M1"));
    const auto verify = Post("/api/test-verify", {{"room", "100"}, {"lastname", "Smith"}});
    const auto journal = client->get("/api/journal", cookie);
    const auto log = client->get("/api/log", cookie);
    for (const auto& answer : {verify, journal, log}) {
        ASSERT_TRUE(answer);
        EXPECT_EQ(Status(answer), 200);
        EXPECT_FALSE(answer->body.contains('<') || answer->body.contains('>'))
            << answer->body.left(300).constData();
        EXPECT_EQ(answer->header("Content-Type"), "application/json");
        EXPECT_EQ(answer->header("X-Content-Type-Options"), "nosniff");
    }
    // After parsing, the room is the complete markup in capitals: escaping changes how it travels,
    // and nothing is cut out of it.
    EXPECT_EQ(Json(journal)["rows"].toArray()[0].toObject()["room"].toString(),
              QString::fromLatin1(markup).toUpper());
    EXPECT_TRUE(log->body.contains("\\u003cIMG SRC=X ONERROR=ALERT(1)\\u003e"));
    // The PMS's XML has to come back intact after parsing, tags included.
    EXPECT_TRUE(Json(verify)["answer"].toString().contains(QStringLiteral("<FirstName>")));

    // Read from the resources built into the program.
    QFile script(QStringLiteral(":/admin/admin.js"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QByteArray code = script.readAll();
    EXPECT_TRUE(code.contains("textContent"));
    // Each of these turns a string into markup or runs it as code, which would undo the escaping
    // once the page has parsed the JSON.
    for (const char* sink : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write", "eval("})
        EXPECT_FALSE(code.contains(sink)) << sink;
}

} // namespace
