#pragma once
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

// The [Admin] section of pmsini.ini: where the web admin page listens and how. Written by the operator
// only; the gateway reads it at start.
struct TAdminConfig {
    std::optional<quint16> port;                   // Port: the page is off without one
    QHostAddress listen = QHostAddress::LocalHost; // Listen: an IP address (default 127.0.0.1)
    QString certFile, keyFile;                     // CertFile, KeyFile: PEM; both set means HTTPS
    // HostNames: the names (comma separated) a browser may call the page by, besides IP addresses.
    QStringList hostNames;

    bool tls() const { return !certFile.isEmpty() && !keyFile.isEmpty(); }
    static QStringList DefaultHostNames(); // localhost and this machine's own name
};

// Reads the section; a relative certificate or key path is taken relative to dataDir. Throws
// std::runtime_error for a file that cannot be read or a Port or Listen that is not one.
TAdminConfig ReadAdminConfig(const QString& dataDir);
