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

} // namespace

std::optional<TGatewayOptions> ParseGatewayOptions(const QStringList& arguments, QString& error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Roomgate hotspot-to-PMS gateway"));
    parser.addHelpOption();
    const QCommandLineOption home(QStringLiteral("home"), QStringLiteral("Folder that holds data/."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Hotspot endpoint port (default 90)."),
                                  QStringLiteral("N"), QStringLiteral("90"));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Hotspot endpoint address (default 0.0.0.0)."),
                                    QStringLiteral("ADDR"), QStringLiteral("0.0.0.0"));
    const QCommandLineOption testServer(QStringLiteral("test-server"),
                                        QStringLiteral("Also run the Generic XML test PMS (default port 85)."),
                                        QStringLiteral("PORT"));
    parser.addOptions({home, port, listen, testServer});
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
    return options;
}
