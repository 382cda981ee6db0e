#pragma once
#include "engine/typemodule.h"

#include <QByteArray>

class TPmsEngine;

// Protel: a TCP link to the PMS's interface port.
struct TProtelSettings {
    QByteArray address, port;
    qint32 productGroup = 0, taxClass = 0, outlet = 0, user = 0;
};

TTypeModule ProtelModule();
TTypeConfiguration ProtelConfiguration(const TProtelSettings& settings, bool guestPays);
// Protel's Configure operation.
void ConfigureProtel(TPmsEngine& engine, const QByteArray& address, const QByteArray& port,
                     qint32 productGroup, qint32 taxClass, qint32 outlet, qint32 user, bool guestPays);
