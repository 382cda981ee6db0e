#pragma once
#include "app/core/settingscontroller.h"

#include <QList>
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

// The part of --save after the type is known (item: its position in the window's list): the stored
// settings loaded as start-up loads them, the FIELD=VALUE assignments set and checked, then Save. Messages
// go to err as --save prints them; stored gets what was written. Returns --save's exit code.
int SaveStoredSettings(const QString& home, int item, const QStringList& assignments, QTextStream& err,
                       QList<TStoredValue>& stored);
