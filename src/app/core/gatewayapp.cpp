#include "app/core/gatewayapp.h"
#include "app/core/homefolder.h"

#include "drivers/typeregistry.h"

#include "admin/adminservice.h"
#include "app/core/endpointcontrol.h"
#include "app/core/engineconfigurator.h"
#include "app/core/gatewayadmin.h"
#include "app/core/remotesettings.h"
#include "app/core/settingscontroller.h"
#include "base/timing.h"
#include "config/atomicfile.h"
#include "config/plainfiles.h"
#include "config/settingsmodel.h"
#include "config/settingsstore.h"
#include "engine/pmsengine.h"
#include "engine/pmslink.h"
#include "gateway/hotspotgethandler.h"
#include "gateway/hotspothttpserver.h"
#include "gateway/interfaceapi.h"
#include "journal/postingjournal.h"
#include "log/operatorlog.h"
#include "testserver/testpmsserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {
// Save stops and restarts the endpoint through this.
class TAppEndpointControl : public TEndpointControl {
public:
    explicit TAppEndpointControl(std::function<void()> stop, std::function<bool()> start)
        : m_stop(std::move(stop)), m_start(std::move(start))
    {}
    void stop() override { m_stop(); }
    bool start() override { return m_start(); }

private:
    std::function<void()> m_stop;
    std::function<bool()> m_start;
};
} // namespace

TGatewayApp::TGatewayApp(const TGatewayOptions& options, QObject* parent)
    : QObject(parent), m_options(options), m_log(std::make_unique<TOperatorLog>()),
      m_model(std::make_unique<TSettingsModel>())
{
    m_endpointControl = std::make_unique<TAppEndpointControl>([this] { m_server->stop(); },
                                                              [this] {
                                                                  if (listenEndpoint())
                                                                      return true;
                                                                  logListenFailure();
                                                                  return false;
                                                              });
    m_api = std::make_unique<TInterfaceApi>(m_state, m_log.get());
    m_handler = std::make_unique<THotspotGetHandler>(*m_api);
    m_server = std::make_unique<THotspotHttpServer>(m_handler.get());
    connect(m_server.get(), &THotspotHttpServer::acceptPaused, this, [this](const QString& error) {
        m_log->AddToLog("Cannot accept hotspot connections: " + error.toLocal8Bit() +
                        "; trying again every " + QByteArray::number(timings().acceptBackoffMs) + " ms");
    });
    m_api->statusRoute().setOpenConnectionsSource([this] { return m_server->connectionCount(); });
}

QString HomeFolderOf(const TGatewayOptions& options)
{
    return options.home.isEmpty() ? DefaultHomeFolder().path : QDir(options.home).absolutePath();
}

TGatewayApp::~TGatewayApp()
{
    m_admin.reset();
    m_server->stop();
    m_api->setSettingsRoute(nullptr);
    m_remoteSettings.reset();
    m_controller.reset();
    m_api->attachEngine(nullptr);
    if (m_journal)
        m_api->removeRequestObserver(m_journal.get());
}

QString TGatewayApp::dataDir() const
{
    return m_state.DataFolder + QStringLiteral("data");
}

void TGatewayApp::setSettingsRoute(TSettingsRoute* route)
{
    m_api->setSettingsRoute(route);
}

// A failing step is logged like any unhandled exception; start-up goes on with that step's defaults,
// because without the endpoint no guest can log in.
template <typename Step> void TGatewayApp::runStep(Step step)
{
    try {
        step();
    } catch (const std::exception& e) {
        AppException(e.what());
    }
}

void TGatewayApp::AppException(const QByteArray& message)
{
    m_log->AddToLog("=== EXCEPTION: " + message);
}

bool TGatewayApp::start()
{
    // 1-2: detail logging as --detail-log says (off otherwise); Discount, ResNumber and the Opera references
    // start as GatewayState holds them.
    m_log->setLogEnabled(m_options.detailLog);
    m_log->setEchoToStderr(m_options.logToStderr);

    // 4: the data folder.
    const QString home = HomeFolderOf(m_options);
    m_state.DataFolder = QDir::toNativeSeparators(home.endsWith('/') ? home : home + '/');
    const bool haveData = QDir().mkpath(dataDir());
    const QStringList leftovers = haveData ? RemoveLeftoverTemporaryFiles(dataDir()) : QStringList();

    // 6 before 5: the previous log is loaded first, so an entry of a failing step 5 extends it
    // instead of replacing it.
    m_log->setFile(dataDir() + QStringLiteral("/PMSLog.txt"));
    if (!haveData)
        m_log->AddToLog("=== EXCEPTION: cannot create the data folder " + QFile::encodeName(dataDir()));
    for (const QString& name : leftovers)
        m_log->AddToLog("Removed " + QFile::encodeName(name) +
                        ", left behind by a settings write that did not finish");

    const TStartupSteps steps(dataDir());
    runStep([&] { steps.ReadPmsIni(m_values); }); // 5
    m_api->setMaxAmount(m_values.maxAmount);
    runStep([&] { steps.ReadPaymentDat(m_values); }); // 8
    m_state.GuestPays = m_values.guestPays;
    runStep([&] { steps.ReadMicrosPaymentMethod(m_values); }); // 9
    m_store = std::make_unique<TSettingsStore>(dataDir());
    QByteArray engineFailure;
    runStep([&] { // 10
        try {
            createEngine();
        } catch (const std::exception& e) {
            engineFailure = e.what();
            throw;
        }
    });
    if (m_engine) {
        createSettingsController();
        m_controller->ApplyStartupValues(m_values);
        m_engine->SetCacheLimits(m_values.cacheKeepDays, m_values.cacheMaxEntries);
        runStep([&] { m_controller->ApplyStoredSettings(); }); // 11-12
    } else {
        createDetachedSettingsRoute(engineFailure);
    }
    if (m_options.testServer)
        startTestPms();
    const bool listening = startEndpoint(); // 13-14
    // After the listen: connections wait in the backlog while the journal opens (its plugin, the WAL,
    // its check), and no request is read before start() returns, so none goes unjournaled.
    runStep([&] { openJournal(); });
    runStep([&] { m_admin = TGatewayAdmin::StartFor(*this); });
    return listening;
}

TAdminService* TGatewayApp::adminService()
{
    return m_admin ? &m_admin->service() : nullptr;
}

bool TGatewayApp::reloadSettings()
{
    if (!m_controller) {
        m_log->AddToLog(QByteArray("Settings not reloaded: the PMS engine did not start"));
        return false;
    }
    try {
        // Every file is read before anything is applied: a bad file changes nothing.
        TStartupValues values;
        const TStartupSteps steps(dataDir());
        steps.ReadPmsIni(values);
        steps.ReadPaymentDat(values);
        steps.ReadMicrosPaymentMethod(values);
        m_values = values;
        m_state.GuestPays = values.guestPays;
        m_api->setMaxAmount(values.maxAmount);
        m_controller->ApplyStartupValues(values);
        m_engine->SetCacheLimits(values.cacheKeepDays, values.cacheMaxEntries);
        m_controller->ApplyStoredSettings();
    } catch (const std::exception& e) {
        m_log->AddToLog(QByteArray("Settings not reloaded: ") + e.what());
        return false;
    }
    m_log->AddToLog(QByteArray("Settings reloaded"));
    return true;
}

void TGatewayApp::createEngine()
{
    m_engine = std::make_unique<TPmsEngine>(m_state.DataFolder, m_log.get(), BuiltInInterfaceTypes());
    m_api->attachEngine(m_engine.get());
    connect(m_engine.get(), &TPmsEngine::onConnState, this, [this](TConnEnumState state) {
        if (state == TConnEnumState::connecting && m_engine->link().Retrying())
            return;
        emit engineConnState(state);
    });
    connect(&m_engine->linkReport(), &TLinkStateReporter::healthChanged, this, [this](TLinkHealth health) {
        if (!ActiveTypeHasTcpLink())
            emit engineLinkHealth(health);
    });
}

bool TGatewayApp::ActiveTypeHasTcpLink() const
{
    return m_engine->activeType().transport == TTransport::Link && !m_engine->link().UsesSerial();
}

TTestPmsServer& TGatewayApp::ensureTestPms()
{
    if (!m_testPms)
        m_testPms = std::make_unique<TTestPmsServer>();
    return *m_testPms;
}

// Without its journal the gateway still serves guests; the failure is logged.
void TGatewayApp::openJournal()
{
    int keepDays = TPostingJournal::kDefaultKeepDays;
    try {
        keepDays = ReadPmsIni(dataDir()).journalKeepDays;
    } catch (const std::exception&) {
        // step 5 has logged the bad file already
    }
    m_api->statusRoute().setJournalSource(
        [this] { return m_journal ? m_journal->Health() : TJournalHealth(); });
    m_journal = std::make_unique<TPostingJournal>(dataDir() + QStringLiteral("/journal.sqlite"), m_log.get());
    m_journal->StartDailyCleanup(keepDays);
    m_api->addRequestObserver(m_journal.get());
}

void TGatewayApp::startTestPms()
{
    ensureTestPms().fields().setPort(QString::number(m_options.testServerPort));
    runStep([&] {
        try {
            m_testPms->Start();
        } catch (const TTestPmsListenError& e) {
            // A port in use is the usual cause; the gateway serves guests without its test PMS.
            m_log->AddToLog("Test Server cannot listen on port " + QByteArray::number(e.port()) + ": " +
                            e.cause().toLocal8Bit());
            return;
        }
        m_log->AddToLog("Test Server listening on port " + QByteArray::number(m_testPms->serverPort()));
    });
}

void TGatewayApp::createSettingsController()
{
    m_configurator = std::make_unique<TPmsEngineConfigurator>(*m_engine);
    m_controller = std::make_unique<TSettingsController>(*m_model, *m_store, *m_configurator,
                                                         m_endpointControl.get(), m_state, *m_log);
    m_remoteSettings = std::make_unique<TRemoteSettings>(m_state, *m_configurator, *m_store, *m_log);
    m_api->setSettingsRoute(m_remoteSettings.get());
}

// Without an engine "/sett" can apply nothing; it still answers, with the reason, instead of an
// empty page that a management client would take for success.
void TGatewayApp::createDetachedSettingsRoute(const QByteArray& reason)
{
    m_detachedConfigurator = std::make_unique<TDetachedEngineConfigurator>();
    m_remoteSettings = std::make_unique<TRemoteSettings>(m_state, *m_detachedConfigurator, *m_store, *m_log);
    m_remoteSettings->setUnavailable("The gateway did not start its PMS engine: " + reason);
    m_api->setSettingsRoute(m_remoteSettings.get());
}

bool TGatewayApp::startEndpoint()
{
    if (listenEndpoint()) {
        m_log->AddToLog(QByteArray("STARTING API INTERFACE"));
        logWhatServes();
        return true;
    }
    m_log->AddToLog(QByteArray("ERROR STARTING API INTERFACE"));
    logListenFailure();
    return false;
}

// Save restarts the endpoint through this; it logs its own RESTARTING lines.
bool TGatewayApp::listenEndpoint()
{
    m_server->setListenAddress(m_options.listen);
    m_server->setPort(m_options.port);
    return m_server->start();
}

// Names the endpoint and the interface type, so a gateway that answers nobody says why at once.
void TGatewayApp::logWhatServes()
{
    const QByteArray endpoint =
        m_options.listen.toString().toLatin1() + ":" + QByteArray::number(m_server->serverPort());
    const int code = m_state.InterfaceCode;
    if (code == InterfaceCodes::None) {
        m_log->AddToLog("Hotspot endpoint on " + endpoint +
                        ": no interface configured, every verify and payment waits for its time-out; "
                        "choose one and Save (or roomgated --save TYPE FIELD=VALUE...)");
        return;
    }
    const QByteArray name = BuiltInInterfaceTypes().row(code).name;
    m_log->AddToLog("Hotspot endpoint on " + endpoint + ", interface " + name + " (" +
                    QByteArray::number(code) + ")");
}

void TGatewayApp::logListenFailure()
{
    QByteArray detail = "Cannot listen on " + m_options.listen.toString().toLatin1() + ":" +
                        QByteArray::number(m_options.port) + ": " + m_server->errorString().toLocal8Bit();
    if (m_server->permissionDenied())
        detail += ". Ports below 1024 need administrator rights; choose another port with --port N "
                  "(for example --port 8090)";
    m_log->AddToLog(detail);
}

bool TGatewayApp::restartEndpoint()
{
    m_server->stop();
    return startEndpoint();
}

void TGatewayApp::stopServing(std::function<void()> stopped)
{
    if (m_stopped) { // a second request to stop: no more waiting
        m_api->EndWaitNow();
        return;
    }
    m_server->stopAccepting();
    if (!m_api->isWaiting()) {
        flushJournal();
        stopped();
        return;
    }
    m_log->AddToLog(QByteArray("Stopping: answering the request that waits for the PMS first"));
    m_stopped = std::move(stopped);
    m_stopTimer = new QTimer(this);
    m_stopTimer->setSingleShot(true);
    connect(m_stopTimer, &QTimer::timeout, m_api.get(), &TInterfaceApi::EndWaitNow);
    // Queued: the answer is handed to its connection before the gateway goes.
    connect(m_api.get(), &TInterfaceApi::waitEnded, this, [this] {
        if (m_stopped)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    flushJournal();
                    std::exchange(m_stopped, {})();
                },
                Qt::QueuedConnection);
    });
    m_stopTimer->start(timings().engineTimeoutMs);
}

// Verify rows are written shortly after their answers; at a stop they are written before it is reported.
void TGatewayApp::flushJournal()
{
    if (m_journal)
        m_journal->Flush();
}

void TGatewayApp::close()
{
    m_log->AddToLog(QByteArray("STOPPING API INTERFACE"));
    if (!m_engine || !m_engine->interfaceTypes().row(m_state.InterfaceCode).dropsLinkOnClose)
        return;
    // The PMS side needs time to see each disconnect; nothing else may run meanwhile.
    for (int i = 0; i < 3; ++i) {
        m_engine->DisconnectPms();
        std::this_thread::sleep_for(std::chrono::milliseconds(timings().closePauseMs));
    }
}
