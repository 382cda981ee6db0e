#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTextStream>

// "--show [TYPE]": what a home stores, by the field names --save takes. The active interface type (or
// the one named), every field of it with passwords as "***", the small switches and who may use
// "/sett". A damaged table is said so (its defaults are what a gateway would use, and what is shown).
// Returns the process exit code (0 shown, 1 the settings cannot be read, 2 an unknown type).
int RunShowCommand(const QString& home, const QString& type, QTextStream& out, QTextStream& err);

// What --show lists of a type's fields, for another face of it (the admin page).
struct TShownFields {
    int storedCode = 0; // the type the main table names; 0 when none is stored (or it is damaged)
    int item = -1;      // the type shown (position in the window's list); -1 when none
    QList<QPair<QString, QString>> fields; // name and shown value, in the window's order
    QStringList damaged;                   // the tables loading found damaged, as --show says them
};
// The fields of the type named (the stored type when empty) as --show prints them. Returns --show's exit
// code; its messages go to err.
int ReadShownFields(const QString& home, const QString& type, TShownFields& shown, QTextStream& err);
