#pragma once
#include "engine/typemodule.h"

#include <QByteArray>

class TPmsEngine;

// Clarity: an HTTP or HTTPS gateway.
struct TClaritySettings {
    QByteArray address;
    bool ssl = false;
    qint32 category = 0; // the posting category
    QByteArray user, password, wlapp, service, mgwlpn;
    QByteArray caFile; // PEM certificates to trust besides the system's (a self-signed PMS gateway)
};

TTypeModule ClarityModule();
TTypeConfiguration ClarityConfiguration(const TClaritySettings& settings, bool guestPays);
// Clarity's Configure operation.
void ConfigureClarity(TPmsEngine& engine, const QByteArray& address, bool ssl, qint32 category,
                      const QByteArray& wlapp, const QByteArray& mgwlpn, const QByteArray& service,
                      const QByteArray& user, const QByteArray& password, bool guestPays,
                      const QByteArray& caFile = {});
