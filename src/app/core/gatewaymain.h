#pragma once
#include "app/core/exceptionloggingapplication.h"
#include "app/core/gatewayapp.h"
#include "app/core/unixsignalwatcher.h"

#include <QCoreApplication>

// What both programs do once their options are read: start the gateway, run the event loop with
// unhandled exceptions going to the operator log, and on SIGINT or SIGTERM run the closing sequence
// and end.
template <typename TApp> int RunGateway(TExceptionLoggingApplication<TApp>& app, const TGatewayOptions& options)
{
    TGatewayApp gateway(options);
    app.setUnhandledExceptionSink([&gateway](const QByteArray& message) { gateway.AppException(message); });
    TUnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &TUnixSignalWatcher::terminationRequested, &app, [&gateway] {
        gateway.close();
        QCoreApplication::quit();
    });
    gateway.start();
    const int exitCode = app.exec();
    app.setUnhandledExceptionSink({});
    return exitCode;
}
