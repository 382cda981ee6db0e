#pragma once
#include <QString>
#include <QStringList>
#include <QTextStream>

// "--save TYPE [FIELD=VALUE ...]": the Save of the settings window without a window. The pieces of
// the command line that belong to it are taken out of `arguments` (what is left are the gateway's
// own options, such as --home). False when the command line has no --save.
bool TakeSaveArguments(QStringList& arguments, QStringList& saveArguments);

// Loads the stored settings as start-up does, sets the chosen type and the given fields, checks them,
// runs Save and prints what it stored. A wrong type or field name, or a non-number where a number
// belongs, stores nothing. Returns the process exit code (0 stored, 1 a file failed, 2 bad input).
int RunSaveCommand(const QString& home, const QStringList& saveArguments, QTextStream& out, QTextStream& err);
