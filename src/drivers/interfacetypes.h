#pragma once
#include "engine/interfacetype.h"

// The one table of interface types: one row per code, with its driver factory where a driver exists.
const TInterfaceTable& BuiltInInterfaceTypes();
