// The headless gateway.
#include "app/core/commandline.h"
#include "app/core/gatewayapp.h"
#include "app/core/unixsignalwatcher.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Room Gate"));
    QString error;
    const auto options = ParseGatewayOptions(QCoreApplication::arguments(), error);
    if (!options) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return error.contains(QStringLiteral("Usage:")) ? 0 : 2;
    }
    TGatewayApp gateway(*options);
    TUnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &TUnixSignalWatcher::terminationRequested, &app, [&gateway] {
        gateway.close();
        QCoreApplication::quit();
    });
    gateway.start();
    return app.exec();
}
