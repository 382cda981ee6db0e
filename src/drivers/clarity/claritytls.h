#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QSslConfiguration>

// Whom the Clarity client trusts: the system's certificate authorities, plus the certificates of a PEM
// file the hotel names (the CA of a self-signed PMS gateway). The configuration is rebuilt only when
// the file's name, size or time changes.
class TClarityTrust {
public:
    // The TLS settings for the next request. When the file cannot be used, problem tells why, once per
    // state of the file (so the log is not flooded by every request); the system's CAs still apply.
    QSslConfiguration Configuration(const QByteArray& caFile, QByteArray* problem);

private:
    bool Current(const QByteArray& caFile) const;

    bool m_built = false;
    QByteArray m_path;
    QDateTime m_modified;
    qint64 m_size = -1;
    QSslConfiguration m_config;
};
