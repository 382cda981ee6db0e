#include "app/core/commandline.h"

#include <QCommandLineParser>

namespace {

// QCommandLineParser has no option with an optional value; "--test-server" may stand alone.
QStringList withTestServerPort(QStringList args)
{
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] != QStringLiteral("--test-server"))
            continue;
        const bool hasValue = i + 1 < args.size() && !args[i + 1].startsWith(QLatin1Char('-'));
        args[i] = QStringLiteral("--test-server=") + (hasValue ? args.takeAt(i + 1) : QStringLiteral("85"));
    }
    return args;
}

std::optional<quint16> portFrom(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535)
        return std::nullopt;
    return quint16(value);
}

QCommandLineOption Option(const char* name, const char* description, const char* valueName = nullptr,
                         const char* defaultValue = nullptr)
{
    QCommandLineOption o(QString::fromLatin1(name), QString::fromLatin1(description));
    if (valueName)
        o.setValueName(QString::fromLatin1(valueName));
    if (defaultValue)
        o.setDefaultValue(QString::fromLatin1(defaultValue));
    return o;
}

} // namespace

std::optional<TGatewayOptions> ParseGatewayOptions(const QStringList& arguments, QString& error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Roomgate hotspot-to-PMS gateway"));
    parser.addHelpOption();
    const QCommandLineOption home = Option("home", "Folder that holds data/ (default: the program's folder).", "DIR");
    const QCommandLineOption port = Option("port", "Hotspot endpoint port (default 90).", "N", "90");
    const QCommandLineOption listen =
        Option("listen", "Hotspot endpoint address (default 0.0.0.0).", "ADDR", "0.0.0.0");
    const QCommandLineOption testServer =
        Option("test-server", "Also run the Generic XML test PMS (default off; port 85 when given alone).", "PORT");
    const QCommandLineOption detailLog =
        Option("detail-log", "Write the detail lines of the Log switch (default off; SIGUSR1 toggles them).");
    const QCommandLineOption save = Option("save",
                                           "Store settings as the window's Save does and end: --save TYPE "
                                           "FIELD=VALUE... (default: the stored values for fields not given).",
                                           "TYPE");
    const QCommandLineOption journal = Option("journal", "Print the posting journal and end (default off).");
    const QCommandLineOption since =
        Option("since", "With --journal: rows from this local day on, YYYY-MM-DD (default: all rows).", "DATE");
    const QCommandLineOption csv = Option("csv", "With --journal: CSV with a header line (default: text lines).");
    parser.addOptions({home, port, listen, testServer, detailLog, save, journal, since, csv});
    if (!parser.parse(withTestServerPort(arguments))) {
        error = parser.errorText();
        return std::nullopt;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        error = parser.helpText();
        return std::nullopt;
    }
    TGatewayOptions options;
    options.home = parser.value(home);
    const auto endpointPort = portFrom(parser.value(port));
    if (!endpointPort) {
        error = QStringLiteral("--port needs a number from 0 to 65535");
        return std::nullopt;
    }
    options.port = *endpointPort;
    if (!options.listen.setAddress(parser.value(listen))) {
        error = QStringLiteral("--listen needs an IP address");
        return std::nullopt;
    }
    if (parser.isSet(testServer)) {
        const auto testPort = portFrom(parser.value(testServer));
        if (!testPort) {
            error = QStringLiteral("--test-server needs a port number");
            return std::nullopt;
        }
        options.testServer = true;
        options.testServerPort = *testPort;
    }
    options.detailLog = parser.isSet(detailLog);
    options.printJournal = parser.isSet(journal);
    options.journalCsv = parser.isSet(csv);
    if (parser.isSet(since)) {
        options.journalSince = QDate::fromString(parser.value(since), Qt::ISODate);
        if (!options.journalSince.isValid()) {
            error = QStringLiteral("--since needs a date written YYYY-MM-DD");
            return std::nullopt;
        }
    }
    return options;
}
