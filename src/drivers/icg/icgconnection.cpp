/*
 * Translates the stored OLE DB text into an ODBC connection string and strips passwords from such
 * texts for the log. ParseIcgConnectionText fills TIcgConnectionSettings, and
 * IcgOdbcConnectionString writes them out again in the dialect of the chosen driver.
 * WithoutPassword works on text alone and understands the braces the second step adds, so it suits
 * both forms.
 */
#include "drivers/icg/icgconnection.h"

#include <QStringList>
#include <QtGlobal>

namespace {

// ODBC attribute values in braces; a "}" inside is doubled.
QString Braced(const QString& value)
{
    // For example, a}b becomes {a}}b}; WithoutPassword relies on this doubling to find where a
    // value ends.
    return QLatin1Char('{') + QString(value).replace(QLatin1Char('}'), QStringLiteral("}}")) +
           QLatin1Char('}');
}

bool IsTrue(const QString& value)
{
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("sspi") ||
           v == QLatin1String("1");
}

bool IsPasswordKey(const QString& key)
{
    const QString k = key.trimmed().toLower();
    return k == QLatin1String("password") || k == QLatin1String("pwd");
}

} // namespace

TIcgConnectionSettings ParseIcgConnectionText(const QByteArray& oleDbText)
{
    TIcgConnectionSettings s;
    const QString text = QString::fromLatin1(oleDbText);
    for (const QString& item : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Only the first "=" separates, so a value may contain more of them. Items without one are
        // skipped, keys not listed below are ignored, and a repeated key overwrites the earlier
        // value.
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = item.left(eq).trimmed().toLower();
        const QString value = item.mid(eq + 1);
        if (key == QLatin1String("integrated security"))
            s.windowsAuthentication = IsTrue(value);
        else if (key == QLatin1String("user id"))
            s.user = value;
        else if (IsPasswordKey(key))
            s.password = value;
        else if (key == QLatin1String("workstation id"))
            s.workstation = value;
        else if (key == QLatin1String("use encryption for data"))
            s.encrypt = IsTrue(value);
        else if (key == QLatin1String("data source")) {
            // "db1,1444" gives server "db1" and port "1444"; without a comma the port stays empty
            // and the default is chosen when the ODBC string is built.
            const qsizetype comma = value.indexOf(QLatin1Char(','));
            s.server = (comma < 0 ? value : value.left(comma)).trimmed();
            s.port = comma < 0 ? QString() : value.mid(comma + 1).trimmed();
        }
    }
    return s;
}

QString DefaultIcgOdbcDriver()
{
    const QString named = qEnvironmentVariable("ROOMGATE_ICG_ODBC_DRIVER");
    if (!named.isEmpty())
        return named;
#ifdef Q_OS_WIN
    return QStringLiteral("ODBC Driver 17 for SQL Server");
#else
    return QStringLiteral("FreeTDS");
#endif
}

QString IcgOdbcConnectionString(const TIcgConnectionSettings& s, const QString& odbcDriver)
{
    // Decides the dialect by name, so a driver registered under a name without "FreeTDS" gets the
    // Microsoft form.
    const bool freeTds = odbcDriver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive);
    QStringList items;
    items << QStringLiteral("DRIVER=") + Braced(odbcDriver);
    if (freeTds) {
        // FreeTDS takes the port as an item of its own, whereas the other branch appends it to the
        // server, as in SERVER={db1,1444}.
        items << QStringLiteral("SERVER=") + Braced(s.server);
        items << QStringLiteral("PORT=") + (s.port.isEmpty() ? QStringLiteral("1433") : s.port);
        items << QStringLiteral("TDS_Version=7.3");
        items << QStringLiteral("ClientCharset=UTF-8");
    } else {
        items << QStringLiteral("SERVER=") +
                     Braced(s.port.isEmpty() ? s.server : s.server + QLatin1Char(',') + s.port);
        items << QStringLiteral("Encrypt=") + (s.encrypt ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    if (s.windowsAuthentication) {
        items << QStringLiteral("Trusted_Connection=Yes");
    } else {
        items << QStringLiteral("UID=") + Braced(s.user);
        items << QStringLiteral("PWD=") + Braced(s.password);
    }
    // The master database exists on every SQL Server, so connecting does not depend on the gateway
    // database, which may still have to be created.
    items << QStringLiteral("DATABASE=master");
    items << QStringLiteral("APP=Roomgate");
    if (!s.workstation.isEmpty())
        items << QStringLiteral("WSID=") + Braced(s.workstation);
    return items.join(QLatin1Char(';')) + QLatin1Char(';');
}

QString WithoutPassword(const QString& connectionText)
{
    QStringList kept;
    qsizetype pos = 0;
    const qsizetype n = connectionText.size();
    while (pos < n) {
        // An item runs to the next ";" outside braces.
        qsizetype end = pos;
        // Tracks whether the scan is inside a braced value, where ";" is plain text. In
        // "PWD={a}};b};APP=x" the doubled brace is skipped as a pair, the ";" after it is still
        // inside, and the single "}" after b closes the value, so the item is "PWD={a}};b}" and is
        // dropped whole.
        bool braced = false;
        for (; end < n; ++end) {
            const QChar c = connectionText.at(end);
            if (c == QLatin1Char('{'))
                braced = true;
            else if (c == QLatin1Char('}')) {
                if (end + 1 < n && connectionText.at(end + 1) == QLatin1Char('}'))
                    ++end;
                else
                    braced = false;
            } else if (c == QLatin1Char(';') && !braced)
                break;
        }
        const QString item = connectionText.mid(pos, end - pos);
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        // Empty items vanish, and an item without "=" is kept because it has no key to test.
        if (!item.isEmpty() && !(eq >= 0 && IsPasswordKey(item.left(eq))))
            kept << item;
        pos = end + 1;
    }
    return kept.isEmpty() ? QString() : kept.join(QLatin1Char(';')) + QLatin1Char(';');
}
