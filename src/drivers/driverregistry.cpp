/*
 * Builds three drivers, each constructed with the engine passed in, and registers every one with
 * that engine under its own interface code, one driver to a code.
 */
#include "drivers/driverregistry.h"

#include "drivers/http/genericxmldriver.h"
#include "drivers/link/operaxmlposdriver.h"
#include "drivers/link/proteldriver.h"
#include "engine/pmsengine.h"

void RegisterBuiltInDrivers(TPmsEngine& engine)
{
    // one line per interface type: engine.RegisterDriver(code, new TXxxDriver(engine));
    engine.RegisterDriver(InterfaceCodes::GenericXml, new TGenericXmlDriver(engine));
    engine.RegisterDriver(InterfaceCodes::Protel, new TProtelDriver(engine));
    engine.RegisterDriver(InterfaceCodes::OperaXmlPos, new TOperaXmlPosDriver(engine));
}
