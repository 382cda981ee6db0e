/*
 * Connects the admin page to a running gateway and stores the page's password from the command
 * line. StartFor hands the page's service the gateway's objects plus a backend, through which the
 * service reads, saves and applies settings. Reading and saving work on the home folder and turn
 * exit codes and message text into HTTP-style results. SaveSettings requests no reload itself;
 * ApplyStoredSettings does that as a separate step.
 */
#include "app/core/gatewayadmin.h"

#include "admin/adminconfig.h"
#include "admin/adminservice.h"
#include "app/core/gatewaymain.h"
#include "app/core/interfacenames.h"
#include "app/core/savecommand.h"
#include "app/core/showcommand.h"

#include "admin/adminpassword.h"

#include <QDir>
#include <QTextStream>
#include <termios.h>
#include <unistd.h>

namespace {

// --save's and --show's messages: warnings of loading apart, the rest is the reason.
void SplitMessages(const QString& text, QStringList& warnings, QString& error)
{
    QStringList reason;
    // Warnings keep their prefix; with nothing but warnings in the text, error ends up empty.
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        (line.startsWith(QLatin1String("Warning: ")) ? warnings : reason).append(line);
    error = reason.join(QLatin1Char('\n'));
}

// One line without its line end; nullopt at the end of the input.
std::optional<QByteArray> ReadLine(FILE* in)
{
    QByteArray line;
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
        // A blank line gives an empty value, not nullopt, and "ab\r\n" gives "ab".
        if (c == '\n')
            return line.endsWith('\r') ? line.chopped(1) : line;
        line += char(c);
    }
    // A last line that lacks its line end still counts as a line.
    return line.isEmpty() ? std::nullopt : std::optional<QByteArray>(line);
}

// Asks on err and reads the answer with the terminal's echo off.
std::optional<QByteArray> AskHidden(FILE* in, FILE* err, const char* prompt)
{
    std::fputs(prompt, err);
    std::fflush(err);
    termios saved{};
    // Fails when in is not a terminal; the echo is then left alone.
    const bool terminal = tcgetattr(fileno(in), &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also drops unread input, so keys typed before the prompt do not become part of
        // the answer.
        tcsetattr(fileno(in), TCSAFLUSH, &quiet);
    }
    const std::optional<QByteArray> line = ReadLine(in);
    if (terminal) {
        // Must run after the read whatever it returned, or the user's shell would stay without
        // echo.
        tcsetattr(fileno(in), TCSAFLUSH, &saved);
        std::fputs("\n", err);
    }
    return line;
}

} // namespace

int RunSetAdminPassword(const QString& home, FILE* in, FILE* out, FILE* err)
{
    std::optional<QByteArray> password;
    if (isatty(fileno(in))) {
        password = AskHidden(in, err, "Admin page password: ");
        const std::optional<QByteArray> again = AskHidden(in, err, "The same again: ");
        // Two ends of input compare equal here and are refused by the check for an empty password
        // below.
        if (password != again) {
            std::fputs("The two passwords differ; nothing stored\n", err);
            return 2;
        }
    } else {
        password = ReadLine(in);
    }
    if (!password || password->isEmpty()) {
        std::fputs("No password given; nothing stored\n", err);
        return 2;
    }
    const QString dataDir = QDir(home).filePath(QStringLiteral("data"));
    try {
        // Succeeds for a folder that already exists; a failure is thrown so that it shares the
        // catch below and exit code 1.
        if (!QDir().mkpath(dataDir))
            throw std::runtime_error("cannot create the data folder " + dataDir.toStdString());
        AdminPassword::Store(dataDir, *password);
    } catch (const std::exception& e) {
        std::fprintf(err, "%s\n", e.what());
        return 1;
    }
    std::fprintf(out, "Admin page password stored (its hash) in %s\n",
                 qPrintable(AdminPassword::FilePath(dataDir)));
    return 0;
}

TGatewayAdmin::TGatewayAdmin(TGatewayApp& app) : m_app(app) {}

// Defined here because destroying m_service needs the complete TAdminService, which the header
// only declares.
TGatewayAdmin::~TGatewayAdmin() = default;

std::unique_ptr<TGatewayAdmin> TGatewayAdmin::StartFor(TGatewayApp& app)
{
    const TGatewayOptions& options = app.options();
    TAdminConfig config = ReadAdminConfig(app.dataDir());
    // The command line wins over the stored port; with neither, the page is off.
    const std::optional<quint16> port = options.adminPort ? options.adminPort : config.port;
    if (!port)
        return nullptr;
    // Created before its service, which receives this object as its backend.
    auto admin = std::make_unique<TGatewayAdmin>(app);
    TAdminSources sources;
    sources.dataDir = app.dataDir();
    sources.log = &app.log();
    sources.api = &app.api();
    sources.state = &app.state();
    sources.model = &app.settingsModel();
    // Looked up at each call, as the gateway may have no journal.
    sources.journal = [&app] { return app.journal(); };
    sources.backend = admin.get();
    admin->m_service = std::make_unique<TAdminService>(sources, config);
    if (!admin->m_service->Start(options.adminListen.value_or(config.listen), *port))
        return nullptr;
    return admin;
}

TAdminStoredFields TGatewayAdmin::StoredFields(const QString& type)
{
    TShownFields shown;
    QString messages;
    QTextStream err(&messages);
    const int code = ReadShownFields(HomeFolderOf(m_app.options()), type, shown, err);
    TAdminStoredFields fields;
    SplitMessages(messages, fields.warnings, fields.error);
    // Exit code 2 marks a refused request and becomes 400; other failures become 500.
    fields.status = code == 0 ? 200 : code == 2 ? 400 : 500;
    fields.activeCode = shown.storedCode;
    fields.item = shown.item;
    fields.values = shown.fields;
    fields.damaged = shown.damaged;
    return fields;
}

TAdminSaveResult TGatewayAdmin::SaveSettings(const QString& type, const QStringList& assignments)
{
    TAdminSaveResult result;
    // Checked first, so an unknown type is answered with the valid names and no save is tried.
    const int item = InterfaceItemOfName(type);
    if (item < 0) {
        result.status = 400;
        result.error = QStringLiteral("Unknown interface type \"%1\"; one of %2")
                           .arg(type, InterfaceTypeNames().join(QStringLiteral(", ")));
        return result;
    }
    QString messages;
    QTextStream err(&messages);
    QList<TStoredValue> stored;
    const int code = SaveStoredSettings(HomeFolderOf(m_app.options()), item, assignments, err, stored);
    SplitMessages(messages, result.warnings, result.error);
    if (code != 0) {
        result.status = code == 2 ? 400 : 500;
        return result;
    }
    for (const TStoredValue& v : stored)
        result.stored.append({v.file, QString::fromLatin1(v.field), QString::fromLocal8Bit(v.value)});
    return result;
}

bool TGatewayAdmin::ApplyStoredSettings()
{
    // False when the engine did not start or a file could not be read.
    return m_app.reloadSettings();
}

void TGatewayAdmin::DisconnectPms()
{
    // The controller exists only once the engine does; without it there is nothing to disconnect.
    if (TSettingsController* controller = m_app.settingsController())
        controller->Disconnect();
}

// The leading :: is needed: inside the class the plain name finds this member, which takes no log.
void TGatewayAdmin::ToggleDetailLog()
{
    ::ToggleDetailLog(m_app.log());
}
