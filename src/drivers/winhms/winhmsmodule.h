/*
 * Declares the WINHMS settings, held as text, and the functions that describe the type and
 * configure the engine with it.
 */
#pragma once
#include "engine/typemodule.h"

#include <QByteArray>

class TPmsEngine;

// WINHMS: a TCP link.
struct TWinhmsSettings {
    // ConfigureWinhms fills these by position; keep the order.
    QByteArray address, port, narration, revenueId;
};

TTypeModule WinhmsModule();
// WINHMS's Configure operation.
void ConfigureWinhms(TPmsEngine& engine, const QByteArray& address, const QByteArray& port,
                     const QByteArray& narration, const QByteArray& revenueId, bool guestPays);
