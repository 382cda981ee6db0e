#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

class TInterfaceApi;
class TOperatorLog;
class TPostingJournal;
class TSettingsModel;
struct GatewayState;

// The stored fields of one interface type, as --show lists them (passwords as "***").
struct TAdminStoredFields {
    int status = 200; // 400: no such type; 500: the stored settings cannot be read
    QString error;
    int activeCode = 0; // the type the main table names (0: none stored)
    int item = -1;      // the type shown, a position of TSettingsModel::InterfaceItems()
    QList<QPair<QString, QString>> values;
    QStringList damaged; // tables that loading found damaged
    QStringList warnings;
};

// One value a save wrote (passwords masked), as --save prints it.
struct TAdminStoredValue {
    QString file;
    QString field;
    QString value;
};

struct TAdminSaveResult {
    int status = 200; // 400: refused, nothing stored; 500: a file could not be written
    QString error;    // the message --save prints for it, naming the field
    QStringList warnings;
    QList<TAdminStoredValue> stored;
};

// What only the application can do for the page: the settings paths of --show and --save, applying the
// stored settings, the PMS link and the detail-log switch. The page itself knows sessions and HTTP.
class TAdminBackend {
public:
    virtual ~TAdminBackend() = default;
    // type: a name --show takes, empty for the active type.
    virtual TAdminStoredFields StoredFields(const QString& type) = 0;
    // Stores as `--save TYPE FIELD=VALUE...` does.
    virtual TAdminSaveResult SaveSettings(const QString& type, const QStringList& assignments) = 0;
    // Applies the stored settings as SIGHUP does; false when they could not be (logged).
    virtual bool ApplyStoredSettings() = 0;
    virtual void DisconnectPms() = 0;
    virtual void ToggleDetailLog() = 0;
};

// The running gateway's pieces the page reads.
struct TAdminSources {
    QString dataDir;
    TOperatorLog* log = nullptr;
    TInterfaceApi* api = nullptr;
    const GatewayState* state = nullptr;
    const TSettingsModel* model = nullptr;     // the settings in force
    std::function<TPostingJournal*()> journal; // nullptr while it is not open
    TAdminBackend* backend = nullptr;
};
