#pragma once
class TPmsEngine;

// Creates the driver of every interface type and registers it with the engine under its code(s).
void RegisterBuiltInDrivers(TPmsEngine& engine);
