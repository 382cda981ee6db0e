/*
 * Describes a type by name, list item and port field alone, with the name check off and no driver
 * or configure step set.
 */
#include "drivers/generictcp/generictcpmodule.h"

#include "engine/enginetypes.h"

TTypeModule GenericTcpModule()
{
    TTypeModule m;
    m.row.code = InterfaceCodes::GenericTcp;
    m.row.name = "Generic TCP";
    m.row.appliesNameCheck = false;
    m.item = ListItem("Generic TCP");
    m.group =
        TGroupDef{"Group_KW_TCP", " Generic TCP ", {Controls::PortEdit("Edit_KWTCP_Port", "Port", "80")}};
    return m;
}
