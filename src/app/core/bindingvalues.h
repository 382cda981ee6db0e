#pragma once
// The loops over binding tables: reading rows from the window or the stored settings, the values a
// type stores, writing them, and filling the window from what is stored.
#include "app/core/settingsbindings.h"

#include <QPair>
#include <optional>

class TSettingsModel;
class TSettingsStore;

std::optional<qint32> ToWholeNumber(const QByteArray& text); // spaces around it allowed
QString NotANumberMessage(const QByteArray& text);
qint32 WholeNumberOrThrow(const QByteArray& text); // std::runtime_error with that message

// The window's values. A Number row whose text is no whole number throws std::runtime_error.
class TModelSource : public TBindingSource {
public:
    explicit TModelSource(const TSettingsModel& model) : m_model(model) {}
    QVariant Value(const TBindingRow& row) const override;

private:
    const TSettingsModel& m_model;
};

// Another source's values with every text trimmed.
class TTrimmedSource : public TBindingSource {
public:
    explicit TTrimmedSource(const TBindingSource& source) : m_source(source) {}
    QVariant Value(const TBindingRow& row) const override;

private:
    const TBindingSource& m_source;
};

// The stored tables' values; rows kept elsewhere (plain files, the window alone) and rows of a damaged
// table come from `window`, which start-up has filled from those files and with that table's defaults.
class TStoredSource : public TBindingSource {
public:
    TStoredSource(const TSettingsStore& store, const TBindingSource& window)
        : m_store(store), m_window(window)
    {}
    QVariant Value(const TBindingRow& row) const override;

private:
    const TSettingsStore& m_store;
    const TBindingSource& m_window;
};

// What the plain files hold for their rows (empty for a missing file and for every other row).
class TPlainFileSource : public TBindingSource {
public:
    explicit TPlainFileSource(const QString& dataDir) : m_dataDir(dataDir) {}
    QVariant Value(const TBindingRow& row) const override;

private:
    QString m_dataDir;
};

QString PlaceFileName(const TStorePlace& place);

// The values a type stores in one table or plain file, in row order.
struct TPlaceValues {
    TStorePlace place;
    QList<QPair<QByteArray, QVariant>> values;
};
// Save stores each text as its row says; "/sett" stores what it received.
enum class TTrimming { AsBound, AsReceived };
// What the record stores, per place in row order; the main table's first value is the interface code.
QList<TPlaceValues> ValuesToStore(const TInterfaceRecord& record, const TBindingSource& source,
                                  TTrimming trimming);
// Writes one place: a table record through the store, or a whole plain file.
void WritePlaceValues(TSettingsStore& store, const TPlaceValues& place);

// Fills the row's window field from its table.
void LoadRowIntoModel(const TBindingRow& row, const TSettingsStore& store, TSettingsModel& model);
// Fills the window fields of the record from each table or plain file that exists; the fields of a
// damaged table get their defaults.
void LoadIntoModel(const TInterfaceRecord& record, const TSettingsStore& store, TSettingsModel& model);
// The controls of the record that Save turns into numbers, in the order it checks them.
QList<const char*> NumberControls(const TInterfaceRecord& record);
