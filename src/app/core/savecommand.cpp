/*
 * Runs "--save" without a window: the command line is split, the type name is turned into a list
 * position, and the given fields are laid over the stored settings before the settings controller
 * saves them. TakeSaveArguments has to run first, because RunSaveCommand expects the type as the
 * first entry and the assignments after it. SaveStoredSettings does the loading, checking and
 * writing and reports its own errors to err, so RunSaveCommand adds output only after a success.
 */
#include "app/core/savecommand.h"

#include "app/core/interfacenames.h"
#include "app/core/offlinesettings.h"
#include "app/core/settingsbindings.h"
#include "app/core/settingscontroller.h"
#include "config/settingsmodel.h"
#include "config/settingsstore.h"

#include <QCoreApplication>
#include <QDir>

bool TakeSaveArguments(QStringList& arguments, QStringList& saveArguments)
{
    const int at = arguments.indexOf(QStringLiteral("--save"));
    if (at < 0)
        return false;
    // With "--save" gone, at is the index of the word that followed it, and each takeAt moves the
    // next word there. "gw --save T A=1 --home x" gives T and A=1 and leaves "gw --home x";
    // "--save --home x" gives an empty list, which RunSaveCommand reports as a missing type.
    arguments.removeAt(at);
    saveArguments.clear();
    if (at < arguments.size() && !arguments[at].startsWith(QStringLiteral("--")))
        saveArguments.append(arguments.takeAt(at)); // TYPE
    while (at < arguments.size() && !arguments[at].startsWith(QStringLiteral("--")))
        saveArguments.append(arguments.takeAt(at)); // FIELD=VALUE
    return true;
}

int RunSaveCommand(const QString& home, const QStringList& saveArguments, QTextStream& out, QTextStream& err)
{
    if (saveArguments.isEmpty()) {
        err << "--save needs an interface type: " << InterfaceTypeNames().join(QStringLiteral(", "))
            << Qt::endl;
        return 2;
    }
    const int item = InterfaceItemOfName(saveArguments.first());
    if (item < 0) {
        err << "Unknown interface type \"" << saveArguments.first() << "\"; one of "
            << InterfaceTypeNames().join(QStringLiteral(", ")) << Qt::endl;
        return 2;
    }
    QList<TStoredValue> stored;
    if (const int code = SaveStoredSettings(home, item, saveArguments.mid(1), err, stored); code != 0)
        return code;
    out << "Stored for " << TSettingsModel::InterfaceItems()[item].text << ":" << Qt::endl;
    for (const TStoredValue& v : stored) {
        out << "  " << v.file;
        if (!v.field.isEmpty())
            out << "  " << v.field;
        out << " = " << v.value << Qt::endl;
    }
    if (!FindInterfaceRecord(TSettingsModel::CodeOfItem(item)))
        out << "Generic TCP stores no settings; the next start uses the type stored before." << Qt::endl;
    out << "A running gateway applies them at its next start, or at once on SIGHUP (systemctl reload "
           "roomgated)."
        << Qt::endl;
    return 0;
}

int SaveStoredSettings(const QString& home, int item, const QStringList& assignments, QTextStream& err,
                       QList<TStoredValue>& stored)
{
    // The window would show the stored settings; fields not given keep them.
    TOfflineSettings settings(home.isEmpty() ? QCoreApplication::applicationDirPath() : home);
    if (!settings.Load(err))
        return 1;
    TSettingsModel& model = settings.model();
    TSettingsController& controller = settings.controller();

    // The type is chosen before the assignments, since ValidateForSave and Save work on the
    // model's current type. item indexes InterfaceItems() unchecked, so the caller must pass a
    // valid position.
    model.setCurrentItem(item);
    const QString group = TSettingsModel::InterfaceItems()[item].group;
    for (const QString& assignment : assignments) {
        // Only the first '=' splits, so "F=a=b" sets F to "a=b" and "F=" sets an empty text. A
        // word without '=' is reported as an unknown field.
        const int eq = assignment.indexOf(QLatin1Char('='));
        const QString field = eq < 0 ? assignment : assignment.left(eq);
        if (eq < 0 || !FieldBelongsToGroup(field, group)) {
            err << "Unknown field \"" << field << "\" for " << TSettingsModel::InterfaceItems()[item].text
                << "; fields: " << FieldNamesOfGroup(group).join(QStringLiteral(", ")) << Qt::endl;
            return 2;
        }
        const QString problem = model.setFromText(field, assignment.mid(eq + 1));
        if (!problem.isEmpty()) {
            err << problem << Qt::endl;
            return 2;
        }
    }
    // Save writes pmsini.ini before it checks the type's own numbers, so checking here first keeps
    // bad input from storing a part, and gives exit code 2 instead of 1.
    if (const QString problem = controller.ValidateForSave(); !problem.isEmpty()) {
        err << "Nothing stored: " << problem << Qt::endl;
        return 2;
    }

    const bool ok = controller.Save();
    for (const QByteArray& line : settings.logLines())
        if (line.contains("=== EXCEPTION"))
            err << line << Qt::endl;
    if (!ok) {
        // Never "Stored" for what was not: name only the files written before the failure.
        err << "Not stored: the settings could not be written (see above)." << Qt::endl;
        if (!controller.lastStored().isEmpty()) {
            err << "Written before the failure:" << Qt::endl;
            for (const TStoredValue& v : controller.lastStored())
                err << "  " << v.file << (v.field.isEmpty() ? QString() : QStringLiteral("  ") + v.field)
                    << " = " << v.value << Qt::endl;
        }
        return 1;
    }
    // Filled on success only; after a failure the caller's list is left as it was.
    stored = controller.lastStored();
    return 0;
}
