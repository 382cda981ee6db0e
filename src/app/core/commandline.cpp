/*
 * Turns the program's arguments into TGatewayOptions, or into an error text. ParseGatewayOptions
 * first rewrites "--test-server" into a form the parser accepts, lets QCommandLineParser match the
 * names, and then checks the values one by one, stopping at the first wrong one. TakeShowArguments
 * has to run before it, since "--show" is declared to the parser without a value and could not
 * pass its TYPE on. A null result does not always mean a mistake: the help text comes back the
 * same way.
 */
#include "app/core/commandline.h"

#include "app/core/homefolder.h"

#include <QCommandLineParser>
#include <algorithm>

namespace {

// QCommandLineParser has no option with an optional value; "--test-server" may stand alone.
QStringList withTestServerPort(QStringList args)
{
    // Starts at 1 because the first argument is the program's name.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] != QStringLiteral("--test-server"))
            continue;
        // "--test-server 8085" becomes "--test-server=8085", and "--test-server --port 90" becomes
        // "--test-server=85", since a word that starts with a dash is taken as the next option. A
        // form already written with "=" does not match above and passes unchanged.
        const bool hasValue = i + 1 < args.size() && !args[i + 1].startsWith(QLatin1Char('-'));
        // takeAt also removes the port from the list; left there, it would reach the parser a
        // second time as a loose argument.
        args[i] = QStringLiteral("--test-server=") + (hasValue ? args.takeAt(i + 1) : QStringLiteral("85"));
    }
    return args;
}

std::optional<quint16> portFrom(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    // The limit is checked before narrowing, as 65536 would otherwise wrap to 0. Empty, negative
    // and non-numeric text fail in toUInt. Port 0 passes, so a caller that cannot use it must
    // refuse it itself.
    if (!ok || value > 65535)
        return std::nullopt;
    return quint16(value);
}

QCommandLineOption Option(const char* name, const char* description, const char* valueName = nullptr,
                          const char* defaultValue = nullptr)
{
    QCommandLineOption o(QString::fromLatin1(name), QString::fromLatin1(description));
    // Without a value name the parser treats the option as a plain switch that takes no value.
    if (valueName)
        o.setValueName(QString::fromLatin1(valueName));
    if (defaultValue)
        o.setDefaultValue(QString::fromLatin1(defaultValue));
    return o;
}

// A dotted IPv4 address of four parts or an IPv6 address: QHostAddress alone also takes the old short
// forms, so "1.2.3" would listen on 1.2.0.3.
// Checked by hand: a regular expression here would be compiled at every start.
bool IsDottedQuad(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    return parts.size() == 4 && std::all_of(parts.begin(), parts.end(), [](const QString& part) {
               return !part.isEmpty() && part.size() <= 3 &&
                      std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); });
           });
}

bool ReadListenAddress(const QString& text, QHostAddress& address)
{
    // Text with a colon can only be IPv6 and skips the check for four parts. Host names have
    // neither form and are refused without a lookup.
    if (!text.contains(QLatin1Char(':')) && !IsDottedQuad(text))
        return false;
    return address.setAddress(text);
}

// YYYY-MM-DD (the start of that local day) or YYYY-MM-DDTHH:MM, local time.
QDateTime ReadSince(const QString& text)
{
    // The date pattern must match the whole text, so a value with a time fails here and goes on to
    // the second pattern. Text that fits neither gives an invalid QDateTime, which the caller has
    // to test for.
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (day.isValid())
        return day.startOfDay();
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm"));
}

// One set of option objects serves both to declare the options and to read them. A new option
// belongs in both lists: without all() the parser does not know it, and without refinements() it
// is silently ignored when --journal is absent.
struct TJournalOptions {
    QCommandLineOption journal = Option("journal", "Print the posting journal and end (default off).");
    QCommandLineOption since = Option("since",
                                      "With --journal: rows from this local time on, YYYY-MM-DD or "
                                      "YYYY-MM-DDTHH:MM (default: all rows).",
                                      "DATE");
    QCommandLineOption last =
        Option("last", "With --journal: only the newest N rows (default: all rows).", "N");
    QCommandLineOption room = Option("room", "With --journal: only this room (default: all rows).", "ROOM");
    QCommandLineOption mac = Option("mac", "With --journal: only this device (default: all rows).", "MAC");
    QCommandLineOption csv = Option("csv", "With --journal: CSV with a header line (default: text lines).");

    QList<QCommandLineOption> all() const { return {journal, since, last, room, mac, csv}; }
    QList<QCommandLineOption> refinements() const { return {since, last, room, mac, csv}; }
};

// The journal's options into options; false with error set when one is wrong or given without --journal.
bool ReadJournalOptions(const QCommandLineParser& parser, const TJournalOptions& o, TGatewayOptions& options,
                        QString& error)
{
    options.printJournal = parser.isSet(o.journal);
    // Without --journal the other journal options would have no effect, so the first one found is
    // reported by name, for instance "--csv needs --journal".
    if (!options.printJournal) {
        for (const QCommandLineOption& refinement : o.refinements())
            if (parser.isSet(refinement)) {
                error =
                    QStringLiteral("--") + refinement.names().first() + QStringLiteral(" needs --journal");
                return false;
            }
        return true;
    }
    options.journalCsv = parser.isSet(o.csv);
    TJournalFilter& filter = options.journalFilter;
    if (parser.isSet(o.since)) {
        filter.since = ReadSince(parser.value(o.since));
        if (!filter.since.isValid()) {
            error =
                QStringLiteral("--since needs a date written YYYY-MM-DD or a time written YYYY-MM-DDTHH:MM");
            return false;
        }
    }
    if (parser.isSet(o.last)) {
        bool ok = false;
        filter.last = parser.value(o.last).toInt(&ok);
        // Both tests are needed: toInt gives 0 with ok false for text such as "abc", while "0" and
        // "-5" convert well but name no usable count.
        if (!ok || filter.last <= 0) {
            error = QStringLiteral("--last needs a number of rows above 0");
            return false;
        }
    }
    // An option that was not given reads as empty text, so the filter cannot tell a missing --room
    // from an empty one.
    filter.room = parser.value(o.room);
    filter.mac = parser.value(o.mac);
    return true;
}

} // namespace

std::optional<TGatewayOptions> ParseGatewayOptions(const QStringList& arguments, QString& error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Roomgate hotspot-to-PMS gateway"));
    parser.addHelpOption();
    const QString homeDefault = DescribeDefaultHome(DefaultHomeFolder());
    // The default folder appears only in the help text. The option has no default value, so
    // options.home stays empty when --home is not given.
    const QCommandLineOption home(QStringLiteral("home"),
                                  QStringLiteral("Folder that holds data/ (default: %1).").arg(homeDefault),
                                  QStringLiteral("DIR"));
    // The default is given to the parser as text, so a missing --port goes through the same check
    // as a typed one. The number in the description is separate and must be kept in step.
    const QCommandLineOption port = Option("port", "Hotspot endpoint port (default 90).", "N", "90");
    const QCommandLineOption listen =
        Option("listen", "Hotspot endpoint address (default 0.0.0.0).", "ADDR", "0.0.0.0");
    const QCommandLineOption testServer = Option(
        "test-server", "Also run the Generic XML test PMS (default off; port 85 when given alone).", "PORT");
    const QCommandLineOption detailLog =
        Option("detail-log", "Write the detail lines of the Log switch (default off; SIGUSR1 toggles them).");
    const QCommandLineOption save =
        Option("save",
               "Store settings as the window's Save does and end: --save TYPE "
               "FIELD=VALUE... (default: the stored values for fields not given).",
               "TYPE");
    const QCommandLineOption version = Option("version", "Print the version and end.");
    const QCommandLineOption adminPort =
        Option("admin-port", "Web admin page port (default off, or [Admin] Port of pmsini.ini).", "P");
    const QCommandLineOption adminListen =
        Option("admin-listen", "Web admin page address (default 127.0.0.1, or [Admin] Listen).", "IP");
    const QCommandLineOption setAdminPassword =
        Option("set-admin-password", "Read the web admin page's password from standard input (twice from a "
                                     "terminal), store its hash and end.");
    // Taken out of the arguments before they get here (TakeShowArguments); listed for --help.
    const QCommandLineOption show =
        Option("show", "Print the stored settings of the active interface type, or of TYPE, "
                       "and end: --show [TYPE] (passwords as ***).");
    const TJournalOptions journal;
    parser.addOptions({home, port, listen, testServer, detailLog, save, show, version, adminPort, adminListen,
                       setAdminPassword});
    parser.addOptions(journal.all());
    // parse() only reports a failure, whereas process() would print the message and end the
    // program itself.
    if (!parser.parse(withTestServerPort(arguments))) {
        error = parser.errorText();
        return std::nullopt;
    }
    // Tested before the values, so --help works even next to a bad port number; an unknown option
    // has already failed above.
    if (parser.isSet(QStringLiteral("help"))) {
        error = parser.helpText();
        return std::nullopt;
    }
    TGatewayOptions options;
    // Only noted here: the checks below still run, so --version together with a bad --port gives
    // the error.
    options.printVersion = parser.isSet(version);
    options.home = parser.value(home);
    const auto endpointPort = portFrom(parser.value(port));
    if (!endpointPort) {
        error = QStringLiteral("--port needs a number from 0 to 65535");
        return std::nullopt;
    }
    options.port = *endpointPort;
    if (!ReadListenAddress(parser.value(listen), options.listen)) {
        error = QStringLiteral("--listen needs an IP address (four numbers such as 127.0.0.1, or IPv6)");
        return std::nullopt;
    }
    // Unlike --port, this option has no default, and its value is read only when it was given.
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
    if (parser.isSet(adminPort)) {
        const auto admin = portFrom(parser.value(adminPort));
        // Port 0 passes portFrom but is refused here, although --port accepts it.
        if (!admin || *admin == 0) {
            error = QStringLiteral("--admin-port needs a number from 1 to 65535");
            return std::nullopt;
        }
        options.adminPort = *admin;
    }
    if (parser.isSet(adminListen)) {
        // Read into a local first, so that options.adminListen is set only from an address that
        // passed.
        QHostAddress address;
        if (!ReadListenAddress(parser.value(adminListen), address)) {
            error = QStringLiteral(
                "--admin-listen needs an IP address (four numbers such as 127.0.0.1, or IPv6)");
            return std::nullopt;
        }
        options.adminListen = address;
    }
    options.setAdminPassword = parser.isSet(setAdminPassword);
    // The journal check sets error itself, so its text is passed on unchanged.
    if (!ReadJournalOptions(parser, journal, options, error))
        return std::nullopt;
    return options;
}

QString VersionText()
{
    // The literals are joined at compile time, so ROOMGATE_VERSION must be defined as a quoted
    // string.
    return QStringLiteral("Roomgate " ROOMGATE_VERSION);
}

bool TakeShowArguments(QStringList& arguments, QString& type)
{
    const int at = arguments.indexOf(QStringLiteral("--show"));
    if (at < 0)
        return false;
    arguments.removeAt(at);
    type.clear();
    // After the removal, the same index holds the word that followed "--show". From "prog --show
    // TYPE --home DIR" this takes TYPE and leaves "prog --home DIR"; in "prog --show --home DIR"
    // the next word starts with "--", so type stays empty.
    if (at < arguments.size() && !arguments[at].startsWith(QStringLiteral("--")))
        type = arguments.takeAt(at);
    return true;
}
