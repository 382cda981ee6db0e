/*
 * Narrows the type modules to those with a configure step and finds them by interface code.
 */
#include "app/core/settingsbindings.h"

#include "drivers/typeregistry.h"

const QList<TInterfaceRecord>& InterfaceRecords()
{
    // Built once, on the first call, so the pointers FindInterfaceRecord returns stay valid
    // afterwards.
    static const QList<TInterfaceRecord> records = [] {
        QList<TInterfaceRecord> configured;
        for (const TTypeModule& module : TypeModules())
            if (module.configure)
                configured.append({module.row.code, module.bindings, module.extras, module.configure});
        return configured;
    }();
    return records;
}

const TInterfaceRecord* FindInterfaceRecord(int code)
{
    for (const TInterfaceRecord& record : InterfaceRecords())
        if (record.code == code)
            return &record;
    return nullptr;
}
