// The plain settings files: formats, defaults, and the failures that end start-up.
#include "config/plainfiles.h"

#include "support/temphome.h"
#include "support/testfiles.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// No pmsini.ini is written before the read, so a missing file is no failure: the reader fills in
// each value. The default allow list is the loopback address in its IPv4 and its IPv6 form.
TEST(ConfigPlainFiles, PmsIniDefaultsWhenAbsent)
{
    TempHome home;
    const TPmsIni ini = ReadPmsIni(home.dataDir());
    EXPECT_FALSE(ini.checkLetters);
    EXPECT_EQ(ini.numLetters, 6);
    EXPECT_EQ(ini.settingsAllowList, (QStringList{"127.0.0.1", "::1"}));
}

TEST(ConfigPlainFiles, PmsIniReadingRules)
{
    // Each text is a whole pmsini.ini. A Checked=1 under [Other] has no effect, since a key counts
    // only within its own section.
    struct Case {
        QByteArray text;
        bool checked;
        int letters;
    } cases[] = {
        {"[Max_Letters]\r\nChecked=1\r\nLettersNum=4\r\n", true, 4},
        {"[Max_Letters]\r\nChecked=0\r\nLettersNum=4\r\n", false, 4},
        {"[Max_Letters]\nChecked=-1\nLettersNum=12\n", true, 12},       // any non-zero integer is true
        {"[max_letters]\r\nchecked=1\r\nlettersnum=3\r\n", true, 3},    // case of section and keys ignored
        {"[Max_Letters]\r\nChecked=yes\r\nLettersNum=x\r\n", false, 6}, // non-numbers give the defaults
        {"[Other]\r\nChecked=1\r\n", false, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TempHome home;
        WriteFileBytes(home.dataFile("pmsini.ini"), c.text);
        const TPmsIni ini = ReadPmsIni(home.dataDir());
        EXPECT_EQ(ini.checkLetters, c.checked);
        EXPECT_EQ(ini.numLetters, c.letters);
    }
}

TEST(ConfigPlainFiles, PmsIniWriteKeepsUnknownKeysAndRoundTripsTheAllowList)
{
    TempHome home;
    // The comment line, the key Old and the section [Own] are unknown to the reader. They show
    // whether the write edits lines in place or builds the file anew from the struct.
    WriteFileBytes(
        home.dataFile("pmsini.ini"),
        "; operator note\r\n[Max_Letters]\r\nChecked=0\r\nLettersNum=6\r\nOld=keep\r\n\r\n[Own]\r\nX=1\r\n");
    TPmsIni ini;
    ini.checkLetters = true;
    ini.numLetters = 9;
    ini.settingsAllowList = {"127.0.0.1", "10.0.0.5", "192.168.1.0/24"};
    WritePmsIni(home.dataDir(), ini);
    // Known keys change on their own lines, 0 to 1 and 6 to 9. [Remote_Settings] was not in the
    // file, so it goes at the very end, with no empty line before it. roomOnly was left unset,
    // which is why no [Verification] section appears.
    EXPECT_EQ(
        FileBytes(home.dataFile("pmsini.ini")),
        "; operator note\r\n[Max_Letters]\r\nChecked=1\r\nLettersNum=9\r\nOld=keep\r\n\r\n[Own]\r\nX=1\r\n"
        "[Remote_Settings]\r\nAllowFrom=127.0.0.1,10.0.0.5,192.168.1.0/24\r\n");
    const TPmsIni back = ReadPmsIni(home.dataDir());
    EXPECT_TRUE(back.checkLetters);
    EXPECT_EQ(back.numLetters, 9);
    EXPECT_EQ(back.settingsAllowList, ini.settingsAllowList);
}

// Off when the key is missing; a file that never had the key keeps its bytes until the switch is set.
TEST(ConfigPlainFiles, PmsIniRoomOnlySwitch)
{
    struct Case {
        QByteArray text;
        // Empty means that the key is absent, which a caller can tell apart from a switch set to
        // 0.
        std::optional<bool> read;
    } cases[] = {
        {"[Max_Letters]\r\nChecked=1\r\nLettersNum=4\r\n", std::nullopt},
        {"[Verification]\r\nRoomOnly=1\r\n", true},
        {"[verification]\r\nroomonly=0\r\n", false},
        {"[Verification]\r\nRoomOnly=-1\r\n", true}, // any non-zero integer is true
        {"[Verification]\r\nRoomOnly=yes\r\n", false},
        {"[Max_Letters]\r\nRoomOnly=1\r\n", std::nullopt}, // another section's key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TempHome home;
        WriteFileBytes(home.dataFile("pmsini.ini"), c.text);
        EXPECT_EQ(ReadPmsIni(home.dataDir()).roomOnly, c.read);
    }

    TempHome home;
    WritePmsIni(home.dataDir(), TPmsIni{});
    EXPECT_FALSE(FileBytes(home.dataFile("pmsini.ini")).contains("Verification"));
    TPmsIni ini;
    ini.roomOnly = true;
    WritePmsIni(home.dataDir(), ini);
    EXPECT_TRUE(FileBytes(home.dataFile("pmsini.ini")).endsWith("[Verification]\r\nRoomOnly=1\r\n"));
    // The key exists by now, so this write has to change it in place. A second RoomOnly line below
    // the first would fail the check, because the section line must be followed directly by
    // RoomOnly=0.
    ini.roomOnly = false;
    WritePmsIni(home.dataDir(), ini);
    EXPECT_TRUE(FileBytes(home.dataFile("pmsini.ini")).endsWith("[Verification]\r\nRoomOnly=0\r\n"));
    EXPECT_EQ(ReadPmsIni(home.dataDir()).roomOnly, false);
}

// The highest amount is off unless set, read like the hotspot's amount (rounded half away from zero),
// and kept by every write; a value that is no amount of 0 or more throws.
TEST(ConfigPlainFiles, PmsIniMaxAmount)
{
    struct Case {
        QByteArray text;
        // An empty value counts as no limit, like a missing key, while 0 is a limit of zero. 2.675
        // makes 267.5 cents and is rounded to 268; the spaces around it are ignored.
        std::optional<qint64> cents;
    } cases[] = {
        {"[Max_Letters]\r\nChecked=1\r\n", std::nullopt},
        {"[Verification]\r\nMaxAmount=\r\n", std::nullopt},
        {"[Verification]\r\nMaxAmount=500000\r\n", 50000000},
        {"[verification]\r\nmaxamount= 2.675 \r\n", 268},
        {"[Verification]\r\nMaxAmount=0\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TempHome home;
        WriteFileBytes(home.dataFile("pmsini.ini"), c.text);
        const std::optional<TAmount> read = ReadMaxAmount(home.dataDir());
        EXPECT_EQ(read ? std::optional(read->Cents()) : std::nullopt, c.cents);
        // Reading and writing the other settings must leave the amount's line alone. The search
        // text is there before and after in the 500000 case, and in the other cases neither before
        // nor after.
        WritePmsIni(home.dataDir(), ReadPmsIni(home.dataDir()));
        EXPECT_EQ(FileBytes(home.dataFile("pmsini.ini")).contains("MaxAmount=500000"),
                  c.text.contains("MaxAmount=500000"));
    }
    EXPECT_FALSE(ReadMaxAmount(TempHome().dataDir()));
    // A bad limit throws instead of counting as none, which would switch the limit off unnoticed.
    // "1,5" fails because the comma is not taken as a decimal sign.
    for (const QByteArray bad : {"-1", "lots", "1,5"}) {
        TempHome home;
        WriteFileBytes(home.dataFile("pmsini.ini"), "[Verification]\r\nMaxAmount=" + bad + "\r\n");
        EXPECT_THROW(ReadMaxAmount(home.dataDir()), std::runtime_error) << bad.constData();
    }
}

// The guest cache's limits: the defaults unless the operator set a positive number; a write keeps them.
TEST(ConfigPlainFiles, PmsIniCacheLimits)
{
    struct Case {
        QByteArray text;
        int keepDays, maxEntries;
    } cases[] = {
        {"", 30, 200000},
        {"[Cache]\r\nKeepDays=7\r\nMaxEntries=5000\r\n", 7, 5000},
        {"[cache]\r\nkeepdays=90\r\n", 90, 200000},
        {"[Cache]\r\nMaxEntries=1\r\n", 30, 1},
        {"[Cache]\r\nKeepDays=0\r\nMaxEntries=-4\r\n", 30, 200000}, // below 1: the defaults
        {"[Cache]\r\nKeepDays=week\r\nMaxEntries=\r\n", 30, 200000},
        {"[Journal]\r\nKeepDays=7\r\n", 30, 200000}, // another section's key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TempHome home;
        WriteFileBytes(home.dataFile("pmsini.ini"), c.text);
        const TPmsIni ini = ReadPmsIni(home.dataDir());
        EXPECT_EQ(ini.cacheKeepDays, c.keepDays);
        EXPECT_EQ(ini.cacheMaxEntries, c.maxEntries);
    }

    TempHome home;
    WriteFileBytes(home.dataFile("pmsini.ini"), "[Cache]\r\nKeepDays=7\r\n");
    // The struct passed in was not read from this file, so the 7 read back shows that the write
    // keeps the operator's line and does not put the struct's own limit there.
    WritePmsIni(home.dataDir(), TPmsIni{});
    EXPECT_EQ(ReadPmsIni(home.dataDir()).cacheKeepDays, 7);
}

TEST(ConfigPlainFiles, PaymentDat)
{
    TempHome home;
    EXPECT_TRUE(ReadPaymentDat(home.dataDir())); // absent: guests pay
    // Only a 0, with or without spaces around it, means that guests do not pay. Unclear text such
    // as "no" or an empty line falls on the side of paying.
    struct Case {
        QByteArray text;
        bool pays;
    } cases[] = {{"0\r\n", false}, {" 0 ", false}, {"1\r\n", true}, {"no", true}, {"\r\n", true}};
    for (const Case& c : cases) {
        WriteFileBytes(home.dataFile("payment.dat"), c.text);
        EXPECT_EQ(ReadPaymentDat(home.dataDir()), c.pays) << c.text.toStdString();
    }
    // A file of no bytes has no first line and throws, unlike "\r\n" above, whose first line is
    // empty and means paying.
    WriteFileBytes(home.dataFile("payment.dat"), "");
    EXPECT_THROW(ReadPaymentDat(home.dataDir()), std::runtime_error);
    WritePaymentDat(home.dataDir(), false);
    EXPECT_EQ(FileBytes(home.dataFile("payment.dat")), "0\r\n");
    WritePaymentDat(home.dataDir(), true);
    EXPECT_EQ(FileBytes(home.dataFile("payment.dat")), "1\r\n");
}

TEST(ConfigPlainFiles, MicrosPaymentMethodIsCreatedWithTheDefaults)
{
    TempHome home;
    // The read has a side effect: with no file there it writes one, so the values returned and the
    // bytes on disk must agree. The four lines are the method, the COM switch, the port index and
    // the baud index, in this order.
    const TMicrosPaymentMethodFile f = ReadOrCreateMicrosPaymentMethod(home.dataDir());
    EXPECT_EQ(f.method, "1");
    EXPECT_FALSE(f.useComPort);
    EXPECT_EQ(f.comPortIndex, -1);
    EXPECT_EQ(f.baudIndex, 7);
    EXPECT_EQ(FileBytes(home.dataFile("micros_payment_method.dat")), "1\r\n0\r\n-1\r\n7\r\n");
}

TEST(ConfigPlainFiles, MicrosPaymentMethodReadingAndFailures)
{
    struct Case {
        QByteArray text;
        bool ok;
        bool useCom;
        int port;
        int baud;
    } cases[] = {
        {"22\r\n-1\r\n0\r\n13\r\n", true, true, 0, 13},
        {"22\nTrue\n2\n7\n", true, true, 2, 7},
        {"22\r\n0\r\n-1\r\n7\r\n", true, false, -1, 7},
        {"22\r\n5\r\n1\r\n3\r\n", true, true, 1, 3},
        {"22\r\n0\r\n-1\r\n", false, false, 0, 0}, // three lines
        {"", false, false, 0, 0},
        {"22\r\n0\r\nCOM1\r\n7\r\n", false, false, 0, 0}, // line 3 not a number
        {"22\r\n0\r\n-1\r\nfast\r\n", false, false, 0, 0},
        {"22\r\nmaybe\r\n-1\r\n7\r\n", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TempHome home;
        WriteFileBytes(home.dataFile("micros_payment_method.dat"), c.text);
        if (!c.ok) {
            EXPECT_THROW(ReadOrCreateMicrosPaymentMethod(home.dataDir()), std::runtime_error);
            continue;
        }
        const TMicrosPaymentMethodFile f = ReadOrCreateMicrosPaymentMethod(home.dataDir());
        EXPECT_EQ(f.method, "22");
        EXPECT_EQ(f.useComPort, c.useCom);
        EXPECT_EQ(f.comPortIndex, c.port);
        EXPECT_EQ(f.baudIndex, c.baud);
    }
}

TEST(ConfigPlainFiles, MicrosPaymentMethodWrite)
{
    TempHome home;
    // True is written as -1, though the reader takes other non-zero numbers too. The space after
    // the 7 stays, so the method is not trimmed on the way out.
    WriteMicrosPaymentMethod(home.dataDir(), {"7 ", true, 2, 13});
    EXPECT_EQ(FileBytes(home.dataFile("micros_payment_method.dat")), "7 \r\n-1\r\n2\r\n13\r\n");
}

// The file has two lines, port and then dmmId. No file is a normal answer, an empty optional,
// while a file with only the port throws.
TEST(ConfigPlainFiles, UhllFile)
{
    TempHome home;
    EXPECT_FALSE(ReadUhllFile(home.dataDir()).has_value());
    WriteUhllFile(home.dataDir(), {"4600", "333"});
    EXPECT_EQ(FileBytes(home.dataFile("RoomgateUHLL.AConfig")), "4600\r\n333\r\n");
    const auto f = ReadUhllFile(home.dataDir());
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->port, "4600");
    EXPECT_EQ(f->dmmId, "333");
    WriteFileBytes(home.dataFile("RoomgateUHLL.AConfig"), "4600\r\n");
    EXPECT_THROW(ReadUhllFile(home.dataDir()), std::runtime_error);
}

TEST(ConfigPlainFiles, WriteErrorsThrow)
{
    TempHome home;
    // The functions do not create their data folder. ReadOrCreateMicrosPaymentMethod belongs in
    // the list because it writes when it finds no file, so it can fail the same way.
    const QString missing = home.dataFile("no-such-folder");
    EXPECT_THROW(WritePaymentDat(missing, true), std::runtime_error);
    EXPECT_THROW(WritePmsIni(missing, TPmsIni()), std::runtime_error);
    EXPECT_THROW(WriteUhllFile(missing, {"1", "2"}), std::runtime_error);
    EXPECT_THROW(ReadOrCreateMicrosPaymentMethod(missing), std::runtime_error);
}

} // namespace
