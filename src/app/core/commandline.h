#pragma once
#include "app/core/gatewayapp.h"

#include <QStringList>
#include <optional>

// Reads the options both programs share: --home DIR, --port N, --listen ADDR, --test-server [PORT],
// --detail-log, --version, --admin-port P, --admin-listen ADDR, --set-admin-password, and the daemon's
// --journal [--since TIME] [--last N] [--room R] [--mac M]
// [--csv].
// On a bad option, error tells why and nullopt is returned.
std::optional<TGatewayOptions> ParseGatewayOptions(const QStringList& arguments, QString& error);

// "Roomgate 0.1": what --version prints.
QString VersionText();
// "--show [TYPE]" taken out of arguments (TYPE empty when not given); false when there is none.
bool TakeShowArguments(QStringList& arguments, QString& type);
