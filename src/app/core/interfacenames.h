#pragma once
#include <QString>
#include <QStringList>

// The names an operator types for an interface type on the command line: the window's list text
// ("Opera XML-POS (IFC 5009-313)"), its short form without the part in brackets ("Opera XML-POS"), the
// names the README and docs use ("Comtrol UHLL"), the simulators' names (opera, ids, uhll, ...) and the
// code, all without regard to letter case.

// The position in the window's interface list; -1 for a name no type has.
int InterfaceItemOfName(const QString& name);
// "\"Protel\" (1)", ... for messages that list the choices.
QStringList InterfaceTypeNames();
// Whether a field name belongs to the settings of the type's group (or is common to every type).
bool FieldBelongsToGroup(const QString& field, const QString& group);
// The common fields, then the group's own, in the window's order.
QStringList FieldNamesOfGroup(const QString& group);
