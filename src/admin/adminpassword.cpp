#include "admin/adminpassword.h"

#include "config/atomicfile.h"
#include "config/cryptolibrary.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace AdminPassword {

namespace {

const QByteArray kScheme = "pbkdf2-sha256";

QByteArray Derive(const QByteArray& password, const QByteArray& salt, int iterations)
{
    QByteArray hash(kHashBytes, '\0');
    if (Crypto().PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                                   reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                                   iterations, Crypto().EVP_sha256(), kHashBytes,
                                   reinterpret_cast<unsigned char*>(hash.data())) != 1)
        throw std::runtime_error("cannot derive the admin password hash");
    return hash;
}

} // namespace

QString FilePath(const QString& dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("admin.password"));
}

QByteArray HashLine(const QByteArray& password, int iterations)
{
    QByteArray salt(kSaltBytes, '\0');
    if (Crypto().RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("no random bytes for the admin password's salt");
    return kScheme + '$' + QByteArray::number(iterations) + '$' + salt.toBase64() + '$' +
           Derive(password, salt, iterations).toBase64();
}

bool Matches(const QByteArray& hashLine, const QByteArray& password)
{
    const QList<QByteArray> parts = hashLine.trimmed().split('$');
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    const QByteArray salt = QByteArray::fromBase64(parts[2]);
    const QByteArray expected = QByteArray::fromBase64(parts[3]);
    if (!ok || iterations < 1 || salt.isEmpty() || expected.size() != kHashBytes)
        return false;
    try {
        const QByteArray actual = Derive(password, salt, iterations);
        return Crypto().CRYPTO_memcmp(actual.constData(), expected.constData(), size_t(kHashBytes)) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<QByteArray> Read(const QString& dataDir)
{
    const QString path = FilePath(dataDir);
    if (!QFile::exists(path))
        return std::nullopt;
    const QByteArray line = ReadWholeFile(path).trimmed();
    if (line.isEmpty())
        return std::nullopt;
    return line;
}

void Store(const QString& dataDir, const QByteArray& password)
{
    const QString path = FilePath(dataDir);
    constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The temporary file of the atomic write takes the permissions of the file it replaces.
    if (!QFile::exists(path)) {
        QFile placeholder(path);
        if (placeholder.open(QIODevice::WriteOnly, kOwnerOnly))
            placeholder.close();
    }
    WriteFileAtomically(path, HashLine(password) + '\n');
    QFile::setPermissions(path, kOwnerOnly);
}

} // namespace AdminPassword
