/*
 * Moves settings between the window's model, the stored tables and the plain files by walking the
 * binding rows of an interface record. Loading goes place by place: a table or file is read and
 * each row's value is put into its control in the form its kind asks for. Saving runs the other
 * way: a binding source gives a value per row, ValuesToStore groups them by place without writing,
 * and WritePlaceValues then writes one place at a time. The sources can be stacked, since the
 * trimming and stored ones hold a reference to another source, which must outlive them.
 */
#include "app/core/bindingvalues.h"

#include "base/text8bit.h"
#include "config/plainfiles.h"
#include "config/settingsmodel.h"
#include "config/settingsstore.h"

#include <stdexcept>

namespace {

// "line 2" is the second line of a plain file.
int LineIndex(const char* storedName)
{
    return QByteArray(storedName).mid(5).toInt() - 1;
}

std::optional<QList<QByteArray>> ReadPlainFile(const QString& dataDir, TPlainFile file)
{
    switch (file) {
    case TPlainFile::Uhll:
        if (const auto uhll = ReadUhllFile(dataDir))
            return QList<QByteArray>{uhll->port, uhll->dmmId};
        return std::nullopt;
    case TPlainFile::ClarityTls:
        if (const auto caFile = ReadClarityCaFile(dataDir))
            return QList<QByteArray>{*caFile};
        return std::nullopt;
    }
    return std::nullopt;
}

// value() gives an empty text for an index past the end, so a short list writes its absent lines
// as empty.
void WritePlainFile(const QString& dataDir, TPlainFile file, const QList<QByteArray>& lines)
{
    switch (file) {
    case TPlainFile::Uhll: WriteUhllFile(dataDir, {lines.value(0), lines.value(1)}); break;
    case TPlainFile::ClarityTls: WriteClarityCaFile(dataDir, lines.value(0)); break;
    }
}

QVariant EmptyValue(TValueKind kind)
{
    switch (kind) {
    case TValueKind::Text: return QByteArray();
    case TValueKind::Boolean: return false;
    case TValueKind::Number:
    case TValueKind::ListPosition: return qint32(0);
    }
    return {};
}

// A stored number shows as the item equal to it in a list of suggested texts, none when absent.
QByteArray NumberAsShown(const QString& control, qint32 number)
{
    // In a list of 5 and 10, a stored 10 shows as "10" but a stored 7 as empty text. Any other
    // kind of control shows the number as it is.
    const QString text = QString::number(number);
    const TControlDef* def = TSettingsModel::Control(control);
    if (def && def->kind == TControlKind::TextList)
        return def->items.contains(text) ? text.toLatin1() : QByteArray();
    return text.toLatin1();
}

void Show(TSettingsModel& model, const TBindingRow& row, const QVariant& stored)
{
    // Values from plain files arrive as text whatever the row's kind, and the QVariant conversions
    // here turn them into the kind's type; text that is no number becomes 0.
    const QString control = QLatin1String(row.control);
    switch (row.kind) {
    case TValueKind::Text: model.setText(control, stored.toByteArray()); break;
    case TValueKind::Number: model.setText(control, NumberAsShown(control, stored.toInt())); break;
    case TValueKind::Boolean: model.setChecked(control, stored.toBool()); break;
    case TValueKind::ListPosition: model.setPosition(control, stored.toInt()); break;
    }
}

QVariant TableValue(const TSettingsStore& store, TTableId table, const TBindingRow& row)
{
    switch (row.kind) {
    case TValueKind::Text: return store.String(table, row.storedName);
    case TValueKind::Boolean: return store.Boolean(table, row.storedName);
    case TValueKind::Number:
    case TValueKind::ListPosition: return store.Integer(table, row.storedName);
    }
    return {};
}

// The window's defaults for the record's fields kept in `place`.
void ShowDefaults(const TInterfaceRecord& record, const TStorePlace& place, TSettingsModel& model)
{
    for (const TBindingRow& row : record.bindings)
        if (row.place == place && row.control)
            if (const TControlDef* def = TSettingsModel::Control(QLatin1String(row.control)))
                model.setValue(def->name, def->defaultValue);
}

void LoadPlace(const TInterfaceRecord& record, const TStorePlace& place, const TSettingsStore& store,
               TSettingsModel& model)
{
    // A place ends in one of three ways: a damaged table sets its fields to their defaults, a
    // missing table or file leaves the fields as they are, and anything else is loaded row by row.
    const TTableId* table = std::get_if<TTableId>(&place);
    if (table && store.IsDamaged(*table)) {
        ShowDefaults(record, place, model);
        return;
    }
    if (table && !store.FileExists(*table))
        return;
    std::optional<QList<QByteArray>> lines;
    // Read once for the whole place, before the loop, so that all its rows come from the same
    // reading.
    if (!table) {
        lines = ReadPlainFile(store.dataDir(), std::get<TPlainFile>(place));
        if (!lines)
            return;
    }
    for (const TBindingRow& row : record.bindings) {
        if (row.place != place || !row.control)
            continue;
        if (table)
            Show(model, row, TableValue(store, *table, row));
        else
            Show(model, row, lines->value(LineIndex(row.storedName)));
    }
}

} // namespace

std::optional<qint32> ToWholeNumber(const QByteArray& text)
{
    bool ok = false;
    // " 42 " gives 42, while empty text, "4x" and 3000000000, which is too big for 32 bits, give
    // nullopt.
    const qint32 v = text.trimmed().toInt(&ok);
    return ok ? std::optional<qint32>(v) : std::nullopt;
}

QString NotANumberMessage(const QByteArray& text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(fromCodePage(text));
}

qint32 WholeNumberOrThrow(const QByteArray& text)
{
    const auto number = ToWholeNumber(text);
    if (!number)
        throw std::runtime_error(NotANumberMessage(text).toStdString());
    return *number;
}

QVariant TModelSource::Value(const TBindingRow& row) const
{
    const QString control = QLatin1String(row.control);
    switch (row.kind) {
    case TValueKind::Text: return m_model.text(control); // a list gives its chosen item's text
    case TValueKind::Number: return WholeNumberOrThrow(m_model.text(control));
    case TValueKind::Boolean: return m_model.checked(control);
    case TValueKind::ListPosition: return qint32(m_model.position(control));
    }
    return {};
}

QVariant TTrimmedSource::Value(const TBindingRow& row) const
{
    // Only Text values are trimmed; turning a number or boolean into bytes here would change its
    // type for the code that stores it.
    const QVariant value = m_source.Value(row);
    return row.kind == TValueKind::Text ? QVariant(value.toByteArray().trimmed()) : value;
}

QVariant TStoredSource::Value(const TBindingRow& row) const
{
    const TTableId* table = std::get_if<TTableId>(&row.place);
    // Needs the window filled beforehand, because it answers for each row that no readable table
    // holds.
    return table && !m_store.IsDamaged(*table) ? TableValue(m_store, *table, row) : m_window.Value(row);
}

QVariant TPlainFileSource::Value(const TBindingRow& row) const
{
    const TPlainFile* file = std::get_if<TPlainFile>(&row.place);
    if (!file)
        return EmptyValue(row.kind);
    // The file is read anew at each call, so two rows of one file mean two readings.
    const auto lines = ReadPlainFile(m_dataDir, *file);
    return lines ? QVariant(lines->value(LineIndex(row.storedName))) : EmptyValue(row.kind);
}

QString PlaceFileName(const TStorePlace& place)
{
    if (const TTableId* table = std::get_if<TTableId>(&place))
        return TableFileName(*table);
    if (const TPlainFile* file = std::get_if<TPlainFile>(&place))
        return *file == TPlainFile::Uhll ? PlainFileNames::Uhll : PlainFileNames::ClarityTls;
    // A place that is neither a table nor a plain file has no file name.
    return {};
}

QList<TPlaceValues> ValuesToStore(const TInterfaceRecord& record, const TBindingSource& source,
                                  TTrimming trimming)
{
    // The main table is entered up front, so it comes first and carries the interface code even
    // when no row of the record is stored there.
    QList<TPlaceValues> places = {{TTableId::Main, {{kInterfaceIdField, record.code}}}};
    // Finds the place's list or adds an empty one. Adding a place can move the others, so the
    // returned reference must be used before the next call, as the loop below does.
    auto valuesOf = [&places](const TStorePlace& place) -> QList<QPair<QByteArray, QVariant>>& {
        for (TPlaceValues& p : places)
            if (p.place == place)
                return p.values;
        places.append({place, {}});
        return places.last().values;
    };
    for (const TBindingRow& row : record.bindings) {
        if (!row.isStored())
            continue;
        // A row without a control stores its kind's empty value: empty text, false or 0. A source
        // may throw here on a bad number; as this function only collects, nothing has been written
        // by then.
        QVariant value = row.control ? source.Value(row) : EmptyValue(row.kind);
        // Text is trimmed only if both the caller and the row ask for it; with AsReceived, spaces
        // around a value are kept even in rows of the trimmed form.
        if (trimming == TTrimming::AsBound && row.kind == TValueKind::Text &&
            row.form == TStoredForm::Trimmed)
            value = value.toByteArray().trimmed();
        valuesOf(row.place).append({row.storedName, value});
    }
    return places;
}

void WritePlaceValues(TSettingsStore& store, const TPlaceValues& place)
{
    if (const TTableId* table = std::get_if<TTableId>(&place.place)) {
        store.Store(*table, place.values);
        return;
    }
    if (const TPlainFile* file = std::get_if<TPlainFile>(&place.place)) {
        QList<QByteArray> lines;
        for (const auto& [name, value] : place.values) {
            const int index = LineIndex(name.constData());
            if (lines.size() <= index)
                lines.resize(index + 1);
            lines[index] = value.toByteArray();
        }
        // Replaces the file's full contents, so the place must hold the values of all its lines
        // and not just the changed ones.
        WritePlainFile(store.dataDir(), *file, lines);
    }
}

void LoadRowIntoModel(const TBindingRow& row, const TSettingsStore& store, TSettingsModel& model)
{
    // The row must belong to a table, as std::get throws for another place. Unlike LoadPlace, this
    // checks neither for a missing file nor for a damaged table.
    Show(model, row, TableValue(store, std::get<TTableId>(row.place), row));
}

void LoadIntoModel(const TInterfaceRecord& record, const TSettingsStore& store, TSettingsModel& model)
{
    // Gathers the distinct places in order of first appearance, so that each is loaded once
    // however many rows share it. Rows that are not stored add none, and their fields stay
    // untouched.
    QList<TStorePlace> places;
    for (const TBindingRow& row : record.bindings)
        if (row.isStored() && !places.contains(row.place))
            places.append(row.place);
    for (const TStorePlace& place : places)
        LoadPlace(record, place, store, model);
}

QList<const char*> NumberControls(const TInterfaceRecord& record)
{
    // Follows the row order, which is also the order in which ValuesToStore asks a source for the
    // values.
    QList<const char*> controls;
    for (const TBindingRow& row : record.bindings)
        if (row.kind == TValueKind::Number)
            controls.append(row.control);
    return controls;
}
