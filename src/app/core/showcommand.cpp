#include "app/core/showcommand.h"

#include "app/core/bindingvalues.h"
#include "app/core/interfacenames.h"
#include "app/core/offlinesettings.h"
#include "app/core/settingsbindings.h"
#include "config/plainfiles.h"

namespace
{

QString Shown(TSettingsModel& model, const QString& field)
{
    const TControlDef* def = TSettingsModel::Control(field);
    if (def && def->kind == TControlKind::Password)
        return model.text(field).isEmpty() ? QString() : QStringLiteral("***");
    if (def && def->kind == TControlKind::Check)
        return model.checked(field) ? QStringLiteral("1") : QStringLiteral("0");
    return QString::fromLocal8Bit(model.text(field));
}

QString TypeTitle(int item)
{
    const TInterfaceItem& i = TSettingsModel::InterfaceItems()[item];
    return QStringLiteral("%1 (%2)").arg(i.text).arg(i.code);
}

// The table lines that loading logged as damaged, without the exception marker.
void PrintDamage(const TOfflineSettings& settings, QTextStream& out)
{
    for (const QByteArray& line : settings.logLines()) {
        if (!line.contains("damaged"))
            continue;
        const qsizetype at = line.indexOf("=== EXCEPTION: ");
        out << "Damaged: " << QString::fromLocal8Bit(at < 0 ? line : line.mid(at + 15)) << Qt::endl;
    }
}

// Loading filled the active type's fields. Another type's own tables and files hold what it stored
// when it was saved; its fields in the main table belong to the active type now, so they show what a
// Save of that type would start from (the window's defaults), as the window would.
void LoadOwnPlaces(const TInterfaceRecord& record, TOfflineSettings& settings)
{
    TInterfaceRecord own = record;
    own.bindings.clear();
    for (const TBindingRow& row : record.bindings)
        if (row.place != TStorePlace(TTableId::Main))
            own.bindings.append(row);
    LoadIntoModel(own, settings.store(), settings.model());
}

} // namespace

int RunShowCommand(const QString& home, const QString& type, QTextStream& out, QTextStream& err)
{
    TOfflineSettings settings(home);
    if (!settings.Load(err))
        return 1;
    out << "Settings in " << settings.dataDir() << Qt::endl;
    PrintDamage(settings, out);
    const int storedCode = settings.storedInterfaceCode();
    const int storedItem = TSettingsModel::ItemOfCode(storedCode);
    out << "Active interface: " << (storedItem < 0 ? QStringLiteral("none stored") : TypeTitle(storedItem))
        << Qt::endl;

    int item = storedItem;
    if (!type.isEmpty()) {
        item = InterfaceItemOfName(type);
        if (item < 0) {
            err << "Unknown interface type \"" << type << "\"; one of "
                << InterfaceTypeNames().join(QStringLiteral(", ")) << Qt::endl;
            return 2;
        }
    }
    if (item >= 0) {
        const int code = TSettingsModel::CodeOfItem(item);
        const bool active = code == storedCode;
        if (const TInterfaceRecord* record = FindInterfaceRecord(code); record && !active)
            LoadOwnPlaces(*record, settings);
        out << "Fields of " << TypeTitle(item) << (active ? ":" : ", not the active type:") << Qt::endl;
        for (const QString& field : FieldNamesOfGroup(TSettingsModel::InterfaceItems()[item].group))
            out << "  " << field << " = " << Shown(settings.model(), field) << Qt::endl;
    }
    try {
        const TPmsIni ini = ReadPmsIni(settings.dataDir());
        out << "Remote settings (\"/sett\") allowed from: "
            << ini.settingsAllowList.join(QStringLiteral(", ")) << Qt::endl;
        out << "Monitoring (\"/health\", \"/metrics\") allowed from: "
            << (ini.monitoringAllowList ? ini.monitoringAllowList->join(QStringLiteral(", "))
                                        : QStringLiteral("as \"/sett\""))
            << Qt::endl;
    } catch (const std::exception& e) {
        err << "Warning: " << e.what() << Qt::endl;
    }
    return 0;
}
