#pragma once
#include "engine/typemodule.h"

#include <QByteArray>

class TPmsEngine;

// Micros (TCP or serial port) and IDS-Micros (TCP), which share the driver.
struct TMicrosSettings {
    QByteArray address, port, workstation, workstationNum;
    QByteArray paymentMethod; // trimmed
    bool useComPort = false;
    QByteArray comPortName;
    qint32 baudIndex = 0;
};

TTypeModule MicrosModule();
TTypeConfiguration MicrosConfiguration(int code, const TMicrosSettings& settings, bool guestPays);
// The Configure operation the three Micros-framed types share: kind 0 InnQuest, 1 Micros, 2 IDS-Micros.
void ConfigureMicros(TPmsEngine& engine, int kind, const QByteArray& address, const QByteArray& port,
                     const QByteArray& workstation, const QByteArray& workstationNum, bool guestPays,
                     bool useComPort = false, const QByteArray& comPortName = {}, int baudRateIndex = 0,
                     const QByteArray& paymentMethod = {});
