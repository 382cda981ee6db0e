#include "drivers/driverregistry.h"

#include "engine/pmsengine.h"

void RegisterBuiltInDrivers(TPmsEngine& engine)
{
    (void)engine; // one line per interface type: engine.RegisterDriver(code, new TXxxDriver(engine));
}
