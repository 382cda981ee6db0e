/*
 * Signals a change only when the value differs, so two-way bindings settle.
 */
#include "testserver/testpmsfields.h"

void TTestPmsFields::assign(QString& field, const QString& value)
{
    if (field == value)
        return;
    field = value;
    emit changed();
}
