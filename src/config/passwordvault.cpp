/*
 * Seals passwords into a vault file and turns the references stored in settings fields back into
 * passwords. Protect gets or creates the key, reads the vault into a map, replaces one slot and
 * writes the whole map back; Reveal goes the other way and never creates a key. The slot name is
 * both the map key and part of what AES-GCM authenticates, so an entry opens only under the name
 * it was sealed with. Nothing is cached: key and vault are read from disk each time they are
 * needed.
 */
#include "config/passwordvault.h"

#include "config/atomicfile.h"
#include "config/cryptolibrary.h"

#include <QDir>
#include <QFile>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

[[noreturn]] void Fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(TCryptoLibrary::EVP_CIPHER_CTX_free)>;

TCipherCtx NewCtx()
{
    // The library's own free function is the deleter, so the context is released on every path,
    // including a throw.
    TCipherCtx ctx(Crypto().EVP_CIPHER_CTX_new(), Crypto().EVP_CIPHER_CTX_free);
    if (!ctx)
        Fail(QStringLiteral("Cannot create a cipher context"));
    return ctx;
}

auto U(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}
auto U(QByteArray& b)
{
    return reinterpret_cast<unsigned char*>(b.data());
}

// nonce | ciphertext | tag; the slot name is authenticated so a value cannot be moved to another slot.
QByteArray Encrypt(const QByteArray& key, const QByteArray& slot, const QByteArray& plain)
{
    // A fresh random nonce for every call: GCM loses its protection when a nonce is used twice
    // with the same key.
    QByteArray nonce(kNonceBytes, '\0');
    if (Crypto().RAND_bytes(U(nonce), kNonceBytes) != 1)
        Fail(QStringLiteral("No random bytes for a password nonce"));
    TCipherCtx ctx = NewCtx();
    // Room for the ciphertext, which in GCM is as long as the password, and the tag behind it. An
    // 8-byte password needs 24 bytes here and gives 12 + 8 + 16 = 36 bytes sealed.
    QByteArray cipher(plain.size() + kTagBytes, '\0');
    int len = 0;
    int total = 0;
    // The order is fixed: key and nonce, then the slot name with a null output, which marks it as
    // authenticated only, then the password. The chain stops at the first failure.
    bool ok =
        Crypto().EVP_EncryptInit_ex(ctx.get(), Crypto().EVP_aes_256_gcm(), nullptr, U(key), U(nonce)) == 1 &&
        Crypto().EVP_EncryptUpdate(ctx.get(), nullptr, &len, U(slot), int(slot.size())) == 1 &&
        Crypto().EVP_EncryptUpdate(ctx.get(), U(cipher), &len, U(plain), int(plain.size())) == 1;
    // len now holds the count of the last update, the password's, not the slot name's. After a
    // failure it means nothing, but the steps below are then skipped through ok.
    total = len;
    ok = ok && Crypto().EVP_EncryptFinal_ex(ctx.get(), U(cipher) + total, &len) == 1;
    total += len;
    ok = ok &&
         Crypto().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, U(cipher) + total) == 1;
    if (!ok)
        Fail(QStringLiteral("Password encryption failed"));
    cipher.resize(total + kTagBytes);
    return nonce + cipher;
}

std::optional<QByteArray> Decrypt(const QByteArray& key, const QByteArray& slot, const QByteArray& sealed)
{
    // Anything shorter than nonce plus tag cannot be split; without this check the ciphertext
    // length below would go negative.
    if (sealed.size() < kNonceBytes + kTagBytes)
        return std::nullopt;
    const QByteArray nonce = sealed.left(kNonceBytes);
    const QByteArray cipher = sealed.mid(kNonceBytes, sealed.size() - kNonceBytes - kTagBytes);
    QByteArray tag = sealed.right(kTagBytes);
    TCipherCtx ctx = NewCtx();
    // The spare byte keeps the buffer non-empty even for an empty ciphertext; the resize at the
    // end cuts it off.
    QByteArray plain(cipher.size() + 1, '\0');
    int len = 0;
    int total = 0;
    bool ok =
        Crypto().EVP_DecryptInit_ex(ctx.get(), Crypto().EVP_aes_256_gcm(), nullptr, U(key), U(nonce)) == 1 &&
        Crypto().EVP_DecryptUpdate(ctx.get(), nullptr, &len, U(slot), int(slot.size())) == 1 &&
        Crypto().EVP_DecryptUpdate(ctx.get(), U(plain), &len, U(cipher), int(cipher.size())) == 1;
    total = len;
    // The tag has to be set before the final call, because that call compares it. Until it
    // succeeds the bytes in plain are unverified and must not be returned.
    ok = ok && Crypto().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, U(tag)) == 1;
    ok = ok && Crypto().EVP_DecryptFinal_ex(ctx.get(), U(plain) + total, &len) == 1;
    if (!ok)
        return std::nullopt;
    plain.resize(total + len);
    return plain;
}

} // namespace

QString TPasswordVault::PathOf(const QString& name) const
{
    return QDir(m_dataDir).filePath(name);
}

bool TPasswordVault::IsProtected(const QByteArray& storedValue)
{
    // Looks at the prefix alone, so a reference to any slot counts; Reveal compares the full
    // reference.
    return storedValue.startsWith(kPrefix);
}

QByteArray TPasswordVault::Key(bool createWhenMissing) const
{
    const QString path = PathOf(kKeyFile);
    QFile file(path);
    if (file.exists()) {
        constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                     QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                     QFileDevice::WriteOther | QFileDevice::ExeOther;
        // Narrows a key file that group or others can access to owner read and write before using
        // it.
        if (file.permissions() & kOthers)
            file.setPermissions(kOwnerOnly);
        const QByteArray key = ReadWholeFile(path);
        if (key.size() != kKeyBytes)
            Fail(QStringLiteral("The password key file %1 is damaged").arg(path));
        return key;
    }
    // Reveal comes here with false: a newly made key could not decrypt entries sealed with the
    // lost one, so the loss is reported instead.
    if (!createWhenMissing)
        Fail(QStringLiteral("The password key file %1 is missing").arg(path));
    QByteArray key(kKeyBytes, '\0');
    if (Crypto().RAND_bytes(U(key), kKeyBytes) != 1)
        Fail(QStringLiteral("No random bytes for the password key"));
    // Created owner-only from the first byte on; NewOnly keeps a racing second creator from
    // overwriting a key that already protects a password.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) {
        // Another creator made the file after the exists() check, so its key is used. Passing
        // false ends the recursion with an error should the file vanish again.
        if (QFile::exists(path))
            return Key(false);
        Fail(QStringLiteral("Cannot create the password key file %1. %2").arg(path, file.errorString()));
    }
    // A partly written key is removed, since a later call would find it and reject it as damaged.
    if (file.write(key) != kKeyBytes || !file.flush()) {
        file.close();
        file.remove();
        Fail(QStringLiteral("Cannot write the password key file %1").arg(path));
    }
    file.close();
    return key;
}

QMap<QByteArray, QByteArray> TPasswordVault::ReadVault() const
{
    QMap<QByteArray, QByteArray> entries;
    const QString path = PathOf(kVaultFile);
    if (!QFile::exists(path))
        return entries;
    for (const QByteArray& line : SplitTextLines(ReadWholeFile(path))) {
        const qsizetype eq = line.indexOf('=');
        // Splits at the first '=', because base64 padding may add more at the end; a slot name
        // therefore must not contain '='. Lines without a name are skipped, and of two lines for
        // one slot the later wins.
        if (eq > 0)
            entries.insert(line.left(eq), QByteArray::fromBase64(line.mid(eq + 1)));
    }
    return entries;
}

void TPasswordVault::WriteVault(const QMap<QByteArray, QByteArray>& entries) const
{
    QByteArray text;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        text += it.key() + '=' + it.value().toBase64() + "\r\n";
    const QString path = PathOf(kVaultFile);
    WriteFileAtomically(path, text);
    QFile::setPermissions(path, kOwnerOnly);
}

QByteArray TPasswordVault::Protect(const QByteArray& slot, const QByteArray& password) const
{
    if (password.isEmpty())
        return password;
    // The key comes first, so a failure to create or read it throws before the vault is touched.
    const QByteArray key = Key(true);
    QMap<QByteArray, QByteArray> entries = ReadVault();
    entries.insert(slot, Encrypt(key, slot, password));
    WriteVault(entries);
    return Reference(slot);
}

QByteArray TPasswordVault::Reveal(const QByteArray& slot, const QByteArray& storedValue) const
{
    // A reference to another slot must not hand that slot's password to this field's driver.
    if (storedValue != Reference(slot))
        return storedValue;
    const QMap<QByteArray, QByteArray> entries = ReadVault();
    const auto it = entries.constFind(slot);
    if (it == entries.cend())
        Fail(QStringLiteral("The protected password '%1' is missing from %2; enter it again and save")
                 .arg(QString::fromLatin1(slot), kVaultFile));
    // Both a wrong key and an altered entry end as nullopt, so the message below cannot tell them
    // apart.
    const auto plain = Decrypt(Key(false), slot, it.value());
    if (!plain)
        Fail(QStringLiteral("The protected password '%1' cannot be decrypted; enter it again and save")
                 .arg(QString::fromLatin1(slot)));
    return *plain;
}
