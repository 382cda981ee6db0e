#pragma once
#include "engine/typemodule.h"

// Generic TCP: listed and its port shown, but nothing is stored or configured for it and it has no
// driver; choosing it leaves the engine on the type it had.
TTypeModule GenericTcpModule();
