#pragma once
#include "engine/typemodule.h"

#include <QByteArray>

class TPmsEngine;

// ICG: the PMS's SQL Server database.
struct TIcgSettings {
    qint32 authentication = 0; // list position: 0 Windows, 1 SQL Server
    QByteArray server, port, user, password;
    bool pricesFromHotspot = false, taxIncluded = false;
    QByteArray articleCode;    // trimmed
    QByteArray connectionText; // built from the trimmed fields (IcgConnectionText)
};

TTypeModule IcgModule();
// ICG's Configure operation.
void ConfigureIcg(TPmsEngine& engine, const QByteArray& connectionString, bool guestPays,
                  bool pricesFromHotspot, bool taxIncluded, const QByteArray& articleCode);

// The ICG database connection text built from the trimmed fields.
QByteArray IcgConnectionText(bool windowsAuthentication, const QByteArray& server, const QByteArray& port,
                             const QByteArray& user, const QByteArray& password,
                             const QByteArray& computerName);
