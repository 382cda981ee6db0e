// The headless gateway.
#include "app/core/commandline.h"
#include "app/core/gatewayadmin.h"
#include "app/core/gatewaymain.h"
#include "app/core/homeaccess.h"
#include "app/core/homelock.h"
#include "app/core/savecommand.h"
#include "app/core/showcommand.h"
#include "app/daemon/epolleventdispatcher.h"
#include "journal/postingjournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

namespace {

// Codes of their own let a supervisor tell these two refusals from the general failure 1 and the
// bad options 2.
constexpr int kExitHomeLocked = 4;
constexpr int kExitDataFolderNotWritable = 5;

// The path and the notices go to stderr, so stdout carries nothing but the journal and can be
// redirected to a file. A journal that does not exist yet counts as success; a failed read returns
// 1.
int PrintJournal(const TGatewayOptions& options)
{
    const QString path = QDir(HomeFolderOf(options)).filePath(QStringLiteral("data/journal.sqlite"));
    std::fprintf(stderr, "Journal: %s\n", qPrintable(path));
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "No journal yet: %s does not exist\n", qPrintable(path));
        return 0;
    }
    try {
        const QByteArray text = TPostingJournal::Format(
            TPostingJournal::ReadChecked(path, options.journalFilter), options.journalCsv);
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

} // namespace

// Handles the one-off commands first, each ending the program, so a command can run while a
// gateway holds the home folder: the lock is taken only on the way to RunGateway. If several
// commands are given, the order of the checks decides: version, save, admin password, show,
// journal.
int main(int argc, char** argv)
{
    // The daemon's own epoll loop (see epolleventdispatcher.h); ROOMGATE_EVENT_DISPATCHER=qt keeps Qt's.
    if (qgetenv("ROOMGATE_EVENT_DISPATCHER") != "qt") {
        // Qt accepts a dispatcher of one's own only before the application object exists, so this
        // precedes app. Once set it belongs to Qt; one that is not valid is deleted here and Qt
        // creates its default.
        auto* dispatcher = new TEpollEventDispatcher;
        if (dispatcher->isValid())
            QCoreApplication::setEventDispatcher(dispatcher);
        else
            delete dispatcher;
    }
    TExceptionLoggingApplication<QCoreApplication> app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Room Gate"));
    QString error;
    QStringList arguments = QCoreApplication::arguments();
    QStringList saveArguments;
    // The save and show arguments are handled before the general parser, which gets the list as
    // these two calls leave it.
    const bool saveOnly = TakeSaveArguments(arguments, saveArguments);
    QString showType;
    const bool showOnly = TakeShowArguments(arguments, showType);
    const auto options = ParseGatewayOptions(arguments, error);
    if (!options) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        // A text containing "Usage:" is taken as an answer to a request for help and ends with 0;
        // other parse errors end with 2.
        return error.contains(QStringLiteral("Usage:")) ? 0 : 2;
    }
    if (options->printVersion) {
        std::printf("%s\n", qPrintable(VersionText()));
        return 0;
    }
    if (saveOnly) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        const QString home = HomeFolderOf(*options);
        out << "Home folder: " << home << Qt::endl;
        // Comes before the save, which does not run if this step fails.
        if (!BecomeOwnerOfHome(home, error)) {
            err << error << Qt::endl;
            return 1;
        }
        return RunSaveCommand(home, saveArguments, out, err);
    }
    if (options->setAdminPassword) {
        const QString home = HomeFolderOf(*options);
        if (!BecomeOwnerOfHome(home, error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        return RunSetAdminPassword(home, stdin, stdout, stderr);
    }
    if (showOnly) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        return RunShowCommand(HomeFolderOf(*options), showType, out, err);
    }
    if (options->printJournal)
        return PrintJournal(*options);
    // Half a gateway (no log, no journal, settings that cannot be saved) is worse than none: the
    // supervisor sees the failure and the message says what to fix.
    if (const QString problem =
            DataFolderWriteProblem(QDir(HomeFolderOf(*options)).filePath(QStringLiteral("data")));
        !problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return kExitDataFolderNotWritable;
    }
    // A local of main, so it lives until RunGateway has returned.
    THomeLock lock(HomeFolderOf(*options));
    const THomeLock::TResult locked = lock.tryLock(error);
    // Any result but Locked prints its message, yet only HeldElsewhere stops the start; with other
    // results the gateway runs on.
    if (locked != THomeLock::TResult::Locked)
        std::fprintf(stderr, "%s\n", qPrintable(error));
    if (locked == THomeLock::TResult::HeldElsewhere)
        return kExitHomeLocked;
    return RunGateway(app, *options, TEndpointFailure::Exit);
}
