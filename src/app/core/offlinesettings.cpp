/*
 * Fills a settings model from a home's data folder without a running engine. Load takes the small
 * files first, hands their values to the controller, and then has it load the stored tables into
 * the model. Until Load has run, the model holds nothing from the home.
 */
#include "app/core/offlinesettings.h"

#include "app/core/settingsbindings.h"
#include "app/core/startupsteps.h"

#include <QDir>

// Members are built in the order the class declares them: m_dataDir must stay ahead of m_store,
// and m_controller after all it is given.
TOfflineSettings::TOfflineSettings(const QString& home)
    : m_dataDir(QDir(home).filePath(QStringLiteral("data"))), m_store(m_dataDir),
      m_controller(m_model, m_store, m_engine, nullptr, m_state, m_log)
{
    m_state.DataFolder = QDir::toNativeSeparators(QDir(home).absolutePath() + QLatin1Char('/'));
}

bool TOfflineSettings::Load(QTextStream& err)
{
    if (!QDir().mkpath(m_dataDir)) {
        err << "Cannot create the data folder " << m_dataDir << Qt::endl;
        return false;
    }
    TStartupValues values;
    const TStartupSteps steps(m_dataDir);
    // Each step has its own try, so one bad file does not keep the others from being read.
    for (auto step : {&TStartupSteps::ReadPmsIni, &TStartupSteps::ReadPaymentDat,
                      &TStartupSteps::ReadMicrosPaymentMethod}) {
        try {
            (steps.*step)(values);
        } catch (const std::exception& e) {
            err << "Warning: " << e.what() << " (its defaults are used)" << Qt::endl;
        }
    }
    m_state.GuestPays = values.guestPays;
    m_controller.ApplyStartupValues(values);
    try {
        m_controller.LoadStoredSettingsIntoModel();
    } catch (const std::exception& e) {
        err << "Cannot read the stored settings: " << e.what() << Qt::endl;
        return false;
    }
    return true;
}

int TOfflineSettings::storedInterfaceCode() const
{
    try {
        const TSettingsTable& main = m_store.Table(TTableId::Main);
        if (!m_store.FileExists(TTableId::Main) || main.RecordCount() == 0 || !main.IsSet(kInterfaceIdField))
            return 0;
        return m_store.Integer(TTableId::Main, kInterfaceIdField);
    } catch (const std::exception&) {
        return 0; // a damaged main table names no type
    }
}
