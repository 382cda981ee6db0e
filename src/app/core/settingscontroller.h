#pragma once
#include "app/core/engineconfigurator.h"
#include "config/settingsschema.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <initializer_list>
#include <utility>

class TEndpointControl;
class TOperatorLog;
class TSettingsModel;
class TSettingsStore;
struct GatewayState;
struct TStartupValues;

// One value Save wrote: the file, the field (or line) and the value (passwords masked).
struct TStoredValue {
    QString file;
    QByteArray field;
    QByteArray value;
};

// Applies the settings: Save (store, configure the engine, restart the endpoint), start-up from the
// stored settings, and Disconnect. Works on the settings model, never on widgets.
class TSettingsController : public QObject {
    Q_OBJECT
public:
    TSettingsController(TSettingsModel& model, TSettingsStore& store, TEngineConfigurator& engine,
                        TEndpointControl* endpoint, GatewayState& state, TOperatorLog& log,
                        QObject* parent = nullptr);
    ~TSettingsController() override;

    void setComputerName(const QByteArray& name) { m_computerName = name; }

    // Start-up: the small files' values into the model (name check, guest payments, Micros serial port).
    void ApplyStartupValues(const TStartupValues& values);
    // Start-up: loads the stored tables, upgrades an old main table, fills the model for the stored
    // interface type and configures the engine for it. Throws on a bad settings file.
    void ApplyStoredSettings();
    // Fills the model from the stored tables as start-up does, without touching the engine.
    void LoadStoredSettingsIntoModel();

    // The reason Save would refuse the model as it stands (a field that must be a number is not),
    // or an empty text.
    QString ValidateForSave() const;
    // Save. Returns false when it failed (the failure is logged). A field that must be a number but
    // is not ends it before the endpoint stops, and the endpoint is left as it was; any later failure
    // still restarts the endpoint after the pause. After a stop, saveFinished follows the restart.
    bool Save();
    bool savePending() const { return m_restartTimer.isActive(); }
    // What the last Save wrote.
    const QList<TStoredValue>& lastStored() const { return m_stored; }

    void Disconnect();

signals:
    // The endpoint was started again after a Save (listening tells whether that worked).
    void saveFinished(bool listening);

private:
    using TValues = QList<QPair<QByteArray, QVariant>>;

    void SaveRow(int code);
    QString ValidateTypeNumbers(int code) const;
    void StartupRow(int code);
    using TControlField = std::pair<const char*, const char*>;
    // Start-up: text controls from their stored fields, when the table's file exists.
    void FillFromTable(TTableId table, std::initializer_list<TControlField> controlsAndFields);
    void RestartEndpoint();
    void ApplyNameCheck();
    void StoreTable(TTableId table, const TValues& values);
    void StoreUhll(const QByteArray& port, const QByteArray& dmm);
    void WriteMicrosFile(const QByteArray& method);
    QByteArray Text(const char* control) const;
    QByteArray Trimmed(const char* control) const;
    bool Checked(const char* control) const;
    qint32 Number(const char* control) const;
    QByteArray FidelioLocation(const QByteArray& address, const QByteArray& path) const;

    TSettingsModel& m_model;
    TSettingsStore& m_store;
    TEngineConfigurator& m_engine;
    TEndpointControl* m_endpoint;
    GatewayState& m_state;
    TOperatorLog& m_log;
    QByteArray m_computerName;
    QTimer m_restartTimer;
    QList<TStoredValue> m_stored;
};

// The ICG database connection text built from the trimmed fields.
QByteArray IcgConnectionText(bool windowsAuthentication, const QByteArray& server, const QByteArray& port,
                             const QByteArray& user, const QByteArray& password, const QByteArray& computerName);
// The computer's network name (up to 255 characters), empty when the system cannot tell it.
QByteArray ComputerName();
