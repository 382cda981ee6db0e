#pragma once
#include "app/core/engineconfigurator.h"
#include "app/core/settingsbindings.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>
#include <utility>

class TEndpointControl;
class TOperatorLog;
class TSettingsModel;
class TSettingsStore;
struct GatewayState;
struct TPlaceValues;
struct TStartupValues;

// One value Save wrote: the file, the field (or line) and the value (passwords masked).
struct TStoredValue {
    QString file;
    QByteArray field;
    QByteArray value;
};

// Applies the settings: Save (store, configure the engine, restart the endpoint), start-up from the
// stored settings, and Disconnect. Works on the settings model, never on widgets; what each interface
// type stores and hands to the engine comes from its record in settingsbindings.h.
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
    // interface type and configures the engine for it. A damaged table is logged as "=== EXCEPTION: "
    // and its defaults are used; a value that cannot be revealed or applied still throws.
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
    // Why the last Save failed, as it was logged; empty after a Save that went through.
    const QString& lastError() const { return m_lastError; }
    // What the last Save wrote.
    const QList<TStoredValue>& lastStored() const { return m_stored; }

    void Disconnect();

signals:
    // The endpoint was started again after a Save (listening tells whether that worked).
    void saveFinished(bool listening);

private:
    // The first field of the chosen type that Save needs as a number but is not, and why.
    std::optional<std::pair<QByteArray, QString>> FirstNonNumber(int code) const;
    void WritePmsIniForSave();
    void SaveType(const TInterfaceRecord& record);
    void ConfigureStoredType(const TInterfaceRecord& record);
    void ApplyLoadingExtras(const TInterfaceRecord& record);
    void RestartEndpoint();
    void LogSaveFailure(const char* message);
    // The name check and the room-only switch, applied with every Configure operation.
    void ApplyGuestChecks();
    TApplyContext ApplyContext() const;
    void StorePlace(const TPlaceValues& place);
    void WriteMicrosFile(const QByteArray& method);
    QByteArray Text(const char* control) const;
    bool Checked(const char* control) const;

    TSettingsModel& m_model;
    TSettingsStore& m_store;
    TEngineConfigurator& m_engine;
    TEndpointControl* m_endpoint;
    GatewayState& m_state;
    TOperatorLog& m_log;
    QByteArray m_computerName;
    QTimer m_restartTimer;
    QList<TStoredValue> m_stored;
    QString m_lastError;
    bool m_mainStored = false; // the main table was read and names an interface
};
// The computer's network name (up to 255 characters), empty when the system cannot tell it.
QByteArray ComputerName();
