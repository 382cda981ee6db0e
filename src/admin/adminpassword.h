#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// The admin page's password, kept only as a salted slow hash in data/admin.password (owner-only):
// "pbkdf2-sha256$ITERATIONS$SALT$HASH" with salt and hash in Base64. PBKDF2-HMAC-SHA256 through OpenSSL,
// a random 16-byte salt, and a compare that takes the same time wherever the bytes differ.
namespace AdminPassword {

constexpr int kIterations = 600000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

QString FilePath(const QString& dataDir);

// The stored line for a password. Throws std::runtime_error when no random salt could be had.
QByteArray HashLine(const QByteArray& password, int iterations = kIterations);
// Whether the password is the one the line was made from; false for a line that is no such hash.
// Takes as long as the line's iterations say (a third of a second at the default): not on the event loop.
bool Matches(const QByteArray& hashLine, const QByteArray& password);

// The stored line; nullopt when no password is set. Throws std::runtime_error when it cannot be read.
std::optional<QByteArray> Read(const QString& dataDir);
// Stores the hash of the password, atomically and readable by its owner only.
void Store(const QString& dataDir, const QByteArray& password);

} // namespace AdminPassword
