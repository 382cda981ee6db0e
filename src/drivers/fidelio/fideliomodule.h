#pragma once
#include "engine/typemodule.h"

#include <QByteArray>

class TPmsEngine;

// Fidelio: a SOAP web service.
struct TFidelioSettings {
    QByteArray address, user, password, servicePath, departmentCode, currency, description;
    QByteArray serviceLocation; // "http://" + address + service path, both trimmed
};

TTypeModule FidelioModule();
// Fidelio's Configure operation; location is where the web service lives.
void ConfigureFidelio(TPmsEngine& engine, const QByteArray& location, const QByteArray& departmentCode,
                      bool guestPays, const QByteArray& user, const QByteArray& password,
                      const QByteArray& currency, const QByteArray& description);
