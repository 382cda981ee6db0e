#pragma once
#include "engine/typemodule.h"

#include <QByteArray>

class TPmsEngine;

// Comtrol Lodging Link (UHLL): a TCP link to the DMM.
struct TUhllSettings {
    QByteArray address, port, dmmId;
};

TTypeModule UhllModule();
// UHLL's Configure operation; UHLL always posts, whatever the window's guests-pay setting.
void ConfigureUhll(TPmsEngine& engine, const QByteArray& address, const QByteArray& port,
                   const QByteArray& dmmId);
