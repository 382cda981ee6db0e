#pragma once
#include "engine/typemodule.h"

// Code 15: only the hotspot side knows it (no list item, no settings, no driver); its answers carry a
// discount and a reservation number.
TTypeModule HotspotOnlyModule();
