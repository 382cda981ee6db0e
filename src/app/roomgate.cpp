// The desktop program. Until its window exists it runs the same gateway under QApplication.
#include "app/core/commandline.h"
#include "app/core/gatewaymain.h"

#include <QApplication>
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
    return RunGateway(app, *options);
}
