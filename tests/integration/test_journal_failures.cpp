// The posting journal when its file is damaged or locked by another process: the gateway's answers do
// not wait for it, no row goes without a trace, and `roomgated --journal` does not pass damage off as
// the whole journal.
#include "app/core/gatewayapp.h"
#include "app/core/savecommand.h"
#include "journal/postingjournal.h"
#include "log/operatorlog.h"

#include "support/daemonprocess.h"
#include "support/freeport.h"
#include "support/rawhttpclient.h"
#include "support/temphome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

TGatewayOptions GenericXmlAgainstItsTestServer(const TempHome& home)
{
    TGatewayOptions o;
    o.home = home.path();
    o.port = FreePort();
    o.listen = QHostAddress::LocalHost;
    o.testServer = true;
    o.testServerPort = FreePort();
    QString out, err;
    QTextStream os(&out), es(&err);
    EXPECT_EQ(RunSaveCommand(home.path(),
                             {"Generic XML", "Edit_Addr=127.0.0.1",
                              "Edit_KWXML_Port=" + QString::number(o.testServerPort)},
                             os, es),
              0)
        << err.toStdString();
    return o;
}

std::optional<TRawResponse> Get(quint16 port, const QByteArray& target)
{
    TRawHttpClient client(port);
    client.get(target);
    return client.next(10000);
}

QJsonObject JournalOfHealth(quint16 port)
{
    const auto health = Get(port, "/health");
    return health ? QJsonDocument::fromJson(health->body).object()["journal"].toObject() : QJsonObject();
}

// Another process's connection holding the journal's write lock (BEGIN EXCLUSIVE) until it is let go.
class WriteLockHolder {
public:
    explicit WriteLockHolder(const QString& path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(path);
        held = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    ~WriteLockHolder()
    {
        Release();
        QSqlDatabase::removeDatabase(kName);
    }
    void Release()
    {
        QSqlDatabase db = QSqlDatabase::database(kName, false);
        if (db.isOpen()) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        held = false;
    }

    bool held = false;

private:
    inline static const QString kName = QStringLiteral("journal-lock-holder");
};

// A journal of rows long enough to span many pages, closed (its WAL moved into the file).
void WriteRows(const QString& path, int count)
{
    TPostingJournal journal(path, nullptr);
    TRequestRecord r;
    r.finished = QDateTime::currentDateTime();
    r.resultText = QByteArray(150, 'r');
    for (int i = 0; i < count; ++i) {
        r.sequence = i;
        journal.RequestCompleted(r);
    }
    ASSERT_TRUE(journal.Flush());
}

// Bytes of a page in the middle of the rows overwritten, as a failing disk or a stray write leaves it.
void DamageThePageAt(const QString& path, qint64 offset)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_GT(f.size(), offset + 1024);
    ASSERT_TRUE(f.seek(offset));
    ASSERT_EQ(f.write(QByteArray(1024, '\x5a')), 1024);
}

} // namespace

// With another process holding the write lock, verifies, payments and /health are answered as always
// (the payment after its row's short wait), /health says the journal is failing, and once the lock goes
// every row is written.
TEST(JournalFailures, ALockedJournalHoldsNoAnswerBackAndItsRowsFollowOnceTheLockGoes)
{
    TempHome home;
    const TGatewayOptions options = GenericXmlAgainstItsTestServer(home);
    TGatewayApp app(options);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.journal());
    ASSERT_TRUE(Get(options.port, "/verify?room=100&lastname=Smith&mac=AA-01"));
    ASSERT_TRUE(app.journal()->Flush());
    ASSERT_EQ(app.journal()->Rows().size(), 1);

    WriteLockHolder lock(home.dataFile("journal.sqlite"));
    ASSERT_TRUE(lock.held);
    const QList<std::pair<QByteArray, QByteArray>> requests = {
        {"/verify?room=100&lastname=Smith&mac=AA-01", "<Status>1</Status>"},
        {"/addpayment?amount=2.50&mac=AA-01", "<Status>1</Status>"},
        {"/verify?room=101&lastname=Smith&mac=AA-02", "<Status>3</Status>"},
    };
    for (const auto& [target, status] : requests) {
        const auto answer = Get(options.port, target);
        ASSERT_TRUE(answer) << target.constData();
        EXPECT_TRUE(answer->body.contains(status)) << answer->body.constData();
    }
    // Each row waits in memory once a try to write it has failed.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return JournalOfHealth(options.port)["rowsNotWritten"].toInt() == 3; }, 10000));
    const QJsonObject failing = JournalOfHealth(options.port);
    EXPECT_EQ(failing["state"].toString(), "failing");
    EXPECT_FALSE(failing["ok"].toBool());
    EXPECT_EQ(failing["rowsQueued"].toInt(), 3);
    EXPECT_FALSE(failing["error"].toString().isEmpty());
    const auto health = Get(options.port, "/health");
    ASSERT_TRUE(health);
    EXPECT_TRUE(QJsonDocument::fromJson(health->body).object()["link"].toObject()["usable"].toBool());
    const auto metrics = Get(options.port, "/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_TRUE(metrics->body.contains("\nroomgate_journal_ok 0\n")) << metrics->body.constData();
    EXPECT_TRUE(metrics->body.contains("\nroomgate_journal_rows_queued 3\n"));
    EXPECT_TRUE(metrics->body.contains("\nroomgate_journal_rows_not_written_total 3\n"));
    EXPECT_TRUE(lock.held);

    lock.Release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return JournalOfHealth(options.port)["state"] == "writing"; }, 10000));
    const QList<TJournalRow> rows = app.journal()->Rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[1].kind, "verify");
    EXPECT_EQ(rows[2].kind, "payment");
    EXPECT_EQ(rows[2].amount, "2.50");
    EXPECT_EQ(rows[3].room, "101");
    EXPECT_EQ(JournalOfHealth(options.port)["rowsQueued"].toInt(), 0);
    int failures = 0, recoveries = 0;
    for (const QByteArray& line : app.log().lines()) {
        failures += line.contains("Journal: cannot write the rows");
        recoveries += line.contains("Journal: writing again, 3 waiting rows written");
    }
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(recoveries, 1);
}

// A damaged journal: `--journal` ends with an error that says so (not with the rows before the damage),
// and the gateway moves the file aside and starts a new one.
TEST(JournalFailures, ADamagedJournalIsReportedByTheCommandAndMovedAsideAtTheStart)
{
    TempHome home;
    const QString path = home.dataFile("journal.sqlite");
    WriteRows(path, 101);
    ASSERT_FALSE(QFile::exists(path + "-wal"));
    DamageThePageAt(path, QFileInfo(path).size() / 2 / 1024 * 1024);

    const TDaemonRun printed = RunDaemonToEnd({"--home", home.path(), "--journal"});
    EXPECT_NE(printed.exitCode, 0) << printed.out.count('\n') << " rows printed";
    EXPECT_TRUE(printed.err.contains("is damaged")) << printed.err.constData();
    EXPECT_TRUE(QFile::exists(path)); // a command that only reads leaves the file where it is

    TOperatorLog log;
    const QDateTime before = QDateTime::currentDateTime();
    TPostingJournal journal(path, &log);
    EXPECT_TRUE(journal.Rows().isEmpty());
    const QStringList aside = QDir(home.dataDir()).entryList({"journal.sqlite.damaged-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << aside.join(' ').toStdString();
    const QDateTime stamp =
        QDateTime::fromString(aside.first().mid(QStringLiteral("journal.sqlite.damaged-").size()),
                              QStringLiteral("yyyyMMdd-HHmmss"));
    EXPECT_GE(stamp, before.addSecs(-1));
    bool logged = false;
    for (const QByteArray& line : log.lines())
        logged = logged || (line.contains("is damaged") && line.contains(aside.first().toLocal8Bit()));
    EXPECT_TRUE(logged);

    TRequestRecord r;
    r.finished = QDateTime::currentDateTime();
    r.room = "7";
    journal.RequestCompleted(r);
    ASSERT_TRUE(journal.Flush());
    ASSERT_EQ(journal.Rows().size(), 1);
    EXPECT_EQ(journal.Rows().first().room, "7");
}
