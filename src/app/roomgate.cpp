// The desktop program: the gateway of roomgated with its main window, taking the same options.
#include "app/core/commandline.h"
#include "app/desktop/desktopmain.h"

#include <cstdio>

int main(int argc, char** argv)
{
    TExceptionLoggingApplication<QApplication> app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Room Gate"));
    QString error;
    const auto options = ParseGatewayOptions(QCoreApplication::arguments(), error);
    if (!options) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return error.contains(QStringLiteral("Usage:")) ? 0 : 2;
    }
    if (options->printVersion) {
        std::printf("%s\n", qPrintable(VersionText()));
        return 0;
    }
    return RunDesktop(app, *options);
}
