#pragma once
#include "config/passwordvault.h"
#include "config/settingsschema.h"
#include "config/settingstable.h"

#include <QString>
#include <map>

// The seven settings tables of data/ and their files. Reads reveal protected passwords; writes
// replace the whole file atomically and protect every password field they carry. Errors throw
// std::runtime_error and reach the caller.
class TSettingsStore {
public:
    using TValues = QList<QPair<QByteArray, QVariant>>;

    explicit TSettingsStore(QString dataDir);

    QString dataDir() const { return m_dataDir; }
    QString FilePath(TTableId id) const;
    bool FileExists(TTableId id) const;

    // (Re)creates every table empty with its current fields; none is damaged.
    void DefineTables();
    // A table file that could not be used: which table and why.
    struct TLoadFailure {
        TTableId id;
        QByteArray message;
    };
    // Loads each table whose file exists. A file that does not read field for field as the table's
    // (TSettingsTable::FromStoredCsv, an older main table allowed) is damaged: its table stays empty
    // and is marked damaged, so the caller uses the type's defaults, and the failure is returned for
    // the caller to log. A damaged file does not stop the others.
    QList<TLoadFailure> LoadExisting();
    // Marks a table damaged for a reason only the caller can judge (a main table that names no
    // interface); it is emptied like a table that did not read.
    void SetDamaged(TTableId id, const QByteArray& reason);
    // Whether the table's file was found damaged, and the line that says so ("Settings table NAME is
    // damaged, its defaults are used: why"). A table stays damaged until it is stored again.
    bool IsDamaged(TTableId id) const { return m_damaged.count(id) > 0; }
    QByteArray Damage(TTableId id) const;
    // An older main table without the workstation fields is rebuilt with the full field list, its
    // stored values kept and the InnQuest and Micros defaults added. True when it was upgraded.
    bool UpgradeMainTable();

    const TSettingsTable& Table(TTableId id) const { return m_tables.at(id); }
    QByteArray String(TTableId id, const QByteArray& field) const; // passwords revealed
    qint32 Integer(TTableId id, const QByteArray& field) const { return m_tables.at(id).Integer(field); }
    bool Boolean(TTableId id, const QByteArray& field) const { return m_tables.at(id).Boolean(field); }

    // Sets the given fields of the table's record (or a new one) and writes the file. When the write
    // fails, the table in memory stays as it was.
    void Store(TTableId id, const TValues& values);

private:
    void Write(TTableId id);
    void Write(TTableId id, TSettingsTable& table);
    void ProtectClearPasswords(TTableId id, TSettingsTable& table);

    QString m_dataDir;
    TPasswordVault m_vault;
    std::map<TTableId, TSettingsTable> m_tables;
    std::map<TTableId, QByteArray> m_damaged;
};
