// Whole-file writes: committed only when every byte reached the disk; otherwise the old file stays and
// no temporary file is left behind.
#include "config/atomicfile.h"
#include "config/plainfiles.h"

#include "support/scopedwritehook.h"
#include "support/temphome.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace {

// Hidden files are included so that a temporary file with a leading dot would show up too. Sorting
// by name lets the tests compare the whole list at once.
QStringList Files(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// A device that takes `accepted` bytes and then fails, as a disk does when it fills up.
TEST(AtomicFile, AFailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    const QByteArray old = "[Max_Letters]\r\nChecked=1\r\nLettersNum=4\r\n";
    // Zero makes the very first write fail. One and seven accept part of the 200 bytes first, so a
    // file that was already begun has to be cleaned up as well.
    for (const qint64 accepted : {qint64(0), qint64(1), qint64(7)}) {
        SCOPED_TRACE(accepted);
        TempHome home;
        const QString path = home.dataFile(QStringLiteral("pmsini.ini"));
        WriteFileBytes(path, old);
        qint64 taken = 0;
        // The hook is set after the old file is in place, so only the write under test meets it.
        // With seven bytes accepted, the first call offering 200 returns 7 and the next returns
        // -1, since nothing is left to take.
        ScopedWriteHook hook([&](const QString&, const char*, qint64 size) -> qint64 {
            const qint64 n = std::min(size, accepted - taken);
            taken += n;
            return n > 0 ? n : -1;
        });
        try {
            WriteFileAtomically(path, QByteArray(200, 'x'));
            ADD_FAILURE() << "the write was committed";
        } catch (const std::runtime_error& e) {
            // The message has to name the target file, as that is what the operator knows.
            EXPECT_TRUE(QByteArray(e.what()).contains("pmsini.ini")) << e.what();
        }
        EXPECT_EQ(FileBytes(path), old);
        EXPECT_EQ(Files(home.dataDir()), QStringList{QStringLiteral("pmsini.ini")});
    }
}

TEST(AtomicFile, WritesThatSucceedReplaceTheFile)
{
    TempHome home;
    const QString path = home.dataFile(QStringLiteral("payment.dat"));
    WriteFileBytes(path, "1");
    WriteFileAtomically(path, "0");
    EXPECT_EQ(FileBytes(path), "0");
    // Empty content is a valid write: the file remains with zero bytes and is not removed.
    WriteFileAtomically(path, QByteArray());
    EXPECT_EQ(FileBytes(path), "");
    EXPECT_EQ(Files(home.dataDir()), QStringList{QStringLiteral("payment.dat")});
}

// A real full disk: a small tmpfs filled to the last block. Needs the right to mount (root in CI).
TEST(AtomicFile, AFullDiskKeepsTheOldFile)
{
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    // Locals are destroyed in reverse order, so this unmounts before QTemporaryDir deletes the
    // folder it was mounted on. MNT_DETACH lets the unmount succeed even while something there is
    // still open.
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{mountPoint};

    const TPmsIni ini{true, 4, {QStringLiteral("127.0.0.1"), QStringLiteral("192.168.10.2")}, true};
    WritePmsIni(dir.path(), ini);
    const QString path = QDir(dir.path()).filePath(QStringLiteral("pmsini.ini"));
    const QByteArray old = FileBytes(path);
    ASSERT_FALSE(old.isEmpty());
    {
        // Unbuffered, so each write reaches the file system and its result shows at once when
        // space runs out. The loop ends at the first block not written in full, and the file
        // stays, which keeps the disk full for the write below.
        QFile filler(QDir(dir.path()).filePath(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
    }

    TPmsIni changed = ini;
    changed.numLetters = 5;
    EXPECT_THROW(WritePmsIni(dir.path(), changed), std::runtime_error);
    EXPECT_EQ(FileBytes(path), old);
    // Reading through the normal reader shows that the old file is also still usable: the count is
    // 4, not the 5 that failed to be written.
    EXPECT_EQ(ReadPmsIni(dir.path()).numLetters, 4);
    EXPECT_EQ(Files(dir.path()), (QStringList{QStringLiteral("filler"), QStringLiteral("pmsini.ini")}));
}

TEST(AtomicFile, LeftoverTemporaryFilesAreRemoved)
{
    TempHome home;
    // A leftover is a name, a known type, a dot and exactly six ASCII letters or digits. These
    // names each miss one part of that: the type is matched with its case, log is not among the
    // types, and the accented letter is no ASCII letter.
    const QStringList kept = {QStringLiteral("pmsini.ini"), QStringLiteral("Roomgate.AConfig"),
                              QStringLiteral("notes.txt.old"), QStringLiteral("payment.dat.bak"),
                              QStringLiteral("PMSLog.txt"),
                              // not six letters or digits after the dot, or no name before the type
                              QStringLiteral("pmsini.ini.Ab12C"), QStringLiteral("pmsini.ini.Ab12Cde"),
                              QStringLiteral("pmsini.ini.Ab-2Cd"), QStringLiteral(".ini.Ab12Cd"),
                              QStringLiteral("pmsini.Ini.Ab12Cd"), QStringLiteral("pmsini.ini_Ab12Cd"),
                              QStringLiteral("pmsini.log.Ab12Cd"), QStringLiteral("pmsini.ini.Ab12C\u00e9")};
    // A leading dot alone does not exclude a file: ".hidden.ini.Ab12Cd" has a name before its
    // type, while ".ini.Ab12Cd" above has none.
    const QStringList leftovers = {
        QStringLiteral("pmsini.ini.Ab12Cd"),       QStringLiteral("Roomgate.AConfig.x9Y8z7"),
        QStringLiteral("Roomgate.secrets.QwErTy"), QStringLiteral("payment.dat.000001"),
        QStringLiteral("Roomgate.key.ZZZZZZ"),     QStringLiteral("x.txt.a1b2c3"),
        QStringLiteral(".hidden.ini.Ab12Cd")};
    for (const QString& name : kept + leftovers)
        WriteFileBytes(home.dataFile(name), "x");
    QStringList removed = RemoveLeftoverTemporaryFiles(home.dataDir());
    // Both lists are sorted because the test relies on which names are reported, not on their
    // order.
    removed.sort();
    QStringList expected = leftovers;
    expected.sort();
    EXPECT_EQ(removed, expected);
    QStringList left = kept;
    left.sort();
    EXPECT_EQ(Files(home.dataDir()), left);
}
