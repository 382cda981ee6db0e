// The headless gateway.
#include "app/core/commandline.h"
#include "app/core/gatewaymain.h"
#include "app/core/savecommand.h"
#include "app/daemon/epolleventdispatcher.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    // The daemon's own epoll loop (see epolleventdispatcher.h); ROOMGATE_EVENT_DISPATCHER=qt keeps Qt's.
    if (qgetenv("ROOMGATE_EVENT_DISPATCHER") != "qt") {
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
    const bool saveOnly = TakeSaveArguments(arguments, saveArguments);
    const auto options = ParseGatewayOptions(arguments, error);
    if (!options) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return error.contains(QStringLiteral("Usage:")) ? 0 : 2;
    }
    if (saveOnly) {
        QTextStream out(stdout);
        QTextStream err(stderr);
        return RunSaveCommand(options->home, saveArguments, out, err);
    }
    return RunGateway(app, *options);
}
