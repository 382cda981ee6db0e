#pragma once
#include "app/core/engineconfigurator.h"
#include "app/core/settingscontroller.h"
#include "config/settingsmodel.h"
#include "config/settingsstore.h"
#include "gateway/gatewaystate.h"
#include "log/operatorlog.h"

#include <QString>
#include <QTextStream>

// A home's stored settings as the window would show them, for the commands that read or write them
// while no gateway runs in this process (--save, --show): the settings model filled as start-up fills
// it, with a controller whose engine is detached (a running gateway applies what is stored itself).
class TOfflineSettings {
public:
    explicit TOfflineSettings(const QString& home);

    // Creates data/ when missing and reads the small files and the tables. A small file that cannot
    // be read is a warning on err (its defaults are used); false (with the reason on err) when the
    // tables cannot be read.
    bool Load(QTextStream& err);

    QString dataDir() const { return m_dataDir; }
    TSettingsModel& model() { return m_model; }
    TSettingsStore& store() { return m_store; }
    TSettingsController& controller() { return m_controller; }
    // What loading logged (a damaged table, say).
    QList<QByteArray> logLines() const { return m_log.lines(); }
    // The interface code the main table names; 0 when none is stored (or it is damaged).
    int storedInterfaceCode() const;

private:
    QString m_dataDir;
    GatewayState m_state;
    TOperatorLog m_log; // no file: a running gateway owns PMSLog.txt
    TSettingsModel m_model;
    TSettingsStore m_store;
    TDetachedEngineConfigurator m_engine;
    TSettingsController m_controller;
};
