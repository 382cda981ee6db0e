#pragma once
#include "app/core/gatewayapp.h"

#include <QStringList>
#include <optional>

// Reads the options both programs share: --home DIR, --port N, --listen ADDR, --test-server [PORT],
// --detail-log, and the daemon's --journal [--since DATE] [--csv].
// On a bad option, error tells why and nullopt is returned.
std::optional<TGatewayOptions> ParseGatewayOptions(const QStringList& arguments, QString& error);
