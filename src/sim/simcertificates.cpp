/*
 * Makes throwaway certificates with OpenSSL and returns them with their keys as PEM text.
 * MakeSimAuthority creates a self-signed authority; its result goes into MakeSimServerCertificate,
 * which reads it back and signs a server certificate with it. Both build on NewKey and
 * NewCertificate, add their extensions, sign last and convert through Pem. A failed key,
 * extension, signature or PEM step gives an empty result, so callers should check for one.
 */
#include "sim/simcertificates.h"

#include <QHostAddress>
#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {
// One deleter for the three OpenSSL types, so that TOwned frees them on every return path.
struct TFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
template <class T> using TOwned = std::unique_ptr<T, TFree>;

// Without bytes this is a growing buffer to write to. With bytes it is a read-only view that does
// not copy them, so the array must outlive the BIO.
TOwned<BIO> MemoryBio(const QByteArray& bytes = {})
{
    return TOwned<BIO>(bytes.isEmpty() ? BIO_new(BIO_s_mem())
                                       : BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

QByteArray BioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The data still belongs to the BIO, so it is copied before the BIO is freed.
    return QByteArray(data, int(size));
}

TOwned<EVP_PKEY> NewKey()
{
    return TOwned<EVP_PKEY>(EVP_EC_gen("P-256"));
}

bool AddExtension(X509* cert, X509* issuer, int nid, const QByteArray& value)
{
    X509V3_CTX ctx;
    // The context lets key identifiers be worked out from the certificates: "hash" uses the
    // subject's public key, "keyid:always" the issuer's identifier. The public key must therefore
    // be set before.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
    if (!ext)
        return false;
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
    X509_EXTENSION_free(ext);
    return added;
}

TOwned<X509> NewCertificate(EVP_PKEY* key, const QByteArray& commonName, qint64 fromSecs, qint64 untilSecs)
{
    static long serial = 1000;
    TOwned<X509> cert(X509_new());
    // Version numbers count from 0, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
    // Both limits are seconds from now; a negative value lies in the past, so an expired
    // certificate can be made too.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), long(fromSecs));
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), long(untilSecs));
    X509_set_pubkey(cert.get(), key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.constData()), -1, -1, 0);
    return cert;
}

TSimCertificate Pem(X509* cert, EVP_PKEY* key)
{
    TOwned<BIO> certBio = MemoryBio();
    TOwned<BIO> keyBio = MemoryBio();
    if (PEM_write_bio_X509(certBio.get(), cert) != 1 ||
        PEM_write_bio_PrivateKey(keyBio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    return {BioText(certBio.get()), BioText(keyBio.get())};
}

QByteArray AlternativeNames(const QList<QByteArray>& hosts)
{
    QByteArrayList names;
    for (const QByteArray& host : hosts)
        names << (QHostAddress().setAddress(QString::fromLatin1(host)) ? "IP:" : "DNS:") + host;
    return names.join(',');
}
} // namespace

TSimCertificate MakeSimAuthority(const QByteArray& commonName)
{
    TOwned<EVP_PKEY> key = NewKey();
    if (!key)
        return {};
    // Valid from an hour ago, which tolerates a slightly slow clock on the checking side, until
    // 365 days from now.
    TOwned<X509> cert = NewCertificate(key.get(), commonName, -3600, 365 * 24 * 3600);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    // The signature covers the extensions, so it comes after them. The subject key identifier
    // added here is what a server certificate's authority key identifier refers to.
    if (!AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash") ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        return {};
    return Pem(cert.get(), key.get());
}

TSimCertificate MakeSimServerCertificate(const TSimCertificate& authority,
                                         const TSimServerCertificateOptions& options)
{
    TOwned<BIO> caCertBio = MemoryBio(authority.certificatePem);
    TOwned<BIO> caKeyBio = MemoryBio(authority.keyPem);
    TOwned<X509> caCert(PEM_read_bio_X509(caCertBio.get(), nullptr, nullptr, nullptr));
    TOwned<EVP_PKEY> caKey(PEM_read_bio_PrivateKey(caKeyBio.get(), nullptr, nullptr, nullptr));
    TOwned<EVP_PKEY> key = NewKey();
    // Empty or unreadable PEM in the authority leaves a null pointer and ends here.
    if (!caCert || !caKey || !key)
        return {};
    TOwned<X509> cert =
        NewCertificate(key.get(), options.commonName, options.validFromSecs, options.validUntilSecs);
    // The issuer must equal the authority's subject, or a client can't link the two certificates.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
    if (!AddExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !AddExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth") ||
        !AddExtension(cert.get(), caCert.get(), NID_subject_alt_name, AlternativeNames(options.hosts)) ||
        !AddExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always") ||
        X509_sign(cert.get(), caKey.get(), EVP_sha256()) == 0)
        return {};
    // The key handed out is the server's own; the authority's key is used for signing alone.
    return Pem(cert.get(), key.get());
}
