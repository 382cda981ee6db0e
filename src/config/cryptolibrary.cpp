/*
 * Binds libcrypto at run time and serves it as one process-wide table of function pointers. The
 * first successful Crypto() call fills the table through Load(), which looks up every member and
 * throws at the first one it cannot find, so callers need not check members for null.
 */
#include "config/cryptolibrary.h"

#include "base/loadedlibrary.h"

#include <QLibrary>
#include <stdexcept>

namespace {

constexpr int kCryptoSoVersion = 3; // libcrypto.so.3, the OpenSSL 3 built against

template <typename TFunction> void Resolve(QLibrary& library, const char* name, TFunction& function)
{
    if (!ResolveFunction(library, name, function))
        throw std::runtime_error("libcrypto has no " + std::string(name));
}

TCryptoLibrary Load()
{
    // Never unloaded: the functions stay valid for the life of the process.
    static QLibrary library(QStringLiteral("crypto"), kCryptoSoVersion);
    if (!library.load())
        throw std::runtime_error("Cannot load libcrypto: " + library.errorString().toStdString());
    TCryptoLibrary c{};
// The member name is also the symbol looked up, so a member added to TCryptoLibrary needs its own
// line here; without it the pointer stays null from c{}.
#define ROOMGATE_RESOLVE(name) Resolve(library, #name, c.name)
    ROOMGATE_RESOLVE(EVP_CIPHER_CTX_new);
    ROOMGATE_RESOLVE(EVP_CIPHER_CTX_free);
    ROOMGATE_RESOLVE(EVP_CIPHER_CTX_ctrl);
    ROOMGATE_RESOLVE(EVP_aes_256_gcm);
    ROOMGATE_RESOLVE(EVP_EncryptInit_ex);
    ROOMGATE_RESOLVE(EVP_EncryptUpdate);
    ROOMGATE_RESOLVE(EVP_EncryptFinal_ex);
    ROOMGATE_RESOLVE(EVP_DecryptInit_ex);
    ROOMGATE_RESOLVE(EVP_DecryptUpdate);
    ROOMGATE_RESOLVE(EVP_DecryptFinal_ex);
    ROOMGATE_RESOLVE(EVP_sha256);
    ROOMGATE_RESOLVE(PKCS5_PBKDF2_HMAC);
    ROOMGATE_RESOLVE(RAND_bytes);
    ROOMGATE_RESOLVE(CRYPTO_memcmp);
#undef ROOMGATE_RESOLVE
    return c;
}

} // namespace

const TCryptoLibrary& Crypto()
{
    static const TCryptoLibrary loaded = Load();
    return loaded;
}
