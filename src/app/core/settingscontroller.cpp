/*
 * Moves settings between the model, the stored files and the engine. Save goes from the model to
 * the files, then to the engine, with the endpoint stopped meanwhile and started again by a timer.
 * Start-up goes the other way: the tables fill the model, then the engine is configured from the
 * stored values. What differs between interface types comes from the type's record, and a type
 * without one is neither stored in tables nor configured. ApplyStartupValues belongs before
 * ApplyStoredSettings, which takes the name check from the model.
 */
#include "app/core/settingscontroller.h"

#include "app/core/bindingvalues.h"
#include "app/core/endpointcontrol.h"
#include "app/core/startupsteps.h"
#include "base/text8bit.h"
#include "base/timing.h"
#include "config/plainfiles.h"
#include "config/settingsmodel.h"
#include "config/settingsstore.h"
#include "gateway/gatewaystate.h"
#include "log/operatorlog.h"

#include <QSysInfo>
#include <stdexcept>

namespace {

// One fixed length for every password, so the listing does not tell how long the real one is.
const QByteArray kMasked = "********";

// Booleans are spelled out here because QVariant would turn them into lower-case "true" and
// "false".
QByteArray Shown(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool ? QByteArray(value.toBool() ? "True" : "False")
                                             : value.toByteArray();
}

} // namespace

// The cut comes after the conversion, so the limit of 255 applies to the code-page text, not to
// the QString.
QByteArray ComputerName()
{
    return cutTo(toCodePage(QSysInfo::machineHostName()), 255);
}

TSettingsController::TSettingsController(TSettingsModel& model, TSettingsStore& store,
                                         TEngineConfigurator& engine, TEndpointControl* endpoint,
                                         GatewayState& state, TOperatorLog& log, QObject* parent)
    : QObject(parent), m_model(model), m_store(store), m_engine(engine), m_endpoint(endpoint), m_state(state),
      m_log(log), m_computerName(ComputerName())
{
    // Single shot gives one restart per Save. Starting the timer again while it runs begins the
    // pause anew, so two Saves in quick succession end in one restart and one saveFinished.
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &TSettingsController::RestartEndpoint);
}

TSettingsController::~TSettingsController() = default;

QByteArray TSettingsController::Text(const char* control) const
{
    return m_model.text(QLatin1String(control));
}
bool TSettingsController::Checked(const char* control) const
{
    return m_model.checked(QLatin1String(control));
}

// Reads GuestPays at the moment of the call, so m_state must be up to date before a configure step
// runs.
TApplyContext TSettingsController::ApplyContext() const
{
    return {m_state.GuestPays, m_computerName};
}

// Fills the model only; m_state and the engine are not touched. The letter count goes in as text,
// like a typed one, and is parsed again when it is applied or saved.
void TSettingsController::ApplyStartupValues(const TStartupValues& values)
{
    m_model.setChecked(QStringLiteral("Check_Letters"), values.nameCheck);
    m_model.setText(QStringLiteral("Edit_NumLetters"), QByteArray::number(values.nameLetters));
    m_model.setChecked(QStringLiteral("Check_RoomOnly"), values.roomOnly);
    m_model.setChecked(QStringLiteral("Check_IgnoreAccents"), values.ignoreAccents);
    m_model.setChecked(QStringLiteral("Check_Payment"), values.guestPays);
    m_model.setText(QStringLiteral("Edit_MicrosPaymentMethod"), values.microsPaymentMethod);
    m_model.setChecked(QStringLiteral("Check_MicrosComPort"), values.microsUseComPort);
    m_model.setPosition(QStringLiteral("ComCombo_MicrosPort"), values.microsComPortIndex);
    m_model.setPosition(QStringLiteral("ComCombo_MicrosBaudRate"), values.microsBaudIndex);
}

// ---- Save ----

std::optional<std::pair<QByteArray, QString>> TSettingsController::FirstNonNumber(int code) const
{
    const TInterfaceRecord* record = FindInterfaceRecord(code);
    // A type without a record has no number fields of its own, so it passes.
    if (!record)
        return std::nullopt;
    for (const char* control : NumberControls(*record))
        if (!ToWholeNumber(Text(control)))
            return std::pair(QByteArray(control), NotANumberMessage(Text(control)));
    return std::nullopt;
}

QString TSettingsController::ValidateForSave() const
{
    // The letter count belongs to every type and is in no type's record, so it is checked apart
    // from FirstNonNumber.
    if (!ToWholeNumber(Text("Edit_NumLetters")))
        return QStringLiteral("Edit_NumLetters: ") + NotANumberMessage(Text("Edit_NumLetters"));
    if (const auto bad = FirstNonNumber(m_model.currentCode()))
        return QString::fromLatin1(bad->first) + QStringLiteral(": ") + bad->second;
    return {};
}

// pmsini.ini comes first: a bad letter count still stores the switches beside it, then throws.
void TSettingsController::WritePmsIniForSave()
{
    // Starting from the file's present content carries the values that Save does not set, such as
    // the allow-lists, through to WritePmsIni.
    const QString dataDir = m_store.dataDir();
    TPmsIni ini = ReadPmsIni(dataDir);
    ini.checkLetters = Checked("Check_Letters");
    // An absent RoomOnly is added only when the switch is on. Without the key, an unticked box
    // leaves it absent; with RoomOnly=1 in the file, an unticked box turns it into 0.
    // IgnoreAccents below follows the same rule.
    if (const bool roomOnly = Checked("Check_RoomOnly"); roomOnly || ini.roomOnly)
        ini.roomOnly = roomOnly;
    if (const bool ignoreAccents = Checked("Check_IgnoreAccents"); ignoreAccents || ini.ignoreAccents)
        ini.ignoreAccents = ignoreAccents;
    const auto letters = ToWholeNumber(Text("Edit_NumLetters"));
    if (letters)
        ini.numLetters = *letters;
    WritePmsIni(dataDir, ini);
    // Listed only after the write returned, so a failed write leaves no entry that claims it was
    // stored.
    m_stored.append({PlainFileNames::PmsIni, "Checked", ini.checkLetters ? "1" : "0"});
    if (ini.roomOnly)
        m_stored.append({PlainFileNames::PmsIni, "RoomOnly", *ini.roomOnly ? "1" : "0"});
    if (ini.ignoreAccents)
        m_stored.append({PlainFileNames::PmsIni, "IgnoreAccents", *ini.ignoreAccents ? "1" : "0"});
    if (!letters)
        throw std::runtime_error(NotANumberMessage(Text("Edit_NumLetters")).toStdString());
    m_stored.append({PlainFileNames::PmsIni, "LettersNum", QByteArray::number(ini.numLetters)});
}

// Keeps the reason for lastError and logs it behind the marker that SaveStoredSettings looks for
// when it copies failures to the command line.
void TSettingsController::LogSaveFailure(const char* message)
{
    m_lastError = QString::fromLocal8Bit(message);
    m_log.AddToLog("=== EXCEPTION: " + QByteArray(message));
}

bool TSettingsController::Save()
{
    // Both are cleared first, so lastStored and lastError describe this Save alone, even when it
    // ends early.
    m_stored.clear();
    m_lastError.clear();
    const int code = m_model.currentCode();

    // Every number is checked before the endpoint stops, so a typing error never leaves the hotspot
    // without its endpoint.
    try {
        // pmsini.ini is already written when a number of the type turns out bad: with 3 letters
        // and "80x" in one of the type's number fields, the letter count is stored, the tables
        // stay as they were and Save returns false with the endpoint still running.
        WritePmsIniForSave();
        if (const auto bad = FirstNonNumber(code))
            throw std::runtime_error(bad->second.toStdString());
    } catch (const std::exception& e) {
        LogSaveFailure(e.what());
        return false;
    }

    if (m_endpoint)
        m_endpoint->stop();
    m_log.AddToLog(QByteArray("STOPING API INTERFACE"));

    bool ok = true;
    try {
        const bool guestPays = Checked("Check_Payment");
        WritePaymentDat(m_store.dataDir(), guestPays);
        m_stored.append({PlainFileNames::Payment, "", guestPays ? "1" : "0"});
        // Set before SaveType, whose configure step gets GuestPays through ApplyContext. If
        // SaveType then throws, the new payment switch stays while InterfaceCode keeps its former
        // value.
        m_state.GuestPays = guestPays;
        if (const TInterfaceRecord* record = FindInterfaceRecord(code))
            SaveType(*record); // none for Generic TCP: nothing stored, the engine keeps its configuration
        m_state.InterfaceCode = code; // once the engine is configured for it
    } catch (const std::exception& e) {
        // The endpoint restarts all the same.
        LogSaveFailure(e.what());
        ok = false;
    }

    m_log.AddToLog(QByteArray("RESTARTING API INTERFACE"));
    // Started after a failure too, or the endpoint stopped above would stay down. Even with a
    // pause of 0 the restart waits for the event loop, so saveFinished comes after Save has
    // returned.
    m_restartTimer.start(m_endpoint ? timings().savePauseMs : 0);
    return ok;
}

void TSettingsController::RestartEndpoint()
{
    // Without an endpoint there is nothing that could fail, so saveFinished reports true.
    bool listening = true;
    if (m_endpoint) {
        listening = m_endpoint->start();
        if (!listening)
            m_log.AddToLog(QByteArray("ERROR RESTARTING API INTERFACE"));
    }
    emit saveFinished(listening);
}

void TSettingsController::ApplyGuestChecks()
{
    // Throws when the letter count is no number. Save has ruled that out before it gets here; at
    // start-up the exception reaches the caller of ApplyStoredSettings.
    m_engine.SetNameCheck(Checked("Check_Letters"), WholeNumberOrThrow(Text("Edit_NumLetters")));
    m_engine.SetRoomOnlyVerification(Checked("Check_RoomOnly"));
    m_engine.SetIgnoreAccents(Checked("Check_IgnoreAccents"));
}

// What is listed is what the file holds: a table cuts a text to its field.
void TSettingsController::StorePlace(const TPlaceValues& place)
{
    WritePlaceValues(m_store, place);
    // Null when the place is a plain file. The value is then listed as it was handed over, and no
    // field counts as a password.
    const TTableId* table = std::get_if<TTableId>(&place.place);
    const QList<QByteArray> passwords = table ? PasswordFields(*table) : QList<QByteArray>();
    for (const auto& [field, value] : place.values) {
        QByteArray shown = Shown(table ? m_store.Table(*table).Value(field) : value);
        // An empty password stays empty in the listing, so the operator can see that none is
        // stored.
        if (passwords.contains(field) && !shown.isEmpty())
            shown = kMasked;
        m_stored.append({PlaceFileName(place.place), field, shown});
    }
}

void TSettingsController::WriteMicrosFile(const QByteArray& method)
{
    // For port and baud rate the positions in their lists are stored, not the texts shown there.
    const TMicrosPaymentMethodFile file{method, Checked("Check_MicrosComPort"),
                                        m_model.position(QStringLiteral("ComCombo_MicrosPort")),
                                        m_model.position(QStringLiteral("ComCombo_MicrosBaudRate"))};
    WriteMicrosPaymentMethod(m_store.dataDir(), file);
    m_stored.append({PlainFileNames::MicrosPaymentMethod, "line 1", file.method});
    m_stored.append({PlainFileNames::MicrosPaymentMethod, "line 2", file.useComPort ? "-1" : "0"});
    m_stored.append({PlainFileNames::MicrosPaymentMethod, "line 3", QByteArray::number(file.comPortIndex)});
    m_stored.append({PlainFileNames::MicrosPaymentMethod, "line 4", QByteArray::number(file.baudIndex)});
}

// Every file is written before the engine is configured, so a write that fails leaves the engine as
// it was.
void TSettingsController::SaveType(const TInterfaceRecord& record)
{
    const TTypeExtras& extras = record.extras;
    for (const char* control : extras.enabledWhenApplied)
        m_model.setEnabled(QLatin1String(control), true);
    // Null for a type that does not use this file.
    if (extras.microsPaymentMethodControl)
        WriteMicrosFile(Text(extras.microsPaymentMethodControl));

    const TModelSource typed(m_model);
    for (const TPlaceValues& place : ValuesToStore(record, typed, TTrimming::AsBound))
        StorePlace(place);

    // Wraps the typed values without changing them: the tables above got each text as its binding
    // asks, and only the engine's copy is trimmed, if the type wants that. Both sources must
    // outlive the configure call, as forEngine merely refers to one of them.
    const TTrimmedSource trimmed(typed);
    const TBindingSource& forEngine =
        extras.saveTrimsEngineText ? static_cast<const TBindingSource&>(trimmed) : typed;
    // The configuration is complete before the engine is touched, so an exception in the type's
    // step leaves the engine as it was.
    const TTypeConfiguration configuration = record.configure(forEngine, ApplyContext());
    ApplyGuestChecks();
    m_engine.Configure(configuration);
}

// ---- Start-up ----

void TSettingsController::LoadStoredSettingsIntoModel()
{
    m_store.DefineTables();
    m_mainStored = false;
    // A damaged table must not keep the active type from being configured: it is logged, whether its
    // type is in use or not, and its defaults are used. A damaged main table counts as none stored
    // (interface 0) and is left as it is for the operator to look at, not upgraded over.
    for (const TSettingsStore::TLoadFailure& failure : m_store.LoadExisting())
        m_log.AddToLog("=== EXCEPTION: " + failure.message);
    const TSettingsTable& main = m_store.Table(TTableId::Main);
    // A main table that can be read but names no interface is marked damaged here, so the next
    // check treats it like an unreadable one.
    if (m_store.FileExists(TTableId::Main) && !m_store.IsDamaged(TTableId::Main) &&
        (!main.HasField(kInterfaceIdField) || !main.IsSet(kInterfaceIdField))) {
        m_store.SetDamaged(TTableId::Main, "it holds no record with an InterfaceID");
        m_log.AddToLog("=== EXCEPTION: " + m_store.Damage(TTableId::Main));
    }
    if (!m_store.FileExists(TTableId::Main) || m_store.IsDamaged(TTableId::Main)) {
        // m_mainStored is still false here, which makes ApplyStoredSettings stop before it
        // configures anything.
        m_model.Combo_APIChange();
        return;
    }
    m_mainStored = true;
    // Upgraded before any of its fields is read below.
    m_store.UpgradeMainTable();
    const int code = m_store.Integer(TTableId::Main, kInterfaceIdField);
    LoadRowIntoModel(AddressBinding(), m_store, m_model); // for every type, ICG's empty one too
    // A code that is not in the list leaves the current item alone.
    if (const int item = TSettingsModel::ItemOfCode(code); item >= 0)
        m_model.setCurrentItem(item);
    if (const TInterfaceRecord* record = FindInterfaceRecord(code)) {
        LoadIntoModel(*record, m_store, m_model);
        // Comes after the loading, because the extras copy texts that the tables have just filled
        // in.
        ApplyLoadingExtras(*record);
    }
    // Both handlers run last, so that they work on the loaded values.
    m_model.Combo_APIChange();
    m_model.Check_MicrosComPortClick();
}

void TSettingsController::ApplyLoadingExtras(const TInterfaceRecord& record)
{
    const TTypeExtras& extras = record.extras;
    // Each pair names the target first, then the control whose text it takes.
    for (const auto& [to, from] : extras.copiedAtLoading)
        m_model.setText(QLatin1String(to), Text(from));
    for (const char* control : extras.enabledWhenApplied)
        m_model.setEnabled(QLatin1String(control), true);
    if (extras.refreshesIcgTaxSwitch)
        m_model.Check_ICGClick();
}

void TSettingsController::ApplyStoredSettings()
{
    LoadStoredSettingsIntoModel();
    if (!m_mainStored)
        return;
    // Taken from the table, not from the model's current item: a code without a list position
    // would not show there, yet it still has to reach m_state.
    const int code = m_store.Integer(TTableId::Main, kInterfaceIdField);
    m_state.InterfaceCode = code;
    if (const TInterfaceRecord* record = FindInterfaceRecord(code))
        ConfigureStoredType(*record);
}

// The stored tables' values; the values of the small files come from the window, which holds them.
void TSettingsController::ConfigureStoredType(const TInterfaceRecord& record)
{
    ApplyGuestChecks();
    const TModelSource window(m_model);
    const TStoredSource stored(m_store, window);
    // GuestPays comes from m_state, not from Check_Payment in the model, so it has to be set
    // before start-up gets here.
    m_engine.Configure(record.configure(stored, ApplyContext()));
}

// ---- Disconnect ----

void TSettingsController::Disconnect()
{
    m_engine.DisconnectPms();
    // Goes by the code in use, not by the model's current type, which may have been changed
    // without a Save.
    const TInterfaceRecord* record = FindInterfaceRecord(m_state.InterfaceCode);
    if (!record || !record->extras.logsDatabaseStates)
        return;
    static const QList<QPair<TEngineConfigurator::TIcgState, QByteArray>> names = {
        {TEngineConfigurator::stClosed, "stClosed"},
        {TEngineConfigurator::stOpen, "stOpen"},
        {TEngineConfigurator::stConnecting, "stConnecting"},
        {TEngineConfigurator::stExecuting, "stExecuting"},
        {TEngineConfigurator::stFetching, "stFetching"}};
    const TEngineConfigurator::TIcgStates states = m_engine.IcgConnectionStates();
    // States can be combined, so one call may log several names, in the order of the list above.
    for (const auto& [flag, name] : names)
        if (states.testFlag(flag))
            m_log.AddToLog(name);
}
