/*
 * Turns what an operator types for an interface type into a position in the settings model's list,
 * and lists the field names that go with a group. A name is tried as a number, then against the
 * list's texts, then against the aliases, and the first match decides. Aliases and numbers are
 * codes, not positions, so both go through ItemOfCode.
 */
#include "app/core/interfacenames.h"

#include "config/settingsmodel.h"
#include "engine/enginetypes.h"

#include <QHash>

namespace {

// Names beside the window's texts, for the code they stand for.
const QHash<QString, int>& Aliases()
{
    using namespace InterfaceCodes;
    // Keys must be lower case, since the lookup lowers the typed name first. Several keys may
    // share one code.
    static const QHash<QString, int> aliases = {
        {QStringLiteral("protel"), Protel},
        {QStringLiteral("clarity"), Clarity},
        {QStringLiteral("logicsware"), Logicsware},
        {QStringLiteral("innquest"), InnQuest},
        {QStringLiteral("micros"), Micros},
        {QStringLiteral("genericxml"), GenericXml},
        {QStringLiteral("generic-xml"), GenericXml},
        {QStringLiteral("generictcp"), GenericTcp},
        {QStringLiteral("cmnet"), Cmnet},
        {QStringLiteral("fidelio"), Fidelio},
        {QStringLiteral("icg"), Icg},
        {QStringLiteral("winhms"), Winhms},
        {QStringLiteral("ids"), IdsMicros},
        {QStringLiteral("idsmicros"), IdsMicros},
        {QStringLiteral("opera"), OperaXmlPos},
        {QStringLiteral("operaxmlpos"), OperaXmlPos},
        {QStringLiteral("uhll"), ComtrolUhll},
        {QStringLiteral("comtrol uhll"), ComtrolUhll},
        {QStringLiteral("comtrol"), ComtrolUhll},
    };
    return aliases;
}

} // namespace

int InterfaceItemOfName(const QString& name)
{
    bool isNumber = false;
    const int code = name.toInt(&isNumber);
    // A number is final: it is taken as a code and never compared with the texts or aliases.
    if (isNumber)
        return TSettingsModel::ItemOfCode(code);
    const auto& items = TSettingsModel::InterfaceItems();
    for (int i = 0; i < items.size(); ++i) {
        const QString& text = items[i].text;
        // "Opera XML-POS (IFC 5009-313)" is cut at " (" to "Opera XML-POS"; a text without
        // brackets stays whole.
        const QString shortText = text.section(QStringLiteral(" ("), 0, 0); // "Fidelio", "Opera XML-POS"
        if (text.compare(name, Qt::CaseInsensitive) == 0 || shortText.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    const auto alias = Aliases().constFind(name.trimmed().toLower());
    return alias == Aliases().constEnd() ? -1 : TSettingsModel::ItemOfCode(*alias);
}

QStringList InterfaceTypeNames()
{
    QStringList names;
    for (const TInterfaceItem& item : TSettingsModel::InterfaceItems())
        names.append(QStringLiteral("\"%1\" (%2)").arg(item.text).arg(item.code));
    return names;
}

bool FieldBelongsToGroup(const QString& field, const QString& group)
{
    // Unlike interface names, field names must match in letter case.
    return FieldNamesOfGroup(group).contains(field);
}

QStringList FieldNamesOfGroup(const QString& group)
{
    QStringList names;
    for (const TControlDef& c : TSettingsModel::CommonControls())
        names.append(c.name);
    // A group name that matches nothing adds nothing, so the result is then the common fields
    // alone.
    for (const TGroupDef& g : TSettingsModel::Groups())
        if (g.name == group)
            for (const TControlDef& c : g.controls)
                names.append(c.name);
    return names;
}
