#pragma once
#include <QByteArray>
#include <QList>

// Certificates for the TLS simulators, made on the spot (nothing is shipped or fetched): a certificate
// authority and server certificates it signs, as PEM. EC P-256 keys keep making them fast.
struct TSimCertificate {
    QByteArray certificatePem;
    QByteArray keyPem;
    bool isNull() const { return certificatePem.isEmpty(); }
};

// A self-signed authority that may sign server certificates.
TSimCertificate MakeSimAuthority(const QByteArray& commonName);

struct TSimServerCertificateOptions {
    QByteArray commonName = "127.0.0.1";
    QList<QByteArray> hosts = {"127.0.0.1", "localhost"}; // subject alternative names (IP or DNS)
    qint64 validFromSecs = -3600;                         // relative to now
    qint64 validUntilSecs = 30 * 24 * 3600;
};

// A server certificate signed by the authority.
TSimCertificate MakeSimServerCertificate(const TSimCertificate& authority,
                                         const TSimServerCertificateOptions& options);
