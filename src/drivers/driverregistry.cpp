#include "drivers/driverregistry.h"

#include "drivers/http/genericxmldriver.h"
#include "engine/pmsengine.h"

void RegisterBuiltInDrivers(TPmsEngine& engine)
{
    // one line per interface type: engine.RegisterDriver(code, new TXxxDriver(engine));
    engine.RegisterDriver(InterfaceCodes::GenericXml, new TGenericXmlDriver(engine));
}
