#pragma once
#include "engine/typemodule.h"

// IDS-Micros: the Micros driver over TCP; its settings are TMicrosSettings (drivers/micros/microsmodule.h).
TTypeModule IdsMicrosModule();
