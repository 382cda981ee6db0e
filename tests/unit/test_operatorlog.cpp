// The operator log: entries, trimming, and the file mirroring what the log holds.
#include "base/clock.h"
#include "log/operatorlog.h"
#include "support/scopedstderr.h"
#include "support/temphome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>

namespace {

// What the file holds once the log's writer has caught up.
QByteArrayList fileLines(TOperatorLog& log)
{
    log.waitUntilWritten();
    QFile f(log.filePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray all = f.readAll();
    EXPECT_TRUE(all.isEmpty() || all.endsWith("\r\n")) << "every line ends with CR LF";
    all.chop(2);
    return all.isEmpty() ? QByteArrayList() : all.split('\n');
}

QByteArrayList withoutCr(QByteArrayList lines)
{
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return lines;
}

class OperatorLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        TClock::setForTests([] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); });
        log.setFile(path);
    }
    void TearDown() override { TClock::setForTests({}); }

    TempHome home;
    QString path = home.dataFile("PMSLog.txt");
    TOperatorLog log;
};

TEST_F(OperatorLog, EntryIsStampedAndFollowedByAnEmptyLine)
{
    log.AddToLog(QByteArray("STARTING API INTERFACE"));
    ASSERT_EQ(log.lines().size(), 2);
    const QByteArray entry = log.lines().at(0);
    EXPECT_TRUE(entry.startsWith("["));
    EXPECT_TRUE(entry.endsWith("05:06:07]  STARTING API INTERFACE")) << entry.constData();
    EXPECT_TRUE(log.lines().at(1).isEmpty());
    EXPECT_EQ(withoutCr(fileLines(log)), log.lines());
}

TEST_F(OperatorLog, DetailLinesReachTheFileWithTheNextEntry)
{
    log.AddLogLine(QByteArray("LOG : room - 101"));
    EXPECT_TRUE(fileLines(log).isEmpty());
    log.AddToLog(QByteArray("next"));
    const QByteArrayList lines = withoutCr(fileLines(log));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(0), "LOG : room - 101");
    EXPECT_EQ(lines, log.lines());
}

TEST_F(OperatorLog, TrimsFromAbove5000To4000AndKeepsTheFileInStep)
{
    const struct {
        int rawLinesBefore;
        int expectedAfterEntry;
    } cases[] = {
        {4998, 5000}, // exactly 5000: not cut
        {4999, 4000}, // 5001: cut to 4000, oldest lines first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rawLinesBefore);
        log.Clear();
        for (int i = 0; i < c.rawLinesBefore; ++i)
            log.AddLogLine(QByteArray::number(i));
        log.AddToLog(QByteArray("last"));
        ASSERT_EQ(log.lines().size(), c.expectedAfterEntry);
        EXPECT_TRUE(log.lines().at(log.lines().size() - 2).endsWith("last"));
        if (c.expectedAfterEntry == 4000) {
            EXPECT_EQ(log.lines().at(0), QByteArray::number(c.rawLinesBefore + 2 - 4000));
        }
        EXPECT_EQ(withoutCr(fileLines(log)), log.lines());
    }
}

TEST_F(OperatorLog, AppendsAfterATrimStayInStep)
{
    for (int i = 0; i < 5001; ++i)
        log.AddLogLine(QByteArray::number(i));
    log.AddToLog(QByteArray("trimmed"));
    log.AddToLog(QByteArray("after"));
    EXPECT_EQ(log.lines().size(), 4002);
    EXPECT_EQ(withoutCr(fileLines(log)), log.lines());
}

TEST_F(OperatorLog, ContinuesAnExistingFile)
{
    log.AddToLog(QByteArray("first run"));
    log.waitUntilWritten();
    TOperatorLog second;
    second.setFile(path);
    EXPECT_EQ(second.lines(), log.lines());
    second.AddToLog(QByteArray("second run"));
    EXPECT_EQ(second.lines().size(), 4);
    EXPECT_EQ(withoutCr(fileLines(second)), second.lines());
}

TEST_F(OperatorLog, ClearEmptiesTheFile)
{
    log.AddToLog(QByteArray("x"));
    log.Clear();
    log.waitUntilWritten();
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFile(path).size(), 0);
}

TEST_F(OperatorLog, UnwritableFileNeverRaises)
{
    TOperatorLog broken;
    broken.setFile(home.path() + "/no-such-folder/PMSLog.txt");
    broken.AddToLog(QByteArray("still logged in memory"));
    EXPECT_EQ(broken.lines().size(), 2);
}

TEST_F(OperatorLog, ModelReportsRowsForTheWindow)
{
    QSignalSpy inserted(&log, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&log, &QAbstractItemModel::rowsRemoved);
    log.AddToLog(QString::fromUtf8("Müller"));
    ASSERT_EQ(inserted.size(), 1); // the entry and its empty line together
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 0);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 1);
    EXPECT_EQ(log.rowCount(), 2);
    EXPECT_TRUE(log.data(log.index(0)).toString().endsWith(QString::fromUtf8("Müller")));
    for (int i = 0; i < 5000; ++i)
        log.AddLogLine(QByteArray("x"));
    log.AddToLog(QByteArray("trim"));
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(log.rowCount(), 4000);
}

// With the system clock the stamp is the local time of the zone in force, also for zones whose offset
// is not whole hours (the log keeps the offset instead of asking the zone database for every entry).
TEST_F(OperatorLog, SystemClockStampsTheLocalTimeOfTheZone)
{
    TClock::setForTests({});
    const QByteArray savedTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    for (const char* zone : {"UTC0", "IST-5:30", "NPT-5:45", "HST10"}) {
        SCOPED_TRACE(zone);
        qputenv("TZ", zone);
        ::tzset();
        TClock::zoneChanged();
        TOperatorLog zoned;
        const QDateTime before = QDateTime::currentDateTime();
        zoned.AddToLog(QByteArray("x"));
        const QDateTime after = QDateTime::currentDateTime();
        auto expected = [](const QDateTime& t) {
            return "[" + QLocale::system().toString(t.date(), QLocale::ShortFormat).toLatin1() + " " +
                   t.time().toString(QStringLiteral("HH:mm:ss")).toLatin1() + "]  x";
        };
        const QByteArray entry = zoned.lines().at(0);
        EXPECT_TRUE(entry == expected(before) || entry == expected(after)) << entry.constData();
    }
    if (hadTz)
        qputenv("TZ", savedTz);
    else
        qunsetenv("TZ");
    ::tzset();
    TClock::zoneChanged();
}

TEST_F(OperatorLog, EntriesGoOnReachingTheFileAfterItWasClearedAndTrimmed)
{
    log.AddToLog(QByteArray("one"));
    log.Clear();
    log.AddToLog(QByteArray("two"));
    EXPECT_EQ(withoutCr(fileLines(log)), log.lines());
    for (int i = 0; i < 5001; ++i)
        log.AddLogLine(QByteArray::number(i));
    log.AddToLog(QByteArray("trimmed"));
    log.AddToLog(QByteArray("three"));
    EXPECT_EQ(withoutCr(fileLines(log)), log.lines());
    EXPECT_TRUE(log.lines().at(log.lines().size() - 2).endsWith("three"));
}

// The file is written on a thread of its own; entries handed over while a trim rewrites the file must
// follow it in order, and nothing handed over may be lost when the log goes away.
TEST_F(OperatorLog, EntriesLoggedDuringTrimsAllReachTheFileInOrder)
{
    for (int i = 0; i < 12000; ++i) // several trims, each while entries keep coming
        log.AddToLog(QByteArray::number(i));
    EXPECT_EQ(withoutCr(fileLines(log)), log.lines());
    EXPECT_TRUE(log.lines().at(log.lines().size() - 2).endsWith("]  11999"));
}

TEST_F(OperatorLog, WhatWasOnItsWayIsWrittenWhenTheLogGoesAway)
{
    QByteArrayList expected;
    {
        TOperatorLog leaving;
        leaving.setFile(path);
        for (int i = 0; i < 5200; ++i)
            leaving.AddToLog(QByteArray::number(i));
        leaving.AddLogLine(QByteArray("detail after the last entry: not saved"));
        expected = leaving.lines();
        expected.removeLast();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray all = f.readAll();
    all.chop(2);
    EXPECT_EQ(withoutCr(all.split('\n')), expected);
}

// A folder that is missing at first (or a full disk) loses nothing: what could not be written goes out with
// the next entry, as the whole file when a trim could not replace it.
TEST_F(OperatorLog, LinesThatCouldNotBeWrittenFollowOnceTheFolderExists)
{
    const struct {
        const char* name;
        int linesWhileMissing;
    } cases[] = {{"appends", 3}, {"a trim", 5001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = home.path() + "/later-" + c.name;
        TOperatorLog late;
        late.setFile(folder + "/PMSLog.txt");
        for (int i = 0; i < c.linesWhileMissing; ++i)
            late.AddLogLine(QByteArray::number(i));
        late.AddToLog(QByteArray("while missing"));
        late.waitUntilWritten();
        ASSERT_FALSE(QFile::exists(late.filePath()));
        ASSERT_TRUE(QDir().mkpath(folder));
        late.AddToLog(QByteArray("folder made"));
        EXPECT_EQ(withoutCr(fileLines(late)), late.lines());
    }
}

qint64 sizeWithin(const QString& path, int ms, const std::function<void()>& meanwhile)
{
    QElapsedTimer clock;
    clock.start();
    while (QFileInfo(path).size() == 0 && clock.elapsed() < ms)
        meanwhile();
    return QFileInfo(path).size();
}

// Entries wait for the event loop to go idle before the writer is woken, so the answers of a round go
// out first; a loop kept busy still gets its lines written once 64 KiB are waiting.
TEST_F(OperatorLog, SavedLinesAreHandedOverWhenTheLoopIdlesOrEnoughAreWaiting)
{
    log.AddToLog(QByteArray("handed over when idle"));
    const auto runLoop = [] {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec(); // waits, as the gateway's loop does between rounds
    };
    EXPECT_GT(sizeWithin(path, 5000, runLoop), 0);

    TOperatorLog busy;
    const QString busyPath = home.dataFile("busy.txt");
    busy.setFile(busyPath);
    busy.AddToLog(QByteArray("one entry"));
    EXPECT_EQ(sizeWithin(busyPath, 200, [] { QThread::msleep(10); }), 0)
        << "handed over without an idle loop";
    const QByteArray line(200, 'x');
    while (QFileInfo(busyPath).size() == 0 && busy.lines().size() < 2 * 64 * 1024 / 200)
        busy.AddToLog(line);
    EXPECT_GT(sizeWithin(busyPath, 5000, [] { QThread::msleep(10); }), 0);
}

// The writer gathers what the loop hands over during its delay and writes it at once: one wake-up of its
// thread for many entries, not one per loop round. Asking for the file, or the log going away, does not
// wait for the delay.
TEST_F(OperatorLog, EntriesOfSeveralLoopRoundsAreGatheredUntilTheDelayHasPassed)
{
    TTimings longDelay;
    longDelay.logWriteDelayMs = 3600 * 1000;
    const ScopedTimings timings(longDelay);
    const QString gatheredPath = home.dataFile("gathered.txt");
    const auto loopRound = [] {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    };
    {
        TOperatorLog gathered;
        gathered.setFile(gatheredPath);
        for (int round = 0; round < 10; ++round) {
            gathered.AddToLog(QByteArray("round ") + QByteArray::number(round));
            loopRound();
        }
        EXPECT_EQ(QFileInfo(gatheredPath).size(), 0) << "written before the delay had passed";
        EXPECT_EQ(withoutCr(fileLines(gathered)), gathered.lines());

        gathered.AddToLog(QByteArray("the last"));
        loopRound();
    }
    QFile f(gatheredPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().endsWith("]  the last\r\n\r\n"));
}

// The lines echoed to stderr are the log's, complete and in order: with a file they are gathered with the
// file's lines and go out together (nothing before the writer's delay, all of it when asked for or when
// the log goes away right after); without a file each goes out at once.
TEST_F(OperatorLog, EchoToStderrIsCompleteAndInOrderWithTheFile)
{
    TTimings longDelay;
    longDelay.logWriteDelayMs = 3600 * 1000;
    const ScopedTimings timings(longDelay);
    const auto loopRound = [] {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    };
    const auto asEchoed = [](const QByteArrayList& lines) {
        QByteArray text;
        for (const QByteArray& line : lines)
            text += line + '\n';
        return text;
    };
    const struct {
        const char* name;
        bool withFile;
        bool askedForTheFile; // else the log goes away right after its last entry
    } cases[] = {
        {"file written when asked", true, true},
        {"file written as the log goes away", true, false},
        {"no file", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString logPath = home.dataFile(QStringLiteral("echo-%1.txt").arg(c.name));
        TScopedStderrCapture stderrCapture(home.dataFile(QStringLiteral("stderr-%1.txt").arg(c.name)));
        QByteArray echoedAsItWasLogged;
        QByteArrayList logged;
        {
            TOperatorLog echoing;
            if (c.withFile)
                echoing.setFile(logPath);
            echoing.setEchoToStderr(true);
            for (int round = 0; round < 5; ++round) {
                echoing.AddLogLine(QByteArray("detail ") + QByteArray::number(round));
                echoing.AddToLog(QByteArray("entry ") + QByteArray::number(round));
                loopRound();
            }
            echoing.AddToLog(QByteArray("the last, not handed over yet"));
            logged = echoing.lines();
            echoedAsItWasLogged = stderrCapture.text();
            if (c.askedForTheFile)
                echoing.waitUntilWritten();
        }
        EXPECT_EQ(echoedAsItWasLogged, c.withFile ? QByteArray() : asEchoed(logged))
            << echoedAsItWasLogged.constData();
        EXPECT_EQ(stderrCapture.text(), asEchoed(logged));
        if (c.withFile) {
            QFile file(logPath);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll().replace("\r\n", "\n"), stderrCapture.text());
        }
    }
}

} // namespace
