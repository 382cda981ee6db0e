#pragma once
// The few libcrypto functions the passwords need (the settings' password vault, the admin page's
// password and sessions). libcrypto is loaded with the first of them instead of with the program: it
// cost every start-up milliseconds and more than a megabyte of memory, and a gateway whose settings
// hold no password and whose admin page is off never needs it.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

struct TCryptoLibrary {
    decltype(&::EVP_CIPHER_CTX_new) EVP_CIPHER_CTX_new;
    decltype(&::EVP_CIPHER_CTX_free) EVP_CIPHER_CTX_free;
    decltype(&::EVP_CIPHER_CTX_ctrl) EVP_CIPHER_CTX_ctrl;
    decltype(&::EVP_aes_256_gcm) EVP_aes_256_gcm;
    decltype(&::EVP_EncryptInit_ex) EVP_EncryptInit_ex;
    decltype(&::EVP_EncryptUpdate) EVP_EncryptUpdate;
    decltype(&::EVP_EncryptFinal_ex) EVP_EncryptFinal_ex;
    decltype(&::EVP_DecryptInit_ex) EVP_DecryptInit_ex;
    decltype(&::EVP_DecryptUpdate) EVP_DecryptUpdate;
    decltype(&::EVP_DecryptFinal_ex) EVP_DecryptFinal_ex;
    decltype(&::EVP_sha256) EVP_sha256;
    decltype(&::PKCS5_PBKDF2_HMAC) PKCS5_PBKDF2_HMAC;
    decltype(&::RAND_bytes) RAND_bytes;
    decltype(&::CRYPTO_memcmp) CRYPTO_memcmp;
};

// libcrypto's functions, loading it on the first call. Throws std::runtime_error when it cannot be
// loaded or lacks one of them; a later call tries again.
const TCryptoLibrary& Crypto();
