/*
 * Checks a numbered transaction log that keeps its current number as the first line of a text
 * file. Each test works in a temp folder of its own: it writes raw bytes to the file or leaves it
 * missing, loads a log from it, changes the number through Advance or Store, and compares the
 * log's own view with the bytes on disk. Load has to come first, because it fills the number and
 * the lines that later saves write back. Advance and Store save at once, so the file can be read
 * back right after either call. Failures are expected as std::runtime_error.
 */
#include "engine/transactionlog.h"

#include "support/temphome.h"
#include "support/testfiles.h"

#include <QFile>

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened yields a visible marker, so a failed comparison tells a missing
    // file from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class TransactionLogTest : public ::testing::Test {
protected:
    TempHome home;
    // Must stay below home: members are initialised in declaration order and this one asks home
    // for the path.
    QString path = home.dataFile(TTransactionLog::kFileName);

    // A log loaded from a file that holds content.
    TTransactionLog loaded(const QByteArray& content)
    {
        // Replaces whatever the file held before, so a test can call this repeatedly and start
        // from known bytes each time.
        WriteFileBytes(path, content);
        TTransactionLog log(path);
        log.Load();
        return log;
    }
};

TEST_F(TransactionLogTest, FirstStartCreatesTheFileHoldingOne)
{
    TTransactionLog log(path);
    log.Load();
    EXPECT_EQ(log.Sequence(), 1);
    EXPECT_EQ(log.FirstLine(), QByteArray("1"));
    EXPECT_EQ(readAll(path), QByteArray("1\r\n"));
    // The first posting without wrap uses 2.
    EXPECT_EQ(log.Advance(TSequenceWrap::None), 2);
    EXPECT_EQ(readAll(path), QByteArray("2\r\n"));
}

// A rule names the first number that is not used: under From9999 the log goes 9997, 9998, 1.
// Numbers already past the limit, such as 12345, also go to 1 rather than counting on.
TEST_F(TransactionLogTest, WrapRules)
{
    constexpr qint32 kMax = std::numeric_limits<qint32>::max();
    const struct {
        TSequenceWrap rule;
        qint32 before, after;
    } cases[] = {
        {TSequenceWrap::None, 1, 2},
        {TSequenceWrap::None, 9998, 9999},
        {TSequenceWrap::None, 12345, 12346},
        {TSequenceWrap::None, kMax - 1, kMax},
        {TSequenceWrap::None, kMax, 1}, // never runs negative
        {TSequenceWrap::From9999, 1, 2},
        {TSequenceWrap::From9999, 9997, 9998},
        {TSequenceWrap::From9999, 9998, 1},
        {TSequenceWrap::From9999, 12345, 1},
        {TSequenceWrap::From10000, 9998, 9999},
        {TSequenceWrap::From10000, 9999, 1},
        {TSequenceWrap::From10000, 12345, 1},
        {TSequenceWrap::From255, 253, 254},
        {TSequenceWrap::From255, 254, 1},
        {TSequenceWrap::From255, 9998, 1},
        {TSequenceWrap::From255, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        TTransactionLog log = loaded(QByteArray::number(c.before) + "\r\n");
        EXPECT_EQ(log.Advance(c.rule), c.after);
        // The returned number, the log in memory and the file must agree after each step; a
        // difference would show up only after a restart.
        EXPECT_EQ(log.Sequence(), c.after);
        EXPECT_EQ(log.FirstLine(), QByteArray::number(c.after));
        EXPECT_EQ(readAll(path), QByteArray::number(c.after) + "\r\n");
    }
}

TEST_F(TransactionLogTest, NumberSurvivesARestart)
{
    {
        // The inner scope ends this log, so the next one can know 9998 only from the file.
        TTransactionLog log = loaded("9997\r\n");
        log.Advance(TSequenceWrap::From9999);
        EXPECT_EQ(log.Sequence(), 9998);
    }
    // A request carries the number before the advance: 9998, then 1 is in the file.
    TTransactionLog log(path);
    log.Load();
    EXPECT_EQ(log.Sequence(), 9998);
    log.Advance(TSequenceWrap::From9999);
    TTransactionLog reread(path);
    reread.Load();
    EXPECT_EQ(reread.Sequence(), 1);
}

TEST_F(TransactionLogTest, FurtherLinesAreWrittenBackUnchanged)
{
    TTransactionLog log = loaded("41\r\nsecond line\r\n\r\n  third\tline \r\n");
    // The empty line, the tab and the outer blanks must survive. The final CR LF ends the last
    // line and does not add an empty one.
    const QList<QByteArray> expectedTail{"second line", "", "  third\tline "};
    EXPECT_EQ(log.Lines().mid(1), expectedTail);
    log.Advance(TSequenceWrap::None);
    EXPECT_EQ(readAll(path), QByteArray("42\r\nsecond line\r\n\r\n  third\tline \r\n"));
    log.Store(7);
    EXPECT_EQ(readAll(path), QByteArray("7\r\nsecond line\r\n\r\n  third\tline \r\n"));
}

TEST_F(TransactionLogTest, ReadsLinesEndedByLineFeedsAloneAndWritesCrLf)
{
    // The last line has no line end at all, yet it is kept and gets a CR LF when saved.
    TTransactionLog log = loaded("5\nx");
    EXPECT_EQ(log.Sequence(), 5);
    log.Advance(TSequenceWrap::None);
    EXPECT_EQ(readAll(path), QByteArray("6\r\nx\r\n"));
}

TEST_F(TransactionLogTest, StoreSetsAndSaves)
{
    TTransactionLog log = loaded("100\r\n");
    log.Store(55);
    EXPECT_EQ(log.Sequence(), 55);
    EXPECT_EQ(log.FirstLine(), QByteArray("55"));
    EXPECT_EQ(readAll(path), QByteArray("55\r\n"));
}

TEST_F(TransactionLogTest, FirstLineMustBeAWholeNumber)
{
    // An existing but empty file is an error, unlike a missing one, which is created with 1.
    // 99999999999 is above the qint32 maximum of 2147483647, and in the last case the 7 does not
    // count because it stands on the second line.
    const QByteArray bad[] = {"", "\r\n", "abc\r\n", "12a\r\n", "1.5\r\n", "99999999999\r\n", "\r\n7\r\n"};
    for (const QByteArray& content : bad) {
        SCOPED_TRACE(content.toStdString());
        WriteFileBytes(path, content);
        TTransactionLog log(path);
        EXPECT_THROW(log.Load(), std::runtime_error);
    }
}

TEST_F(TransactionLogTest, MissingFolderFailsTheLoad)
{
    // Load has to create the missing file here, which fails because the log does not create
    // folders.
    TTransactionLog log(home.path() + QStringLiteral("/no-such-folder/") + TTransactionLog::kFileName);
    EXPECT_THROW(log.Load(), std::runtime_error);
}

TEST_F(TransactionLogTest, FailedSaveThrowsAndKeepsTheOldFile)
{
    TTransactionLog log = loaded("10\r\n");
    // The file's place is taken by a folder once the log is loaded: every save must fail.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_THROW(log.Advance(TSequenceWrap::None), std::runtime_error);
    EXPECT_THROW(log.Store(3), std::runtime_error);
    // Clears the name again so that loaded() can write a regular file there.
    ASSERT_TRUE(QDir().rmdir(path));

    TTransactionLog other = loaded("10\r\n");
    QFile::setPermissions(home.dataDir(), QFile::ReadOwner | QFile::ExeOwner);
    // Some accounts, such as root, can write despite the permissions. The probe finds that out,
    // and the check below runs only where the folder really refuses new files.
    const bool folderWritable = QFile(home.dataFile("probe")).open(QIODevice::WriteOnly);
    if (!folderWritable) {
        EXPECT_THROW(other.Advance(TSequenceWrap::None), std::runtime_error);
        EXPECT_EQ(readAll(path), QByteArray("10\r\n")); // atomic save: the old file is intact
    }
    // Restores write access, without which files in the folder could not be deleted. The checks
    // above use EXPECT, so a failure there still reaches this line.
    QFile::setPermissions(home.dataDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace
