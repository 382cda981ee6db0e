#pragma once
#include "app/core/startupsteps.h"
#include "engine/enginetypes.h"
#include "engine/linkstatereporter.h"
#include "gateway/gatewaystate.h"
#include "journal/postingjournal.h"

#include <QDate>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class TOperatorLog;
class TPmsEngine;
class TInterfaceApi;
class THotspotGetHandler;
class THotspotHttpServer;
class TSettingsRoute;
class TTestPmsServer;
class TSettingsModel;
class TSettingsStore;
class TSettingsController;
class TPmsEngineConfigurator;
class TEngineConfigurator;
class TEndpointControl;
class TRemoteSettings;
class TPostingJournal;
class TGatewayAdmin;
class TAdminService;
class QTimer;

struct TGatewayOptions {
    QString home;      // folder that holds data/
    quint16 port = 90; // hotspot endpoint
    QHostAddress listen = QHostAddress::AnyIPv4;
    bool testServer = false; // also run the built-in Generic XML test PMS
    quint16 testServerPort = 85;
    bool logToStderr = true;
    bool detailLog = false; // detail lines of the Log switch from the start
    // --journal: print the rows of the posting journal that the filter selects and end.
    bool printJournal = false;
    TJournalFilter journalFilter;
    bool journalCsv = false;
    bool printVersion = false; // --version: print it and end
    // The web admin page: off unless a port is given here or as [Admin] Port in pmsini.ini.
    std::optional<quint16> adminPort;
    std::optional<QHostAddress> adminListen; // default [Admin] Listen, else 127.0.0.1
    bool setAdminPassword = false;           // --set-admin-password: read one from stdin, store it, end
};

// The folder that holds data/: the option, or the default home (see homefolder.h).
QString HomeFolderOf(const TGatewayOptions& options);

// The gateway without any window: start-up, the engine and its handlers, the hotspot endpoint and
// the closing sequence. The daemon and the desktop program both run one.
class TGatewayApp : public QObject {
    Q_OBJECT
public:
    explicit TGatewayApp(const TGatewayOptions& options, QObject* parent = nullptr);
    ~TGatewayApp() override;

    // The start-up sequence. A step that fails on a bad file is logged and its defaults are used;
    // returns whether the endpoint listens.
    bool start();
    // Stops and starts the endpoint again (Save does after configuring the engine).
    bool restartEndpoint();
    // Drops links that need it (Protel, Micros, IDS-Micros) with the pauses they need. Blocks.
    void close();
    // The start of an orderly stop (SIGTERM): the endpoint accepts no one new, a request still waiting
    // for the PMS gets its answer (the PMS's, or at the latest after the engine's time-out the answer a
    // time-out gives) and its journal row, then stopped runs. Asked again, it ends the wait at once.
    void stopServing(std::function<void()> stopped);
    // Reads the stored settings again and applies them as Save does, without restarting the endpoint
    // (SIGHUP). Logs "Settings reloaded" or why not; returns whether they were applied.
    bool reloadSettings();
    // Logs an exception that nothing else handled; the gateway goes on.
    void AppException(const QByteArray& message);

    GatewayState& state() { return m_state; }
    TOperatorLog& log() { return *m_log; }
    TPmsEngine* engine() { return m_engine.get(); }
    TInterfaceApi& api() { return *m_api; }
    THotspotHttpServer& server() { return *m_server; }
    const TGatewayOptions& options() const { return m_options; }
    const TStartupValues& startupValues() const { return m_values; }
    QString dataDir() const;
    // The built-in Generic XML test PMS, when --test-server asked for it.
    TTestPmsServer* testPms() { return m_testPms.get(); }
    // The test PMS, created stopped when --test-server did not ask for it (the desktop window starts it).
    TTestPmsServer& ensureTestPms();
    void setSettingsRoute(TSettingsRoute* route);
    // Settings for the window and "/sett"; the controller exists once the engine does.
    TSettingsModel& settingsModel() { return *m_model; }
    TSettingsStore& settingsStore() { return *m_store; }
    TSettingsController* settingsController() { return m_controller.get(); }
    // The posting journal; nullptr when it could not be opened (logged).
    TPostingJournal* journal() { return m_journal.get(); }
    // The web admin page; nullptr when it is off or could not listen (logged).
    TAdminService* adminService();

signals:
    // The engine's link state, forwarded from the moment the engine exists (start-up may already connect).
    // The reconnect attempts of a link that is down are no change and are not forwarded.
    void engineConnState(TConnEnumState state);
    // Whether the PMS answers, for the active type when it has no TCP link (HTTP, SOAP, SQL, files, a
    // serial port): its first failure and its recovery.
    void engineLinkHealth(TLinkHealth health);

private:
    template <typename Step> void runStep(Step step);
    bool startEndpoint();
    bool listenEndpoint();
    void logListenFailure();
    void logWhatServes();
    void createEngine();
    bool ActiveTypeHasTcpLink() const;
    void createSettingsController();
    void createDetachedSettingsRoute(const QByteArray& reason);
    void startTestPms();
    void openJournal();
    void flushJournal();

    TGatewayOptions m_options;
    GatewayState m_state;
    TStartupValues m_values;
    std::unique_ptr<TOperatorLog> m_log;
    std::unique_ptr<TPmsEngine> m_engine;
    std::unique_ptr<TInterfaceApi> m_api;
    std::unique_ptr<THotspotGetHandler> m_handler;
    std::unique_ptr<THotspotHttpServer> m_server;
    std::unique_ptr<TTestPmsServer> m_testPms;
    std::unique_ptr<TSettingsModel> m_model;
    std::unique_ptr<TSettingsStore> m_store;
    std::unique_ptr<TPmsEngineConfigurator> m_configurator;
    std::unique_ptr<TEngineConfigurator> m_detachedConfigurator; // "/sett" when the engine did not start
    std::unique_ptr<TEndpointControl> m_endpointControl;
    std::unique_ptr<TSettingsController> m_controller;
    std::unique_ptr<TRemoteSettings> m_remoteSettings;
    std::unique_ptr<TPostingJournal> m_journal;
    std::unique_ptr<TGatewayAdmin> m_admin;
    std::function<void()> m_stopped; // set while an orderly stop waits for a request
    QTimer* m_stopTimer = nullptr;
};
