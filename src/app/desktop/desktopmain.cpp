/*
 * Builds the gateway, its window and the signal watcher as locals, wires them together and runs
 * the event loop until the window's closed signal quits it. The locals go in reverse order, so the
 * window is destroyed before the gateway it was given.
 */
#include "app/desktop/desktopmain.h"

#include "app/core/gatewayapp.h"
#include "app/core/unixsignalwatcher.h"
#include "app/desktop/mainwindow.h"

int RunDesktop(TExceptionLoggingApplication<QApplication>& app, const TGatewayOptions& options)
{
    TGatewayApp gateway(options);
    app.setUnhandledExceptionSink([&gateway](const QByteArray& message) { gateway.AppException(message); });
    TMainWindow window(gateway);
    QObject::connect(&window, &TMainWindow::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    TUnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &TUnixSignalWatcher::terminationRequested, &window, &QWidget::close);
    // The window's fields are bound to the settings model, which the reload fills.
    QObject::connect(&signalWatcher, &TUnixSignalWatcher::reloadRequested, &window,
                     [&gateway] { gateway.reloadSettings(); });
    gateway.start();
    window.show();
    const int exitCode = app.exec();
    // The sink holds a reference to the local gateway, while app outlives this call.
    app.setUnhandledExceptionSink({});
    return exitCode;
}
