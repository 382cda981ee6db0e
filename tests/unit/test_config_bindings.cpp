// The binding tables against the settings schema and the window's controls: a stored name that is
// misspelt, bound with the wrong kind, or a control of another group would only show when that type
// is saved or started.
#include "app/core/bindingvalues.h"
#include "app/core/settingsbindings.h"
#include "config/settingsmodel.h"
#include "config/settingsschema.h"
#include "engine/enginetypes.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

using TFieldType = TFieldDef::TType;

// The type a table field must have to store a value of this kind. A list position is stored as its
// number, so it shares Integer with Number. The return after the switch is reached only by a value
// outside the enumeration.
TFieldType StoredType(TValueKind kind)
{
    switch (kind) {
    case TValueKind::Text: return TFieldType::String;
    case TValueKind::Boolean: return TFieldType::Boolean;
    case TValueKind::Number:
    case TValueKind::ListPosition: return TFieldType::Integer;
    }
    return TFieldType::String;
}

// The control kinds that can hold a value of each kind.
bool ControlHolds(const TControlDef& control, TValueKind kind)
{
    // Text may sit in a list as well as in an edit field, so only check boxes are excluded. A
    // number depends on the control's numeric mark and not on its kind.
    switch (kind) {
    case TValueKind::Text: return control.kind != TControlKind::Check;
    case TValueKind::Number: return control.numeric;
    case TValueKind::Boolean: return control.kind == TControlKind::Check;
    case TValueKind::ListPosition: return control.kind == TControlKind::List;
    }
    return false;
}

// The code must be one of the listed ones: ItemOfCode gives -1 for others, which is no valid
// index. The last test of this file checks that for the records.
const TInterfaceItem& ItemOf(int code)
{
    return TSettingsModel::InterfaceItems()[TSettingsModel::ItemOfCode(code)];
}

// Common controls are accepted whatever the group. Otherwise the control has to be listed in the
// group of exactly this name; an unknown group gives false.
bool InGroupOrCommon(const QString& control, const QString& group)
{
    for (const TControlDef& c : TSettingsModel::CommonControls())
        if (c.name == control)
            return true;
    for (const TGroupDef& g : TSettingsModel::Groups())
        if (g.name == group)
            for (const TControlDef& c : g.controls)
                if (c.name == control)
                    return true;
    return false;
}

// Either name of a row can be null, for a value stored empty or one that exists only in the
// window, so both are replaced by a text before they are joined.
std::string Describe(const TInterfaceRecord& record, const TBindingRow& row)
{
    return ItemOf(record.code).text.toStdString() + ": " + (row.control ? row.control : "(stored empty)") +
           " -> " + (row.storedName ? row.storedName : "(window only)");
}

TEST(ConfigBindings, EveryStoredNameExistsInItsTableWithTheRightKind)
{
    for (const TInterfaceRecord& record : InterfaceRecords()) {
        for (const TBindingRow& row : record.bindings) {
            SCOPED_TRACE(Describe(record, row));
            // The place of a row is a table, a plain file or neither. The three branches match
            // these: a table field is looked up by name, a plain file has fixed names, and a row
            // without a place must have no stored name.
            if (const TTableId* table = std::get_if<TTableId>(&row.place)) {
                const QList<TFieldDef> fields = TableFields(*table);
                const auto field = std::find_if(fields.cbegin(), fields.cend(),
                                                [&](const TFieldDef& f) { return f.name == row.storedName; });
                // Has to stop the test here, because the next line reads through the iterator.
                ASSERT_NE(field, fields.cend()) << "no such field in " << TableFileName(*table).toStdString();
                EXPECT_EQ(field->type, StoredType(row.kind));
            } else if (std::holds_alternative<TPlainFile>(row.place)) {
                // The UHLL file's two lines.
                EXPECT_TRUE(QByteArray(row.storedName) == "line 1" || QByteArray(row.storedName) == "line 2");
                EXPECT_EQ(row.kind, TValueKind::Text);
            } else {
                EXPECT_EQ(row.storedName, nullptr);
            }
        }
    }
}

TEST(ConfigBindings, EveryControlIsOfItsTypesGroupAndHoldsTheBoundKind)
{
    for (const TInterfaceRecord& record : InterfaceRecords()) {
        for (const TBindingRow& row : record.bindings) {
            SCOPED_TRACE(Describe(record, row));
            // A row without a control writes an empty value, which makes sense only if it has a
            // place to write to. There is no control to look up, so the remaining checks are
            // skipped.
            if (!row.control) {
                EXPECT_TRUE(row.isStored()) << "a value stored empty needs a place";
                continue;
            }
            const TControlDef* control = TSettingsModel::Control(QLatin1String(row.control));
            ASSERT_NE(control, nullptr) << "no such control";
            // A control of another group would exist and pass the check above, yet be hidden while
            // this type is chosen.
            EXPECT_TRUE(InGroupOrCommon(control->name, ItemOf(record.code).group));
            EXPECT_TRUE(ControlHolds(*control, row.kind));
        }
    }
}

TEST(ConfigBindings, NoTypeStoresOneNameTwice)
{
    for (const TInterfaceRecord& record : InterfaceRecords()) {
        QSet<QString> seen;
        for (const TBindingRow& row : record.bindings) {
            if (!row.isStored())
                continue;
            // The file name is part of the key, so the same field name in two tables is no
            // duplicate. Two rows with one key would overwrite each other on Save.
            const QString key = PlaceFileName(row.place) + '/' + QLatin1String(row.storedName);
            EXPECT_FALSE(seen.contains(key)) << Describe(record, row);
            seen.insert(key);
        }
    }
}

// Generic TCP alone stores nothing; every other item of the list has exactly one record.
TEST(ConfigBindings, OneRecordForEveryListedTypeButGenericTcp)
{
    QSet<int> codes;
    for (const TInterfaceRecord& record : InterfaceRecords()) {
        EXPECT_FALSE(codes.contains(record.code)) << record.code;
        codes.insert(record.code);
        EXPECT_GE(TSettingsModel::ItemOfCode(record.code), 0) << record.code;
        EXPECT_TRUE(record.configure) << record.code;
    }
    // Checks both directions at once: a listed type without a record fails, and so does a record
    // for Generic TCP.
    for (const TInterfaceItem& item : TSettingsModel::InterfaceItems())
        EXPECT_EQ(FindInterfaceRecord(item.code) != nullptr, item.code != InterfaceCodes::GenericTcp)
            << item.code;
}

} // namespace
