#pragma once
#include "app/core/exceptionloggingapplication.h"

#include <QApplication>

struct TGatewayOptions;

// The desktop program once its options are read: the gateway with its main window. Closing the window
// (or SIGINT / SIGTERM, which close it) runs the closing sequence and ends the program.
int RunDesktop(TExceptionLoggingApplication<QApplication>& app, const TGatewayOptions& options);
