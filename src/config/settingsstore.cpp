/*
 * Holds one table per id in memory and mirrors it to a CSV file in the data folder, with passwords
 * handed to m_vault on every write. The constructor sets up empty tables, LoadExisting replaces
 * those that have a file, and UpgradeMainTable belongs after it because it inspects the loaded
 * fields. A table that fails to load is replaced by an empty one and noted in m_damaged until a
 * later load or Store succeeds.
 */
#include "config/settingsstore.h"

#include "config/atomicfile.h"

#include <QDir>
#include <QFile>

// m_vault is built from m_dataDir, not from the moved-from argument, so m_dataDir must be declared
// before it.
TSettingsStore::TSettingsStore(QString dataDir) : m_dataDir(std::move(dataDir)), m_vault(m_dataDir)
{
    DefineTables();
}

QString TSettingsStore::FilePath(TTableId id) const
{
    return QDir(m_dataDir).filePath(TableFileName(id));
}

bool TSettingsStore::FileExists(TTableId id) const
{
    return QFile::exists(FilePath(id));
}

void TSettingsStore::DefineTables()
{
    m_tables.clear();
    m_damaged.clear();
    // Every id gets an entry here, which String() relies on: at() would throw for a missing one.
    for (TTableId id : AllTables())
        m_tables[id] = TSettingsTable(TableFields(id));
}

QList<TSettingsStore::TLoadFailure> TSettingsStore::LoadExisting()
{
    QList<TLoadFailure> failures;
    for (TTableId id : AllTables()) {
        if (!FileExists(id))
            continue;
        // Each table has its own try block, so one bad file doesn't keep the others from loading.
        try {
            m_tables[id] = TSettingsTable::FromStoredCsv(ReadWholeFile(FilePath(id)), TableFields(id),
                                                         StoredDefinitionRule(id));
            m_damaged.erase(id);
        } catch (const std::exception& e) {
            SetDamaged(id, e.what());
            failures.append({id, Damage(id)});
        }
    }
    return failures;
}

QByteArray TSettingsStore::Damage(TTableId id) const
{
    const auto it = m_damaged.find(id);
    return it == m_damaged.end() ? QByteArray() : it->second;
}

// Changes memory only; the file stays as it is until the table is next written.
void TSettingsStore::SetDamaged(TTableId id, const QByteArray& reason)
{
    m_tables[id] = TSettingsTable(TableFields(id));
    m_damaged[id] = "Settings table " + QFile::encodeName(TableFileName(id)) +
                    " is damaged, its defaults are used: " + reason;
}

bool TSettingsStore::UpgradeMainTable()
{
    TSettingsTable& main = m_tables[TTableId::Main];
    if (main.HasField("IQ_WorkStationNum") && main.HasField("Micros_WorkStationNum"))
        return false;
    static const QList<QByteArray> kept = {
        "InterfaceID",        "Address",         "Protel_Port",
        "Protel_Outlet",      "Protel_User",     "Protel_TaxClassification",
        "Clarity_SSL",        "Clarity_User",    "Clarity_Password",
        "Clarity_wlapp",      "Clarity_SERVICE", "Clarity_MGWLPN",
        "Product_Categ_Group"};
    TValues values;
    // Collected before main is replaced below, since main refers to the table in m_tables itself.
    // A field the old file lacks gets a null value.
    for (const QByteArray& field : kept)
        values.append({field, main.HasField(field) ? main.Value(field) : QVariant()});
    values += TValues{{"IQ_Port", QByteArray("91")},
                      {"IQ_WorkStationNum", QByteArray("1")},
                      {"IQ_WorkStation", QByteArray("Kestrowin")},
                      {"Micros_Port", QByteArray("91")},
                      {"Micros_WorkStationNum", QByteArray("1")},
                      {"Micros_WorkStation", QByteArray("Kestrowin")}};
    main = TSettingsTable(TableFields(TTableId::Main));
    // Writes the new field list with no record yet; the second write adds the record and protects
    // a password carried over in clear.
    Write(TTableId::Main);
    main.AppendRecord(values);
    Write(TTableId::Main);
    return true;
}

QByteArray TSettingsStore::String(TTableId id, const QByteArray& field) const
{
    const QByteArray stored = m_tables.at(id).String(field);
    if (PasswordFields(id).contains(field))
        return m_vault.Reveal(PasswordSlot(id, field), stored);
    return stored;
}

void TSettingsStore::Store(TTableId id, const TValues& values)
{
    // Works on a copy, so a failure on the way leaves the table in memory unchanged.
    TSettingsTable table = m_tables[id];
    table.StoreRecord(values); // cuts each text to its field first
    // A given password is always a password, even when it looks like a reference: a caller must not
    // be able to point this field at a password kept for another field (or keep the old one).
    const QList<QByteArray> passwords = PasswordFields(id);
    // Only passwords among the given values are protected anew; one not given keeps its stored
    // reference.
    for (const auto& [field, value] : values)
        if (passwords.contains(field))
            table.StoreRecord({{field, m_vault.Protect(PasswordSlot(id, field), table.String(field))}});
    Write(id, table); // throws before the table in memory changes
    m_tables[id] = table;
    m_damaged.erase(id);
}

void TSettingsStore::ProtectClearPasswords(TTableId id, TSettingsTable& table)
{
    for (const QByteArray& field : PasswordFields(id)) {
        if (!table.HasField(field) || table.RecordCount() == 0)
            continue;
        const QByteArray slot = PasswordSlot(id, field);
        const QByteArray value = table.String(field);
        // A value equal to its own slot's reference is already protected; protecting it again
        // would save the reference text as the password.
        if (!value.isEmpty() && value != TPasswordVault::Reference(slot))
            table.StoreRecord({{field, m_vault.Protect(slot, value)}});
    }
}

void TSettingsStore::Write(TTableId id)
{
    Write(id, m_tables[id]);
}

// Takes the table by reference because clear passwords are replaced in it before it is turned into
// CSV, so none reaches the file.
void TSettingsStore::Write(TTableId id, TSettingsTable& table)
{
    ProtectClearPasswords(id, table);
    WriteFileAtomically(FilePath(id), table.ToCsv());
}
