#pragma once
#include "app/core/exceptionloggingapplication.h"
#include "app/core/gatewayapp.h"
#include "app/core/unixsignalwatcher.h"
#include "log/operatorlog.h"

#include <QCoreApplication>

// What a program does when its hotspot endpoint cannot listen: the window keeps running (a later Save
// tries again); a service ends so its supervisor sees the failure.
enum class TEndpointFailure { KeepRunning, Exit };
constexpr int kExitEndpointFailed = 3;

// Turns the detail lines on or off while the gateway runs (SIGUSR1), and says so.
inline void ToggleDetailLog(TOperatorLog& log)
{
    log.setLogEnabled(!log.LogEnabled());
    log.AddToLog(log.LogEnabled() ? QByteArray("Detail log on") : QByteArray("Detail log off"));
}

// What both programs do once their options are read: start the gateway, run the event loop with
// unhandled exceptions going to the operator log, on SIGHUP reload the stored settings, and on SIGINT
// or SIGTERM run the closing sequence and end.
template <typename TApp>
int RunGateway(TExceptionLoggingApplication<TApp>& app, const TGatewayOptions& options,
               TEndpointFailure onEndpointFailure = TEndpointFailure::KeepRunning)
{
    TGatewayApp gateway(options);
    app.setUnhandledExceptionSink([&gateway](const QByteArray& message) { gateway.AppException(message); });
    TUnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &TUnixSignalWatcher::terminationRequested, &app, [&gateway] {
        gateway.stopServing([&gateway] {
            gateway.close();
            QCoreApplication::quit();
        });
    });
    QObject::connect(&signalWatcher, &TUnixSignalWatcher::detailLogToggleRequested, &app,
                     [&gateway] { ToggleDetailLog(gateway.log()); });
    QObject::connect(&signalWatcher, &TUnixSignalWatcher::reloadRequested, &app,
                     [&gateway] { gateway.reloadSettings(); });
    if (!gateway.start() && onEndpointFailure == TEndpointFailure::Exit) {
        gateway.close();
        app.setUnhandledExceptionSink({});
        return kExitEndpointFailed;
    }
    const int exitCode = app.exec();
    app.setUnhandledExceptionSink({});
    return exitCode;
}
