/*
 * Builds the TLS configuration for Clarity requests and keeps it for as long as the CA file looks
 * the same. The state of the file is noted before it is opened, so a file that cannot be used is
 * remembered too, and its problem is reported once rather than at every request.
 */
#include "drivers/clarity/claritytls.h"

#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>

// A size of -1 records that the file was absent at the last look: still absent counts as current,
// while a file that has appeared since is read.
bool TClarityTrust::Current(const QByteArray& caFile) const
{
    if (!m_built || caFile != m_path)
        return false;
    if (caFile.isEmpty())
        return true;
    const QFileInfo info(QString::fromLocal8Bit(caFile));
    if (!info.exists())
        return m_size < 0;
    return info.lastModified() == m_modified && info.size() == m_size;
}

QSslConfiguration TClarityTrust::Configuration(const QByteArray& caFile, QByteArray* problem)
{
    if (Current(caFile))
        return m_config;
    m_built = true;
    m_path = caFile;
    m_modified = {};
    m_size = -1;
    m_config = QSslConfiguration::defaultConfiguration();
    // The PMS's certificate is always checked, against the host name as well.
    m_config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (caFile.isEmpty())
        return m_config;

    const QString path = QString::fromLocal8Bit(caFile);
    QFile file(path);
    const QFileInfo info(path);
    // Time and size are taken before the content is read, so a change in between shows up as a
    // difference at the next call.
    if (info.exists()) {
        m_modified = info.lastModified();
        m_size = info.size();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = "Clarity CA file " + caFile + " cannot be read (" + file.errorString().toLocal8Bit() +
                   "): only the system's certificates are trusted";
        return m_config;
    }
    const QList<QSslCertificate> extra = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (extra.isEmpty()) {
        *problem = "Clarity CA file " + caFile +
                   " holds no PEM certificate: only the system's certificates are trusted";
        return m_config;
    }
    // Naming the authorities replaces the system's on-demand lookup, so the system's are listed too.
    m_config.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    return m_config;
}
