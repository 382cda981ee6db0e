#pragma once
#include "engine/typemodule.h"
#include "engine/typesettings.h"

#include <QList>

// What the settings code needs of one type module that stores settings and configures the engine.
struct TInterfaceRecord {
    int code = 0;
    QList<TBindingRow> bindings;
    TTypeExtras extras;
    TConfigureStep configure; // the type's settings read from a source, as the engine takes them
};

// One record per interface type that stores settings and configures the engine, in the list's order.
const QList<TInterfaceRecord>& InterfaceRecords();
// nullptr for Generic TCP and unknown codes: nothing is stored or configured for them.
const TInterfaceRecord* FindInterfaceRecord(int code);
