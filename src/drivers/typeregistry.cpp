/*
 * Holds the one list of interface type modules and answers lookups from it. The first call to
 * TypeModules builds every module, passing each through Registered, and keeps the result for the
 * life of the program. FindTypeModule searches that list, and BuiltInInterfaceTypes copies its
 * rows into a table of its own, also once.
 */
#include "drivers/typeregistry.h"

#include "drivers/clarity/claritymodule.h"
#include "drivers/cmnet/cmnetmodule.h"
#include "drivers/fidelio/fideliomodule.h"
#include "drivers/generictcp/generictcpmodule.h"
#include "drivers/genericxml/genericxmlmodule.h"
#include "drivers/hotspotonly/hotspotonlymodule.h"
#include "drivers/icg/icgmodule.h"
#include "drivers/idsmicros/idsmicrosmodule.h"
#include "drivers/innquest/innquestmodule.h"
#include "drivers/logicsware/logicswaremodule.h"
#include "drivers/micros/microsmodule.h"
#include "drivers/operaxmlpos/operaxmlposmodule.h"
#include "drivers/protel/protelmodule.h"
#include "drivers/uhll/uhllmodule.h"
#include "drivers/winhms/winhmsmodule.h"

namespace {

// The list item names its module's code and settings group.
TTypeModule Registered(TTypeModule module)
{
    // Item and group are both optional: a module without an item passes through unchanged, and an
    // item without a group gets an empty group name.
    if (module.item) {
        module.item->code = module.row.code;
        module.item->group = module.group ? module.group->name : QString();
    }
    return module;
}

QList<TTypeModule> Modules()
{
    return {
        Registered(ProtelModule()),      Registered(ClarityModule()),     Registered(LogicswareModule()),
        Registered(InnQuestModule()),    Registered(MicrosModule()),      Registered(GenericXmlModule()),
        Registered(GenericTcpModule()),  Registered(CmnetModule()),       Registered(FidelioModule()),
        Registered(IcgModule()),         Registered(WinhmsModule()),      Registered(IdsMicrosModule()),
        Registered(OperaXmlPosModule()), Registered(HotspotOnlyModule()), Registered(UhllModule()),
    };
}

} // namespace

const QList<TTypeModule>& TypeModules()
{
    // The list is const and static, so pointers into it, such as those FindTypeModule returns,
    // stay valid after the call.
    static const QList<TTypeModule> modules = Modules();
    return modules;
}

const TTypeModule* FindTypeModule(int code)
{
    // The first match wins, so a second module with the same code would never be found here.
    for (const TTypeModule& module : TypeModules())
        if (module.row.code == code)
            return &module;
    return nullptr;
}

const TInterfaceTable& BuiltInInterfaceTypes()
{
    static const TInterfaceTable table = [] {
        QList<TInterfaceType> rows;
        for (const TTypeModule& module : TypeModules())
            rows.append(module.row);
        return TInterfaceTable(rows);
    }();
    return table;
}
