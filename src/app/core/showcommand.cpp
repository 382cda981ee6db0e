/*
 * Prints the stored settings without changing them. ReadShownFields loads them offline and
 * collects the damage, the stored type and the fields to show; RunShowCommand turns that into text
 * and adds the access and cache values of pmsini.ini. Fields of the active type come straight from
 * loading, while another type's own places are loaded over the model first. Exit codes are 0 for
 * shown, 1 for a failed load and 2 for an unknown type name.
 */
#include "app/core/showcommand.h"

#include "app/core/bindingvalues.h"
#include "app/core/interfacenames.h"
#include "app/core/offlinesettings.h"
#include "app/core/settingsbindings.h"
#include "config/plainfiles.h"

#include <QDir>

namespace {

// Passwords are masked here, before a value enters TShownFields, so users of that structure get
// "***" or an empty text. A field without a control definition is shown as plain text.
QString Shown(TSettingsModel& model, const QString& field)
{
    const TControlDef* def = TSettingsModel::Control(field);
    if (def && def->kind == TControlKind::Password)
        return model.text(field).isEmpty() ? QString() : QStringLiteral("***");
    if (def && def->kind == TControlKind::Check)
        return model.checked(field) ? QStringLiteral("1") : QStringLiteral("0");
    return QString::fromLocal8Bit(model.text(field));
}

// item must be a valid list position; callers rule out negative ones first.
QString TypeTitle(int item)
{
    const TInterfaceItem& i = TSettingsModel::InterfaceItems()[item];
    return QStringLiteral("%1 (%2)").arg(i.text).arg(i.code);
}

// The table lines that loading logged as damaged, without the exception marker.
QStringList Damage(const TOfflineSettings& settings)
{
    QStringList damaged;
    for (const QByteArray& line : settings.logLines()) {
        // Picks lines by the word "damaged", so other exceptions in the log are left out of this
        // list.
        if (!line.contains("damaged"))
            continue;
        const qsizetype at = line.indexOf("=== EXCEPTION: ");
        // The marker "=== EXCEPTION: " is 15 characters long: "=== EXCEPTION: table damaged"
        // becomes "table damaged". A line without it is kept whole.
        damaged.append(QString::fromLocal8Bit(at < 0 ? line : line.mid(at + 15)));
    }
    return damaged;
}

// Loading filled the active type's fields. Another type's own tables and files hold what it stored
// when it was saved; its fields in the main table belong to the active type now, so they show what a
// Save of that type would start from (the window's defaults), as the window would.
void LoadOwnPlaces(const TInterfaceRecord& record, TOfflineSettings& settings)
{
    // Works on a copy, since the record is shared by all callers and its bindings must stay
    // complete.
    TInterfaceRecord own = record;
    own.bindings.clear();
    for (const TBindingRow& row : record.bindings)
        if (row.place != TStorePlace(TTableId::Main))
            own.bindings.append(row);
    LoadIntoModel(own, settings.store(), settings.model());
}

} // namespace

int ReadShownFields(const QString& home, const QString& type, TShownFields& shown, QTextStream& err)
{
    TOfflineSettings settings(home);
    if (!settings.Load(err))
        return 1;
    // Filled in before the type name is checked, so that RunShowCommand can still print the damage
    // and the active interface when the name is unknown.
    shown.damaged = Damage(settings);
    shown.storedCode = settings.storedInterfaceCode();
    shown.item = TSettingsModel::ItemOfCode(shown.storedCode);
    if (!type.isEmpty()) {
        shown.item = InterfaceItemOfName(type);
        if (shown.item < 0) {
            err << "Unknown interface type \"" << type << "\"; one of "
                << InterfaceTypeNames().join(QStringLiteral(", ")) << Qt::endl;
            return 2;
        }
    }
    // Nothing usable is stored and no type was asked for: a success with an empty field list.
    if (shown.item < 0)
        return 0;
    const int code = TSettingsModel::CodeOfItem(shown.item);
    // Skipped for the active type, whose fields loading has already filled, main table included.
    if (const TInterfaceRecord* record = FindInterfaceRecord(code); record && code != shown.storedCode)
        LoadOwnPlaces(*record, settings);
    for (const QString& field : FieldNamesOfGroup(TSettingsModel::InterfaceItems()[shown.item].group))
        shown.fields.append({field, Shown(settings.model(), field)});
    return 0;
}

int RunShowCommand(const QString& home, const QString& type, QTextStream& out, QTextStream& err)
{
    TShownFields shown;
    QString messages;
    // Messages are held back because their place depends on the result: those of loading go before
    // the report, an unknown type name after the active interface.
    QTextStream problems(&messages);
    const int code = ReadShownFields(home, type, shown, problems);
    const QString dataDir = QDir(home).filePath(QStringLiteral("data"));
    // Warnings of loading come first, as they did when they were printed while loading.
    if (code == 1 || (code == 0 && !messages.isEmpty()))
        err << messages;
    if (code == 1)
        return 1;
    out << "Settings in " << dataDir << Qt::endl;
    for (const QString& line : shown.damaged)
        out << "Damaged: " << line << Qt::endl;
    // Looked up again from the stored code, because shown.item may be the type that was asked for.
    const int storedItem = TSettingsModel::ItemOfCode(shown.storedCode);
    out << "Active interface: " << (storedItem < 0 ? QStringLiteral("none stored") : TypeTitle(storedItem))
        << Qt::endl;
    // The damage and the active interface are already printed by now, so a mistyped name still
    // gets that much of an answer.
    if (code == 2) {
        err << messages;
        return 2;
    }
    if (shown.item >= 0) {
        const bool active = TSettingsModel::CodeOfItem(shown.item) == shown.storedCode;
        out << "Fields of " << TypeTitle(shown.item) << (active ? ":" : ", not the active type:") << Qt::endl;
        for (const auto& [field, value] : shown.fields)
            out << "  " << field << " = " << value << Qt::endl;
    }
    // An unreadable pmsini.ini costs only these last lines: it gives a warning, and the exit code
    // stays 0 because the fields are already printed.
    try {
        const TPmsIni ini = ReadPmsIni(dataDir);
        out << "Remote settings (\"/sett\") allowed from: "
            << ini.settingsAllowList.join(QStringLiteral(", ")) << Qt::endl;
        // A missing monitoring list and an empty one look different: the first prints as "/sett",
        // the second prints nothing after the colon.
        out << "Monitoring (\"/health\", \"/metrics\") allowed from: "
            << (ini.monitoringAllowList ? ini.monitoringAllowList->join(QStringLiteral(", "))
                                        : QStringLiteral("as \"/sett\""))
            << Qt::endl;
        out << "Guest cache: KeepDays = " << ini.cacheKeepDays << ", MaxEntries = " << ini.cacheMaxEntries
            << Qt::endl;
    } catch (const std::exception& e) {
        err << "Warning: " << e.what() << Qt::endl;
    }
    return 0;
}
