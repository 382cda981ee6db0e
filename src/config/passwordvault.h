#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>

// Keeps the passwords of the settings tables out of the tables. A stored password field holds a short
// reference (a prefix and a slot name) that always fits the field; the password itself is encrypted
// with AES-256-GCM under a per-installation key and kept in a file beside the tables. The key file is
// created with owner-only permissions. Only the reference to a field's own slot is revealed; any other
// value (no prefix, or a reference to another slot) is a password stored in clear, by an earlier
// installation or typed that way, and is read as it is.
class TPasswordVault {
public:
    static constexpr const char* kPrefix = "{rg-protected}";
    static inline const QString kKeyFile = QStringLiteral("Roomgate.key");
    static inline const QString kVaultFile = QStringLiteral("Roomgate.secrets");

    explicit TPasswordVault(QString dataDir) : m_dataDir(std::move(dataDir)) {}

    // Encrypts the password into its slot and returns the value to store in the field. An empty
    // password is stored as it is (there is nothing to protect). Throws std::runtime_error when the
    // key or the vault file cannot be written.
    QByteArray Protect(const QByteArray& slot, const QByteArray& password) const;
    // The password for the value stored in the slot's field. Throws std::runtime_error when the slot's
    // reference is stored but the slot is missing or does not decrypt (wrong key, tampered file).
    QByteArray Reveal(const QByteArray& slot, const QByteArray& storedValue) const;
    // The value a field holds for a password kept in the slot.
    static QByteArray Reference(const QByteArray& slot) { return kPrefix + slot; }
    static bool IsProtected(const QByteArray& storedValue);

private:
    QByteArray Key(bool createWhenMissing) const;
    QMap<QByteArray, QByteArray> ReadVault() const;
    void WriteVault(const QMap<QByteArray, QByteArray>& entries) const;
    QString PathOf(const QString& name) const;

    QString m_dataDir;
};
