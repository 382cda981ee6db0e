/*
 * Scans the rows in order for a code, falling back to one shared static row when none matches.
 */
#include "engine/interfacetype.h"

const TInterfaceType& TInterfaceTable::row(int code) const
{
    for (const TInterfaceType& r : m_rows)
        if (r.code == code)
            return r;
    static const TInterfaceType unknown = [] {
        TInterfaceType r;
        r.name = "unknown";
        r.appliesNameCheck = false;
        return r;
    }();
    return unknown;
}
