/*
 * Sets only row fields; item, group, bindings and configure step keep TTypeModule's defaults.
 */
#include "drivers/hotspotonly/hotspotonlymodule.h"

#include "engine/enginetypes.h"

TTypeModule HotspotOnlyModule()
{
    TTypeModule m;
    m.row.code = InterfaceCodes::HotspotOnly15;
    m.row.name = "Hotspot (15)";
    m.row.appliesNameCheck = false;
    m.row.answerVariant = TAnswerVariant::DiscountAndResNumber;
    return m;
}
