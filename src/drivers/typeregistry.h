#pragma once
#include "engine/interfacetype.h"
#include "engine/typemodule.h"

#include <QList>

// The interface types this gateway speaks: one module per type, in the order of the window's list.
// Adding a type is a folder of its own under drivers/ and one line in typeregistry.cpp.
const QList<TTypeModule>& TypeModules();
// nullptr for a code no module has.
const TTypeModule* FindTypeModule(int code);
// The rows of every module, looked up by code.
const TInterfaceTable& BuiltInInterfaceTypes();
