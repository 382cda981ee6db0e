#pragma once
#include <QString>
#include <QTextStream>

// "--show [TYPE]": what a home stores, by the field names --save takes. The active interface type (or
// the one named), every field of it with passwords as "***", the small switches and who may use
// "/sett". A damaged table is said so (its defaults are what a gateway would use, and what is shown).
// Returns the process exit code (0 shown, 1 the settings cannot be read, 2 an unknown type).
int RunShowCommand(const QString& home, const QString& type, QTextStream& out, QTextStream& err);
