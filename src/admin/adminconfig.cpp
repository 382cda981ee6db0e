#include "admin/adminconfig.h"

#include "config/atomicfile.h"
#include "config/inidocument.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <stdexcept>

namespace {

const QByteArray kSection = "Admin";

QString PathFrom(const QString& dataDir, const QByteArray& value)
{
    const QString path = QString::fromLocal8Bit(value.trimmed());
    return path.isEmpty() ? QString() : QDir(dataDir).absoluteFilePath(path);
}

[[noreturn]] void Refuse(const char* key, const QByteArray& value, const char* what)
{
    throw std::runtime_error("pmsini.ini [Admin] " + std::string(key) + "=" + value.toStdString() +
                             " is not " + what);
}

} // namespace

QStringList TAdminConfig::DefaultHostNames()
{
    QStringList names{QStringLiteral("localhost")};
    if (const QString own = QSysInfo::machineHostName(); !own.isEmpty() && own != names.first())
        names.append(own);
    return names;
}

TAdminConfig ReadAdminConfig(const QString& dataDir)
{
    TAdminConfig config;
    config.hostNames = TAdminConfig::DefaultHostNames();
    const QString path = QDir(dataDir).filePath(QStringLiteral("pmsini.ini"));
    if (!QFile::exists(path))
        return config;
    const TIniDocument ini = TIniDocument::Parse(ReadWholeFile(path));
    if (const auto port = ini.Value(kSection, "Port"); port && !port->trimmed().isEmpty()) {
        bool ok = false;
        const uint value = port->trimmed().toUInt(&ok);
        if (!ok || value < 1 || value > 65535)
            Refuse("Port", *port, "a port from 1 to 65535");
        config.port = quint16(value);
    }
    if (const auto listen = ini.Value(kSection, "Listen"); listen && !listen->trimmed().isEmpty()) {
        if (!config.listen.setAddress(QString::fromLatin1(listen->trimmed())))
            Refuse("Listen", *listen, "an IP address");
    }
    config.certFile = PathFrom(dataDir, ini.Value(kSection, "CertFile").value_or(QByteArray()));
    config.keyFile = PathFrom(dataDir, ini.Value(kSection, "KeyFile").value_or(QByteArray()));
    if (const auto names = ini.Value(kSection, "HostNames"); names && !names->trimmed().isEmpty()) {
        config.hostNames.clear();
        for (const QByteArray& name : names->split(','))
            if (!name.trimmed().isEmpty())
                config.hostNames.append(QString::fromLatin1(name.trimmed()));
    }
    return config;
}
