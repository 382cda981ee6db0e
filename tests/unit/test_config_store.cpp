// The settings store: loading, storing, the main-table upgrade and protected passwords.
#include "config/passwordvault.h"
#include "config/settingsstore.h"

#include "support/temphome.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// A main table as an older version wrote it: no InnQuest and Micros fields, a clear password.
QByteArray OldMainTable()
{
    // Built with TSettingsTable itself, because a TSettingsStore would put a reference in place of
    // the password. The fields stand in the main table's own order, without the later ones; a file
    // with them in another order is refused as damaged.
    TSettingsTable old(
        QList<TFieldDef>{TFieldDef::Integer("InterfaceID"), TFieldDef::String("Address", 50),
                         TFieldDef::String("Protel_Port", 20), TFieldDef::Integer("Protel_Outlet"),
                         TFieldDef::Integer("Protel_User"), TFieldDef::Integer("Protel_TaxClassification"),
                         TFieldDef::Boolean("Clarity_SSL"), TFieldDef::String("Clarity_User", 50),
                         TFieldDef::String("Clarity_Password", 50), TFieldDef::String("Clarity_wlapp", 50),
                         TFieldDef::String("Clarity_SERVICE", 50), TFieldDef::String("Clarity_MGWLPN", 50),
                         TFieldDef::Integer("Product_Categ_Group")});
    old.StoreRecord({{"InterfaceID", 2},
                     {"Address", QByteArray("10.1.1.1")},
                     {"Protel_Port", QByteArray("5007")},
                     {"Protel_Outlet", 3},
                     {"Protel_User", 4},
                     {"Protel_TaxClassification", 1},
                     {"Clarity_SSL", true},
                     {"Clarity_User", QByteArray("bob")},
                     {"Clarity_Password", QByteArray("old secret")},
                     {"Clarity_wlapp", QByteArray("LIVXML")},
                     {"Clarity_SERVICE", QByteArray("XML1")},
                     {"Clarity_MGWLPN", QByteArray("CENTRAL1")},
                     {"Product_Categ_Group", 9999}});
    return old.ToCsv();
}

TEST(ConfigStore, OldMainTableIsUpgradedWithItsValuesKept)
{
    TempHome home;
    TSettingsStore store(home.dataDir());
    WriteFileBytes(store.FilePath(TTableId::Main), OldMainTable());
    store.LoadExisting();
    // Loading keeps the field list that the file defines, so the newer fields are still missing
    // until UpgradeMainTable adds them.
    ASSERT_FALSE(store.Table(TTableId::Main).HasField("IQ_Port"));
    ASSERT_TRUE(store.UpgradeMainTable());

    // A second store knows only what is on disk, so these checks cover what the upgrade wrote and
    // not what the first store holds in memory. Its own upgrade has nothing left to add and
    // returns false.
    TSettingsStore reloaded(home.dataDir());
    reloaded.LoadExisting();
    EXPECT_FALSE(reloaded.UpgradeMainTable());
    const TSettingsTable& t = reloaded.Table(TTableId::Main);
    EXPECT_EQ(t.fields().size(), TableFields(TTableId::Main).size());
    EXPECT_EQ(t.Integer("InterfaceID"), 2);
    EXPECT_EQ(t.String("Address"), "10.1.1.1");
    EXPECT_EQ(t.String("Protel_Port"), "5007");
    EXPECT_EQ(t.Integer("Protel_Outlet"), 3);
    EXPECT_EQ(t.Integer("Protel_User"), 4);
    EXPECT_EQ(t.Integer("Protel_TaxClassification"), 1);
    EXPECT_TRUE(t.Boolean("Clarity_SSL"));
    EXPECT_EQ(t.String("Clarity_MGWLPN"), "CENTRAL1");
    EXPECT_EQ(t.Integer("Product_Categ_Group"), 9999);
    // Read through the store, which turns the reference back into the password; the same field
    // read from t would give the reference.
    EXPECT_EQ(reloaded.String(TTableId::Main, "Clarity_Password"), "old secret");
    // The fields that the upgrade adds get start values, instead of staying unset as they do after
    // a plain Store.
    for (const auto& [field, value] :
         QList<QPair<QByteArray, QByteArray>>{{"IQ_Port", "91"},
                                              {"IQ_WorkStationNum", "1"},
                                              {"IQ_WorkStation", "Kestrowin"},
                                              {"Micros_Port", "91"},
                                              {"Micros_WorkStationNum", "1"},
                                              {"Micros_WorkStation", "Kestrowin"}})
        EXPECT_EQ(t.String(field), value) << field.toStdString();
    // The rewritten file no longer carries the clear password.
    EXPECT_FALSE(FileBytes(store.FilePath(TTableId::Main)).contains("old secret"));
}

TEST(ConfigStore, StoreChangesOnlyTheGivenFieldsAndWritesTheFile)
{
    TempHome home;
    TSettingsStore store(home.dataDir());
    store.Store(
        TTableId::Main,
        {{"InterfaceID", 1}, {"Address", QByteArray("127.0.0.1")}, {"Protel_Port", QByteArray("5006")}});
    // The second call changes the one record instead of adding another. Protel_Port is not named
    // this time and must still read 5006 from the file.
    store.Store(TTableId::Main, {{"InterfaceID", 3}, {"Address", QByteArray("h")}});
    EXPECT_EQ(store.Table(TTableId::Main).RecordCount(), 1);
    TSettingsStore reloaded(home.dataDir());
    reloaded.LoadExisting();
    EXPECT_EQ(reloaded.Integer(TTableId::Main, "InterfaceID"), 3);
    EXPECT_EQ(reloaded.String(TTableId::Main, "Protel_Port"), "5006");
    // A field that was not stored stays unset, without a default written for it, and a table that
    // was not stored gets no file.
    EXPECT_FALSE(reloaded.Table(TTableId::Main).IsSet("IQ_Port"));
    EXPECT_FALSE(reloaded.FileExists(TTableId::Cmnet));
}

TEST(ConfigStore, MissingFilesLeaveTablesEmpty)
{
    TempHome home;
    TSettingsStore store(home.dataDir());
    store.LoadExisting();
    for (TTableId id : AllTables()) {
        // A missing file leaves the table without a record but with its full field list, so the
        // reads below give an empty text or 0 instead of throwing for an unknown field.
        EXPECT_EQ(store.Table(id).RecordCount(), 0);
        EXPECT_EQ(store.Table(id).fields().size(), TableFields(id).size());
    }
    EXPECT_EQ(store.String(TTableId::Fidelio, "Pass"), "");
    EXPECT_EQ(store.Integer(TTableId::Icg, "Auth"), 0);
}

// A table whose file did not read is known as damaged, with the line that says why, until a store of
// it gets through; a store that cannot write changes nothing, in memory either.
TEST(ConfigStore, ADamagedTableIsKnownUntilAStoreOfItGetsThrough)
{
    TempHome home;
    {
        TSettingsStore writer(home.dataDir());
        writer.Store(TTableId::Main, {{"InterfaceID", 9}});
        writer.Store(TTableId::Fidelio, {{"Currency", QByteArray("CHF")}});
    }
    // The file breaks off inside its first line. The failure is reported for this table alone, and
    // the table is left with no record, so no part of the old contents is used.
    WriteFileBytes(home.dataFile("RoomgateFidelio.AConfig"), "\"@@FILE VE");
    TSettingsStore store(home.dataDir());
    const QList<TSettingsStore::TLoadFailure> failures = store.LoadExisting();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.first().id, TTableId::Fidelio);
    EXPECT_TRUE(store.IsDamaged(TTableId::Fidelio));
    EXPECT_EQ(store.Damage(TTableId::Fidelio), failures.first().message);
    EXPECT_TRUE(failures.first().message.startsWith(
        "Settings table RoomgateFidelio.AConfig is damaged, its defaults are used: "));
    EXPECT_EQ(store.Table(TTableId::Fidelio).RecordCount(), 0);
    EXPECT_FALSE(store.IsDamaged(TTableId::Main));
    EXPECT_EQ(store.Damage(TTableId::Main), "");

    ASSERT_TRUE(QFile::remove(home.dataFile("RoomgateFidelio.AConfig")));
    // A folder with something in it now has the file's name, so the table can neither be written
    // there nor renamed over it. This makes the store fail without relying on access rights.
    ASSERT_TRUE(QDir().mkpath(home.dataFile("RoomgateFidelio.AConfig") + "/blocker"));
    EXPECT_THROW(store.Store(TTableId::Fidelio, {{"Currency", QByteArray("EUR")}}), std::runtime_error);
    // The failed store must not clear the damage or leave EUR in memory; otherwise the program
    // would show a setting that the disk does not hold.
    EXPECT_TRUE(store.IsDamaged(TTableId::Fidelio));
    EXPECT_EQ(store.Table(TTableId::Fidelio).RecordCount(), 0);
    ASSERT_TRUE(QDir(home.dataFile("RoomgateFidelio.AConfig")).removeRecursively());

    store.Store(TTableId::Fidelio, {{"Currency", QByteArray("EUR")}});
    EXPECT_FALSE(store.IsDamaged(TTableId::Fidelio));
    TSettingsStore reloaded(home.dataDir());
    EXPECT_TRUE(reloaded.LoadExisting().isEmpty());
    EXPECT_EQ(reloaded.String(TTableId::Fidelio, "Currency"), "EUR");

    // Main was read without a failure and holds InterfaceID 9. A caller can still mark it when its
    // contents are of no use; that puts the usual sentence before the reason and drops the record.
    // DefineTables then clears the mark.
    reloaded.SetDamaged(TTableId::Main, "it holds no record with an InterfaceID");
    EXPECT_EQ(reloaded.Damage(TTableId::Main), "Settings table Roomgate.AConfig is damaged, its defaults are "
                                               "used: it holds no record with an InterfaceID");
    EXPECT_EQ(reloaded.Table(TTableId::Main).RecordCount(), 0);
    reloaded.DefineTables();
    EXPECT_FALSE(reloaded.IsDamaged(TTableId::Main));
}

TEST(ConfigStore, WriteFailureThrows)
{
    TempHome home;
    // The missing folder is noticed by the first write, not by the constructor.
    TSettingsStore store(home.dataFile("missing-folder"));
    EXPECT_THROW(store.Store(TTableId::Winhms, {{"Port", QByteArray("1456")}}), std::runtime_error);
}

// Passwords of every table: stored protected, fitting the field, read back exactly.
TEST(ConfigStore, PasswordsAreStoredProtectedAndRoundTrip)
{
    // Eleven characters and 39 more make 50, the whole size of Clarity_Password. The quote, the
    // comma and the percent sign are ones that the CSV form has to double or enclose.
    const QByteArray fifty = QByteArray("P@ss%w\"o,rd") + QByteArray(39, 'x');
    ASSERT_EQ(fifty.size(), 50);
    const QByteArray long255(255, 'k');
    struct Case {
        TTableId table;
        QByteArray field;
        QByteArray password;
    } cases[] = {
        {TTableId::Main, "Clarity_Password", fifty},
        {TTableId::Main, "Clarity_Password", "short"},
        {TTableId::Fidelio, "Pass", long255},
        {TTableId::Icg, "Pass", "icg-%c-secret\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.toStdString() + " " + c.password.toStdString());
        TempHome home;
        TSettingsStore store(home.dataDir());
        store.Store(c.table, {{c.field, c.password}});
        const QByteArray onDisk = FileBytes(store.FilePath(c.table));
        EXPECT_FALSE(onDisk.contains(c.password));
        EXPECT_TRUE(onDisk.contains(TPasswordVault::kPrefix));
        EXPECT_FALSE(FileBytes(home.dataFile(TPasswordVault::kVaultFile)).contains(c.password));

        TSettingsStore reloaded(home.dataDir());
        reloaded.LoadExisting();
        // The table itself gives the stored reference, not the password. It must not be longer
        // than the field, since a longer text is cut and a cut reference would no longer lead to
        // the password.
        const QByteArray stored = reloaded.Table(c.table).String(c.field);
        for (const TFieldDef& f : TableFields(c.table))
            if (f.name == c.field) {
                EXPECT_LE(stored.size(), f.size); // the reference fits the field
            }
        EXPECT_EQ(reloaded.String(c.table, c.field), c.password);
        // On Unix, Qt reports the owner's rights a second time as those of the current user, so
        // both pairs are expected. Any right for the group or for others fails the comparison.
        EXPECT_EQ(QFile::permissions(home.dataFile(TPasswordVault::kKeyFile)),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                      QFileDevice::WriteUser);
    }
}

TEST(ConfigStore, ProtectedReferenceFitsClarityPasswordField)
{
    TempHome home;
    TSettingsStore store(home.dataDir());
    // A password as long as the field leaves no room for anything added to it, so the field can
    // hold it only as a reference to the vault.
    store.Store(TTableId::Main, {{"Clarity_Password", QByteArray(50, 'z')}});
    TSettingsStore reloaded(home.dataDir());
    reloaded.LoadExisting();
    EXPECT_LE(reloaded.Table(TTableId::Main).String("Clarity_Password").size(), 50);
    EXPECT_EQ(reloaded.String(TTableId::Main, "Clarity_Password"), QByteArray(50, 'z'));
}

TEST(ConfigStore, ClearPasswordOfAnOlderInstallationIsRead)
{
    TempHome home;
    TSettingsTable fidelio(TableFields(TTableId::Fidelio));
    // The table writes its own CSV, so the password lands in the file as plain text.
    fidelio.StoreRecord({{"User", QByteArray("u")}, {"Pass", QByteArray("in clear")}});
    TSettingsStore store(home.dataDir());
    WriteFileBytes(store.FilePath(TTableId::Fidelio), fidelio.ToCsv());
    store.LoadExisting();
    EXPECT_EQ(store.String(TTableId::Fidelio, "Pass"), "in clear");
    // The next write of that table protects it.
    store.Store(TTableId::Fidelio, {{"Currency", QByteArray("EUR")}});
    EXPECT_FALSE(FileBytes(store.FilePath(TTableId::Fidelio)).contains("in clear"));
    TSettingsStore reloaded(home.dataDir());
    reloaded.LoadExisting();
    EXPECT_EQ(reloaded.String(TTableId::Fidelio, "Pass"), "in clear");
}

TEST(ConfigStore, TamperedOrMissingProtectedPasswordThrows)
{
    TempHome home;
    TSettingsStore store(home.dataDir());
    store.Store(TTableId::Icg, {{"Pass", QByteArray("s3cret")}});
    // This store has loaded the reference before the files change, and has not yet asked for the
    // password.
    TSettingsStore other(home.dataDir());
    other.LoadExisting();

    QFile::remove(home.dataFile(TPasswordVault::kKeyFile));
    WriteFileBytes(home.dataFile(TPasswordVault::kKeyFile), QByteArray(32, 'w')); // another key
    // With another key the read throws; it does not give back garbage or an empty password.
    EXPECT_THROW(other.String(TTableId::Icg, "Pass"), std::runtime_error);

    QFile::remove(home.dataFile(TPasswordVault::kVaultFile));
    EXPECT_THROW(other.String(TTableId::Icg, "Pass"), std::runtime_error);
    // The failure belongs to the protected field alone; User in the same table was not set and
    // still reads as empty.
    EXPECT_EQ(other.String(TTableId::Icg, "User"), "");
}

TEST(ConfigStore, SlotIsBoundToItsField)
{
    // A sealed value moved to another slot does not decrypt.
    TempHome home;
    TPasswordVault vault(home.dataDir());
    const QByteArray ref = vault.Protect("Roomgate.Clarity_Password", "abc");
    ASSERT_EQ(vault.Reveal("Roomgate.Clarity_Password", ref), "abc");
    QByteArray file = FileBytes(home.dataFile(TPasswordVault::kVaultFile));
    // The sealed bytes stay the same and only the slot name before them changes. The reference
    // asked for below is well formed and its entry exists, so the failure comes from the sealed
    // value being tied to the name it was made for.
    file.replace("Roomgate.Clarity_Password=", "RoomgateICG.Pass=");
    QFile::remove(home.dataFile(TPasswordVault::kVaultFile));
    WriteFileBytes(home.dataFile(TPasswordVault::kVaultFile), file);
    EXPECT_THROW(vault.Reveal("RoomgateICG.Pass", TPasswordVault::Reference("RoomgateICG.Pass")),
                 std::runtime_error);
}

// A value that looks like a reference, given by a caller ("/sett", a typed password) or found in a
// file, never reveals a stored password: not another field's, and not this field's earlier one.
TEST(ConfigStore, ReferenceLookalikesAreReadAsThemselves)
{
    TempHome home;
    TSettingsStore store(home.dataDir());
    store.Store(TTableId::Icg, {{"Pass", QByteArray("icg-secret")}});
    store.Store(TTableId::Main, {{"Clarity_Password", QByteArray("clarity-secret")}});
    const QByteArray otherSlot = TPasswordVault::Reference(PasswordSlot(TTableId::Icg, "Pass"));
    const QByteArray ownSlot = TPasswordVault::Reference(PasswordSlot(TTableId::Main, "Clarity_Password"));
    // The first text is a real reference to the ICG password, the second to this very field. In
    // the second round the slot already holds the first text, so taking ownSlot as a finished
    // reference would read back otherSlot instead.
    for (const QByteArray& given : {otherSlot, ownSlot}) {
        SCOPED_TRACE(given.toStdString());
        store.Store(TTableId::Main, {{"Clarity_Password", given}});
        TSettingsStore reloaded(home.dataDir());
        reloaded.LoadExisting();
        EXPECT_EQ(reloaded.String(TTableId::Main, "Clarity_Password"), given);
        EXPECT_EQ(reloaded.String(TTableId::Icg, "Pass"), "icg-secret");
    }

    // The same in a file written by hand: read as a clear password, and protected as one.
    TSettingsTable main(TableFields(TTableId::Main));
    main.StoreRecord({{"Clarity_Password", otherSlot}});
    WriteFileBytes(store.FilePath(TTableId::Main), main.ToCsv());
    TSettingsStore edited(home.dataDir());
    edited.LoadExisting();
    EXPECT_EQ(edited.String(TTableId::Main, "Clarity_Password"), otherSlot);
    // The store protects the password although only InterfaceID was given. Afterwards the field
    // holds its own reference, and the vault gives back the lookalike text as the password, not
    // the ICG secret it names.
    edited.Store(TTableId::Main, {{"InterfaceID", 2}});
    TSettingsStore again(home.dataDir());
    again.LoadExisting();
    EXPECT_EQ(again.Table(TTableId::Main).String("Clarity_Password"), ownSlot);
    EXPECT_EQ(again.String(TTableId::Main, "Clarity_Password"), otherSlot);
}

} // namespace
