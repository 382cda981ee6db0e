#pragma once
#include <QByteArray>
#include <QString>

// The stored connection text is in the OLE DB form the settings build ("Provider=SQLOLEDB;Integrated
// Security=SSPI;User ID=..;Password=..;Data Source=server[,port];Workstation ID=..;..."). QtSql reaches
// SQL Server through ODBC, so the driver turns it into an ODBC connection string.
struct TIcgConnectionSettings {
    QString server;
    QString port; // empty: the driver's default (1433)
    bool windowsAuthentication = false;
    QString user;
    QString password;
    QString workstation;
    bool encrypt = false;
};

TIcgConnectionSettings ParseIcgConnectionText(const QByteArray& oleDbText);

// ODBC driver used when none is named: FreeTDS on Linux, Microsoft's driver on Windows.
// ROOMGATE_ICG_ODBC_DRIVER names another one ("ODBC Driver 18 for SQL Server", "SQL Server Native
// Client 11.0").
QString DefaultIcgOdbcDriver();

// The ODBC connection string for a driver. Windows authentication becomes Trusted_Connection=Yes
// (Kerberos through FreeTDS on Linux) and sends no user or password; SQL Server authentication sends
// UID and PWD. Values are braced so a ";" in a password stays in it.
QString IcgOdbcConnectionString(const TIcgConnectionSettings& settings, const QString& odbcDriver);

// A connection text or string with its password item left out, for the log.
QString WithoutPassword(const QString& connectionText);
