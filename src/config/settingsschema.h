#pragma once
#include "config/settingstable.h"
#include "engine/typesettings.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The gateway's settings tables: their files in data/, their fields in order, and which fields
// hold passwords.

inline const QList<TTableId>& AllTables()
{
    static const QList<TTableId> all = {TTableId::Main,       TTableId::GenericXml, TTableId::Cmnet,
                                        TTableId::Fidelio,    TTableId::Icg,        TTableId::Winhms,
                                        TTableId::OperaXmlPos};
    return all;
}

QString TableFileName(TTableId id);        // e.g. "Roomgate.AConfig"
QList<TFieldDef> TableFields(TTableId id); // the current field list
// What a stored definition must hold: older versions wrote the main table with fewer fields (start-up
// upgrades it); every other table has only ever had its current fields.
TDefinitionRule StoredDefinitionRule(TTableId id);
QList<QByteArray> PasswordFields(TTableId id); // stored protected
// Names the slot of a password in the protected store ("Roomgate.Clarity_Password").
QByteArray PasswordSlot(TTableId id, const QByteArray& field);
