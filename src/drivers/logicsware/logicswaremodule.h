#pragma once
#include "engine/typemodule.h"

#include <QByteArray>

class TPmsEngine;

// Logicsware: an HTTP server; only its address is set.
struct TLogicswareSettings {
    QByteArray address;
};

TTypeModule LogicswareModule();
// Logicsware's Configure operation.
void ConfigureLogicsware(TPmsEngine& engine, const QByteArray& address, bool guestPays);
