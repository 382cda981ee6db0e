// Save, start-up and Disconnect of the settings controller against a recording engine seam, with real
// files in a temporary data folder.
#include "app/core/settingscontroller.h"
#include "app/core/startupsteps.h"
#include "config/plainfiles.h"
#include "config/settingsmodel.h"
#include "config/settingsstore.h"
#include "engine/enginetypes.h"
#include "gateway/gatewaystate.h"
#include "log/operatorlog.h"
#include "support/temphome.h"
#include "support/testfiles.h"
#include "test_config_example.h"
#include "test_config_recordingengine.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Calls = QList<QByteArray>;

// One running "program": model, store, engine seam, endpoint and controller on a data folder.
struct Instance {
    // Without portsKnown the model asks the system (or the test's source) for its serial ports.
    explicit Instance(const QString& dataDir, bool portsKnown = true)
        : store(dataDir), controller(model, store, engine, &endpoint, state, log)
    {
        // A fixed name, because the ICG connection text contains it as the Workstation ID and
        // would otherwise differ between machines.
        controller.setComputerName("HOST");
        if (portsKnown)
            model.setSerialPorts({"ttyS0", "ttyUSB0"});
    }
    // Start-up: the small files, then the stored settings.
    void StartUp()
    {
        // The small files come first, since they hold values that the Configure call needs: the
        // Micros payment method, port and baud rate are not in the main table. Applied the other
        // way round, the engine would be configured with the model's defaults for them.
        TStartupValues values;
        const TStartupSteps steps(store.dataDir());
        steps.ReadPmsIni(values);
        steps.ReadPaymentDat(values);
        steps.ReadMicrosPaymentMethod(values);
        state.GuestPays = values.guestPays;
        controller.ApplyStartupValues(values);
        controller.ApplyStoredSettings();
    }
    bool SaveAndWait()
    {
        // The spy is attached before Save so the signal cannot be missed. The wait expects a
        // restart of the endpoint even if Save fails, so a test whose Save is refused before the
        // stop must call controller.Save directly, or it waits five seconds and fails here.
        QSignalSpy finished(&controller, &TSettingsController::saveFinished);
        const bool ok = controller.Save();
        if (!finished.wait(5000))
            ADD_FAILURE() << "the endpoint was not restarted";
        return ok;
    }
    int LogCount(const QByteArray& text) const
    {
        // Counts lines, so a text that occurs twice in one line counts once.
        int n = 0;
        for (const QByteArray& line : log.lines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    bool LogHas(const QByteArray& text) const { return LogCount(text) > 0; }
    void Choose(int code) { model.setCurrentItem(TSettingsModel::ItemOfCode(code)); }

    // The order of these members matters: the controller is given the others in the constructor,
    // so it has to be declared last. It is then built after them and destroyed before them.
    TSettingsModel model;
    TSettingsStore store;
    RecordingEngine engine;
    RecordingEndpoint endpoint;
    GatewayState state;
    TOperatorLog log;
    TSettingsController controller;
};

// Cuts the pause between stopping and restarting the endpoint to one millisecond, as it passes on
// each successful Save in these tests.
TTimings ShortPause()
{
    TTimings t;
    t.savePauseMs = 1;
    return t;
}

// The text for server db1 with SQL Server authentication and no port. Both the ICG row below and
// the test of the text builder compare against it, so a change to the format must be made here.
const QByteArray kIcgSqlDb1 =
    "Provider=SQLOLEDB;Persist Security Info=False;User ID=sa;Password=pw;Data Source=db1;Use Procedure for "
    "Prepare=1;Auto Translate=True;Packet Size=4096;Workstation ID=HOST;Use Encryption for Data=False;Tag "
    "with "
    "column collation when possible=False;MARS Connection=False;DataTypeCompatibility=0;";

// What Save leaves in a file: a settings table's record line (the file's last line), or a plain file whole.
struct StoredFile {
    const char* file;
    QByteArray bytes;
    // When false, only the last line is compared, which leaves out the definition lines that a
    // settings table has before its record.
    bool wholeFile = false;
};

// One type with the values typed into it, the engine calls expected on Save and after a restart,
// and what the files hold in between. The two call lists are separate because Save passes on the
// window's text, while start-up passes on what the table kept of it.
struct TypeCase {
    const char* name;
    int code;
    QList<QPair<QString, QByteArray>> fields; // typed into the model before Save
    Calls onSave;
    Calls atStartup;
    QList<StoredFile> stored;
};

QByteArray LastLine(const QByteArray& file)
{
    // Searching from size - 3 steps over the line end that closes the file. In "A\r\nB\r\n", six
    // bytes long, the search starts at 3, finds the break at 1 and returns "B\r\n". The file must
    // have at least two lines and end with CR LF.
    const qsizetype start = file.lastIndexOf("\r\n", file.size() - 3);
    return file.mid(start + 2);
}

// Typed with spaces around it: the engine gets it as typed on Save, the table keeps it trimmed.
const QByteArray kFiftyCharacterPassword = QByteArray("P@ss%w\"o,rd") + QByteArray(39, 'x');

// GoogleTest finds this function by its name and uses it to print the parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << c.name;
}

const TypeCase kTypeCases[] = {
    {"Protel defaults",
     1,
     {},
     {"SetNameCheck(false|6)", "ConfigureProtel(127.0.0.1|5006|1|2|1|1|true)"},
     {"SetNameCheck(false|6)", "ConfigureProtel(127.0.0.1|5006|1|2|1|1|true)"},
     {{"Roomgate.AConfig", kProtelExample, true},
      {"payment.dat", "1\r\n", true},
      {"pmsini.ini",
       "[Max_Letters]\r\nChecked=0\r\nLettersNum=6\r\n[Remote_Settings]\r\nAllowFrom=127.0.0.1,::1\r\n",
       true}}},
    {"Protel typed with spaces: engine as typed, stored trimmed",
     1,
     {{"Edit_Addr", " 10.0.0.9 "},
      {"Edit_Port", "5007 "},
      {"Edit_Outlet", "3"},
      {"Edit_User", "4"},
      {"Combo_TaxClassification", "1"},
      {"Edit_ProductGroup", "7"},
      {"Check_Letters", "1"},
      {"Edit_NumLetters", "4"}},
     {"SetNameCheck(true|4)", "ConfigureProtel( 10.0.0.9 |5007 |7|1|3|4|true)"},
     {"SetNameCheck(true|4)", "ConfigureProtel(10.0.0.9|5007|7|1|3|4|true)"},
     {{"Roomgate.AConfig", "\"1\",\"10.0.0.9\",\"5007\",\"3\",\"4\",\"1\",,,,,,,\"7\",,,,,,,\r\n"}}},
    {"Clarity with a 50-character password",
     2,
     {{"Edit_ClarityPass", " " + kFiftyCharacterPassword + " "}, {"Check_IsSSL", "1"}},
     {"SetNameCheck(false|6)", "ConfigureClarity(127.0.0.1|true|9999|LIVXML|CENTRAL1|XML1|Test| " +
                                   kFiftyCharacterPassword + " |true)"},
     {"SetNameCheck(false|6)",
      "ConfigureClarity(127.0.0.1|true|9999|LIVXML|CENTRAL1|XML1|Test|" + kFiftyCharacterPassword + "|true)"},
     {{"Roomgate.AConfig",
       "\"2\",\"127.0.0.1\",,,,,\"True\",\"Test\",\"{rg-protected}Roomgate.Clarity_Password\",\"LIVXML\","
       "\"XML1\",\"CENTRAL1\",\"9999\",,,,,,,\r\n"}}},
    {"Logicsware",
     3,
     {{"Check_Payment", "0"}},
     {"SetNameCheck(false|6)", "ConfigureLogicsware(127.0.0.1|false)"},
     {"SetNameCheck(false|6)", "ConfigureLogicsware(127.0.0.1|false)"},
     {{"Roomgate.AConfig", "\"3\",\"127.0.0.1\",,,,,,,,,,,,,,,,,,\r\n"}, {"payment.dat", "0\r\n", true}}},
    {"InnQuest",
     4,
     {{"Edit_InnQuestWorkstation", "DESK 1 "}},
     {"SetNameCheck(false|6)", "ConfigureMicros(0|127.0.0.1|91|DESK 1 |1|true|false||0)"},
     {"SetNameCheck(false|6)", "ConfigureMicros(0|127.0.0.1|91|DESK 1 |1|true|false||0)"},
     {{"Roomgate.AConfig", "\"4\",\"127.0.0.1\",,,,,,,,,,,,\"91\",\"1\",\"DESK 1 \",,,,\r\n"}}},
    {"Micros over its serial port",
     5,
     {{"Edit_MicrosPaymentMethod", "22"},
      {"Check_MicrosComPort", "1"},
      {"ComCombo_MicrosPort", "ttyUSB0"},
      {"ComCombo_MicrosBaudRate", "115200"},
      {"Edit_MicrosWorkstation", "WS 2 "}},
     {"SetNameCheck(false|6)", "ConfigureMicros(1|127.0.0.1|91|WS 2 |1|true|true|ttyUSB0|13|22)"},
     {"SetNameCheck(false|6)", "ConfigureMicros(1|127.0.0.1|91|WS 2 |1|true|true|ttyUSB0|13|22)"},
     {{"Roomgate.AConfig", "\"5\",\"127.0.0.1\",,,,,,,,,,,,,,,\"91\",\"1\",\"WS 2 \",\r\n"},
      {"micros_payment_method.dat", "22\r\n-1\r\n1\r\n13\r\n", true}}},
    {"Generic XML",
     6,
     {{"Edit_KWXML_Port", " 86 "}},
     {"SetNameCheck(false|6)",
      "ConfigureGenericXml(127.0.0.1|86|/verify?room=*|/addpayment?room=*&guestid=*&amount=*|true)"},
     {"SetNameCheck(false|6)",
      "ConfigureGenericXml(127.0.0.1|86|/verify?room=*|/addpayment?room=*&guestid=*&amount=*|true)"},
     {{"Roomgate.AConfig", "\"6\",\"127.0.0.1\",,,,,,,,,,,,,,,,,,\r\n"},
      {"RoomgateKestrowin.AConfig",
       "\"86\",\"/verify?room=*\",\"/addpayment?room=*&guestid=*&amount=*\",\r\n"}}},
    {"CMNET is applied on Save as at start-up",
     8,
     {{"Edit_CMNET_Guest_File", "/srv/x/OUTFRONT.TXT "}, {"Edit_CMNET_PaymentFile", "/srv/x/INFRONT.TXT"}},
     {"SetNameCheck(false|6)", "ConfigureCmnet(/srv/x/OUTFRONT.TXT |/srv/x/INFRONT.TXT|true)"},
     {"SetNameCheck(false|6)", "ConfigureCmnet(/srv/x/OUTFRONT.TXT |/srv/x/INFRONT.TXT|true)"},
     {{"Roomgate.AConfig", "\"8\",\"127.0.0.1\",,,,,,,,,,,,,,,,,,\r\n"},
      {"RoomgateCMNET.AConfig", "\"/srv/x/OUTFRONT.TXT \",\"/srv/x/INFRONT.TXT\",\r\n"}}},
    {"Fidelio",
     9,
     {{"Edit_FidelioUser", " u "}, {"Edit_FidelioPass", "p%1"}, {"Edit_FidelioDepartmentCode", "D1"}},
     {"SetNameCheck(false|6)",
      "ConfigureFidelio(http://127.0.0.1/fidisvws20/Service.asmx?wsdl|D1|true|u|p%1|EUR|Internet)"},
     {"SetNameCheck(false|6)",
      "ConfigureFidelio(http://127.0.0.1/fidisvws20/Service.asmx?wsdl|D1|true|u|p%1|EUR|Internet)"},
     {{"Roomgate.AConfig", "\"9\",\"127.0.0.1\",,,,,,,,,,,,,,,,,,\r\n"},
      {"RoomgateFidelio.AConfig", "\"u\",\"{rg-protected}RoomgateFidelio.Pass\",\"/fidisvws20/"
                                  "Service.asmx?wsdl\",\"D1\",\"EUR\",\"Internet\",\r\n"}}},
    {"ICG with SQL Server authentication and no port",
     10,
     {{"Edit_ICG_Server", " db1 "},
      {"Combo_ICG_Auth", "1"},
      {"Edit_ICG_Port", ""},
      {"Edit_ICG_User", "sa"},
      {"Edit_ICG_Pass", "pw"},
      {"Check_ICG_HS_TAX", "0"}},
     {"SetNameCheck(false|6)", "ConfigureIcg(" + kIcgSqlDb1 + "|true|true|false|0)"},
     {"SetNameCheck(false|6)", "ConfigureIcg(" + kIcgSqlDb1 + "|true|true|false|0)"},
     {{"Roomgate.AConfig", "\"10\",\"\",,,,,,,,,,,,,,,,,,\r\n"},
      {"RoomgateICG.AConfig",
       "\"db1\",\"1\",\"\",\"sa\",\"{rg-protected}RoomgateICG.Pass\",\"True\",\"False\",\"0\",\"\",\r\n"}}},
    {"WINHMS",
     11,
     {{"Edit_WINHMSNaration", "Net "}},
     {"SetNameCheck(false|6)", "ConfigureWinhms(127.0.0.1|1456|Net|1|true)"},
     {"SetNameCheck(false|6)", "ConfigureWinhms(127.0.0.1|1456|Net|1|true)"},
     {{"Roomgate.AConfig", "\"11\",\"127.0.0.1\",,,,,,,,,,,,,,,,,,\r\n"},
      {"RoomgateWINHMS.AConfig", "\"1456\",\"Net\",\"1\",\r\n"}}},
    {"IDS-Micros: name check and stored payment method on both sides",
     12,
     {{"Edit_IDS_PaymentMethod", "33"}, {"Edit_IDS_Port", "92"}, {"Edit_IDS_Workstation", "WS9 "}},
     {"SetNameCheck(false|6)", "ConfigureMicros(2|127.0.0.1|92|WS9 |1|true|false||0|33)"},
     {"SetNameCheck(false|6)", "ConfigureMicros(2|127.0.0.1|92|WS9 |1|true|false||0|33)"},
     {{"Roomgate.AConfig", "\"12\",\"127.0.0.1\",,,,,,,,,,,,,,,\"92\",\"1\",\"WS9 \",\r\n"},
      {"micros_payment_method.dat", "33\r\n0\r\n-1\r\n7\r\n", true}}},
    {"Opera XML-POS: engine trimmed, table as typed",
     13,
     {{"Edit_MicrosXML_WaiterId", " 7 "}},
     {"SetNameCheck(false|6)", "ConfigureOperaXmlPos(127.0.0.1|91|CompName|1|7|1|true)"},
     {"SetNameCheck(false|6)", "ConfigureOperaXmlPos(127.0.0.1|91|CompName|1| 7 |1|true)"},
     {{"Roomgate.AConfig", "\"13\",\"127.0.0.1\",,,,,,,,,,,,,,,,,,\r\n"},
      {"RoomgateMicrosXML.AConfig", "\"91\",\"CompName\",\"1\",\" 7 \",\"1\",\r\n"}}},
    {"Comtrol UHLL",
     16,
     {{"Edit_UHLL_Port", " 4601"}, {"Edit_UHLL_DMM", "334 "}},
     {"SetNameCheck(false|6)", "ConfigureUhll(127.0.0.1|4601|334)"},
     {"SetNameCheck(false|6)", "ConfigureUhll(127.0.0.1|4601|334)"},
     {{"Roomgate.AConfig", "\"16\",\"127.0.0.1\",,,,,,,,,,,,,,,,,,\r\n"},
      {"RoomgateUHLL.AConfig", "4601\r\n334\r\n", true}}},
};

// Runs once for each row of kTypeCases, so a new type is covered by adding a row.
class SaveAndStartup : public ::testing::TestWithParam<TypeCase> {};

TEST_P(SaveAndStartup, EngineCallsOnSaveAndAfterARestart)
{
    const TypeCase& c = GetParam();
    ScopedTimings timing(ShortPause());
    TempHome home;
    {
        // The block destroys the first program before the files are read and the second one
        // starts, so only what is on disk can carry over.
        Instance saving(home.dataDir());
        saving.Choose(c.code);
        // An empty result means the text was accepted; otherwise it is the message to show. A
        // refused value stops the test, as the expected calls would be meaningless.
        for (const auto& [field, value] : c.fields)
            ASSERT_EQ(saving.model.setFromText(field, QString::fromLatin1(value)), QString())
                << field.toStdString();
        EXPECT_TRUE(saving.SaveAndWait());
        EXPECT_EQ(saving.engine.calls, c.onSave);
        EXPECT_EQ(saving.state.InterfaceCode, c.code);
        // Exactly one stop and one start: saving must not restart the endpoint twice.
        EXPECT_EQ(saving.endpoint.calls, (Calls{"stop", "start"}));
        EXPECT_FALSE(saving.LogHas("EXCEPTION"));
    }
    for (const StoredFile& f : c.stored) {
        SCOPED_TRACE(f.file);
        const QByteArray bytes = FileBytes(home.dataFile(QString::fromLatin1(f.file)));
        EXPECT_EQ(f.wholeFile ? bytes : LastLine(bytes), f.bytes);
    }
    Instance restarted(home.dataDir());
    restarted.StartUp();
    // The restarted engine saw no Save, so these calls come from the stored files alone, including
    // a password read back through its marker.
    EXPECT_EQ(restarted.engine.calls, c.atStartup);
    EXPECT_EQ(restarted.state.InterfaceCode, c.code);
    EXPECT_EQ(restarted.model.currentCode(), c.code);
    EXPECT_TRUE(restarted.endpoint.calls.isEmpty()); // start-up leaves the endpoint to the application
}

INSTANTIATE_TEST_SUITE_P(EveryType, SaveAndStartup, ::testing::ValuesIn(kTypeCases));

class Controller : public ::testing::Test {
protected:
    // Declared before app, so the short pause applies from the time the Instance is built until
    // after it is destroyed.
    ScopedTimings timing{ShortPause()};
    TempHome home;
    std::unique_ptr<Instance> app = std::make_unique<Instance>(home.dataDir());
    void Restart()
    {
        // The new program is built before the assignment destroys the old one, and StartUp runs
        // only afterwards. Signal spies and references taken from the old app are invalid from
        // here on, and the new engine starts with empty call lists.
        app = std::make_unique<Instance>(home.dataDir());
        app->StartUp();
    }
};

TEST_F(Controller, SaveSequenceLogsAndRestartsAfterThePause)
{
    app->Choose(6);
    // Attached before Save, because the signal comes later from the event loop and its argument is
    // checked below.
    QSignalSpy finished(&app->controller, &TSettingsController::saveFinished);
    ASSERT_TRUE(app->controller.Save());
    // The pause is a timer: Save has returned with the endpoint stopped and the restart pending.
    EXPECT_EQ(app->endpoint.calls, Calls{"stop"});
    EXPECT_TRUE(app->controller.savePending());
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(app->endpoint.calls, (Calls{"stop", "start"}));
    // The argument of the signal reports whether the endpoint started again.
    EXPECT_TRUE(finished.first().first().toBool());
    QList<QByteArray> entries;
    // Each entry starts with a time in brackets, which changes from run to run. The text starts
    // three characters after the position of "]  ".
    for (const QByteArray& line : app->log.lines())
        if (line.contains("API INTERFACE"))
            entries.append(line.mid(line.indexOf("]  ") + 3));
    // The spelling is part of the expected log text and is compared byte for byte.
    EXPECT_EQ(entries, (QList<QByteArray>{"STOPING API INTERFACE", "RESTARTING API INTERFACE"}));
    // This control is disabled in a new model and becomes available once a Save has gone through.
    EXPECT_TRUE(app->model.isEnabled("Check_TestServer"));
}

TEST_F(Controller, RestartFailureIsLoggedAndTheSettingsStayApplied)
{
    // A failed restart does not make the Save fail: the engine is already configured and the table
    // already written, so both are kept and only the log tells of it.
    app->endpoint.startSucceeds = false;
    app->Choose(3);
    EXPECT_TRUE(app->SaveAndWait());
    EXPECT_TRUE(app->LogHas("ERROR RESTARTING API INTERFACE"));
    EXPECT_EQ(app->engine.calls.last(), "ConfigureLogicsware(127.0.0.1|true)");
    EXPECT_TRUE(QFile::exists(home.dataFile("Roomgate.AConfig")));
}

TEST_F(Controller, LetterCountThatIsNoNumberStoresOnlyTheSwitchAndKeepsTheEndpoint)
{
    // Puts a known count on disk first, so it can be seen that 5 survives while the switch changes
    // from false to true.
    WritePmsIni(home.dataDir(), TPmsIni{false, 5});
    app->Choose(1);
    app->model.setChecked("Check_Letters", true);
    app->model.setText("Edit_NumLetters", "six");
    // Called directly and not through SaveAndWait: the endpoint is never stopped here, so no
    // finished signal would arrive.
    EXPECT_FALSE(app->controller.Save());
    const TPmsIni ini = ReadPmsIni(home.dataDir());
    EXPECT_TRUE(ini.checkLetters);
    EXPECT_EQ(ini.numLetters, 5);
    EXPECT_TRUE(app->endpoint.calls.isEmpty());
    EXPECT_FALSE(app->controller.savePending());
    EXPECT_TRUE(app->engine.calls.isEmpty());
    // The letter settings are handled before payment.dat, so the failure leaves that file
    // unwritten.
    EXPECT_FALSE(QFile::exists(home.dataFile("payment.dat")));
    EXPECT_TRUE(app->LogHas("=== EXCEPTION: 'six' is not a valid integer value"));
}

// Every field that must be a number: Save stops before the endpoint and stores no table.
TEST_F(Controller, NonNumbersNeverStopTheEndpoint)
{
    // Pairs of type and field, because a field is checked only for the type that uses it.
    const QList<QPair<int, const char*>> fields = {{1, "Edit_Outlet"},
                                                   {1, "Edit_User"},
                                                   {1, "Combo_TaxClassification"},
                                                   {1, "Edit_ProductGroup"},
                                                   {2, "Edit_ProductCategory"}};
    for (const auto& [code, field] : fields) {
        SCOPED_TRACE(field);
        // A folder for each field, so the missing table further down cannot be explained or spoilt
        // by an earlier round.
        TempHome fresh;
        Instance one(fresh.dataDir());
        one.Choose(code);
        // The text begins with a digit on purpose: a conversion that stops at the first wrong
        // character would accept it as 1.
        one.model.setText(field, "1x");
        EXPECT_FALSE(one.controller.ValidateForSave().isEmpty());
        EXPECT_FALSE(one.controller.Save());
        EXPECT_TRUE(one.endpoint.calls.isEmpty());
        EXPECT_TRUE(one.engine.calls.isEmpty());
        EXPECT_FALSE(QFile::exists(fresh.dataFile("Roomgate.AConfig")));
        EXPECT_TRUE(one.LogHas("=== EXCEPTION: '1x' is not a valid integer value"));
    }
}

TEST_F(Controller, WriteFailureAfterTheStopStillRestartsTheEndpoint)
{
    // The entry inside the folder matters too: a folder that is not empty can be neither opened as
    // a file nor replaced by renaming one over it.
    ASSERT_TRUE(
        QDir().mkpath(home.dataFile("Roomgate.AConfig") + "/blocker")); // a folder where the file goes
    app->Choose(3);
    // The failure comes after the endpoint was stopped, so the restart has to follow all the same.
    // SaveAndWait would report an error if it did not.
    EXPECT_FALSE(app->SaveAndWait());
    EXPECT_EQ(app->endpoint.calls, (Calls{"stop", "start"}));
    EXPECT_TRUE(app->LogHas("=== EXCEPTION: "));
}

// Save stores before it configures: when a table cannot be written (here the second of WINHMS's two),
// the engine and the interface code stay as they were.
TEST_F(Controller, AFailedWriteOnSaveLeavesTheEngineAsItWas)
{
    app->Choose(3);
    // A successful Save first gives the engine and the interface code a known state, type 3, that
    // the failed Save must leave alone.
    ASSERT_TRUE(app->SaveAndWait());
    // From here on, an entry in the list could only come from the failed Save.
    app->engine.calls.clear();
    // A folder where the WINHMS table goes.
    ASSERT_TRUE(QDir().mkpath(home.dataFile("RoomgateWINHMS.AConfig") + "/blocker"));
    app->Choose(11);
    EXPECT_FALSE(app->SaveAndWait());
    EXPECT_TRUE(app->LogHas("=== EXCEPTION: Cannot ")) << app->log.lines().join("\n").toStdString();
    EXPECT_EQ(app->engine.calls, Calls{});
    EXPECT_EQ(app->state.InterfaceCode, 3);
}

TEST_F(Controller, GenericTcpStoresNothingAndTheNextStartBringsBackTheTypeBefore)
{
    // WINHMS is saved first so that there is a stored type to come back to.
    app->Choose(11);
    ASSERT_TRUE(app->SaveAndWait());
    app->engine.calls.clear();
    app->Choose(7);
    ASSERT_TRUE(app->SaveAndWait());
    EXPECT_TRUE(app->engine.calls.isEmpty());
    // The running program does switch to 7, but no table records it, so the next start still finds
    // 11 with its stored values.
    EXPECT_EQ(app->state.InterfaceCode, 7);
    Restart();
    EXPECT_EQ(app->state.InterfaceCode, 11);
    EXPECT_EQ(app->engine.calls.last(), "ConfigureWinhms(127.0.0.1|1456|Internet|1|true)");
}

TEST_F(Controller, NoStoredSettingsConfigureNothing)
{
    // The data folder is still empty. Code 0 stands for no type in use, while the window shows its
    // default item all the same; showing a type does not configure it.
    Restart();
    EXPECT_TRUE(app->engine.calls.isEmpty());
    EXPECT_EQ(app->state.InterfaceCode, 0);
    EXPECT_EQ(app->model.currentItem(), TSettingsModel::kDefaultItem);
    EXPECT_EQ(app->model.visibleGroup(), "Group_Micros_XML");
}

TEST_F(Controller, IdsMicrosIsStoredInTheMicrosFieldsAndComesBackIntoTheIdsFields)
{
    // Types 5 and 12 share the Micros fields of the main table. The stored interface code decides
    // at start-up which of the two sets of window fields they return to.
    app->Choose(12);
    app->model.setText("Edit_IDS_Port", "93");
    app->model.setText("Edit_IDS_Workstation", "FRONT");
    app->model.setText("Edit_IDS_Workstation_Num", "7");
    app->model.setText("Edit_IDS_PaymentMethod", "44");
    ASSERT_TRUE(app->SaveAndWait());
    EXPECT_EQ(app->store.String(TTableId::Main, "Micros_Port"), "93");
    EXPECT_EQ(app->store.String(TTableId::Main, "Micros_WorkStation"), "FRONT");
    EXPECT_EQ(app->store.String(TTableId::Main, "Micros_WorkStationNum"), "7");
    // The payment method is not in the table but in the small Micros file, which the two types
    // share as well.
    EXPECT_EQ(ReadOrCreateMicrosPaymentMethod(home.dataDir()).method, "44");
    Restart();
    EXPECT_EQ(app->model.text("Edit_IDS_Port"), "93");
    EXPECT_EQ(app->model.text("Edit_IDS_Workstation"), "FRONT");
    EXPECT_EQ(app->model.text("Edit_IDS_Workstation_Num"), "7");
    EXPECT_EQ(app->model.text("Edit_IDS_PaymentMethod"), "44");
}

TEST_F(Controller, ClarityCategoryGoesToTheEngineAndTheProductGroupField)
{
    app->Choose(2);
    ASSERT_TRUE(app->SaveAndWait());
    EXPECT_TRUE(app->engine.calls.last().startsWith("ConfigureClarity(127.0.0.1|false|9999|"));
    // The same table field holds Protel's product group, as the Protel row with 7 shows, so its
    // meaning depends on the stored type.
    EXPECT_EQ(app->store.Integer(TTableId::Main, "Product_Categ_Group"), 9999);
}

TEST_F(Controller, StoredTaxClassificationOutsideTheListSelectsNone)
{
    app->Choose(1);
    // The value 3 is not in the list the control offers, but Save stores it as a number.
    app->model.setText("Combo_TaxClassification", "3");
    ASSERT_TRUE(app->SaveAndWait());
    Restart();
    EXPECT_EQ(app->model.text("Combo_TaxClassification"), "");
    // The window shows no choice, yet the engine still gets the stored 3 as its fourth argument:
    // it is configured with what the table holds, not with what the list could show.
    EXPECT_EQ(app->engine.calls.last(), "ConfigureProtel(127.0.0.1|5006|1|3|1|1|true)");
}

// The stored serial-port and baud-rate positions (ports here: ttyS0, ttyUSB0): one outside its list
// selects none, at start-up and in what the next Save stores.
TEST_F(Controller, StoredSerialPortAndBaudRatePositions)
{
    // With two ports, positions 0 and 1 name one; 2, 5 and -3 give an empty name and are saved as
    // -1. Baud rate position 15 is still in its list and 16 is not, so {5, 16} reaches the engine
    // as "|-1" and is saved as -1 and -1.
    struct Case {
        int portIndex, baudIndex;
        QByteArray engineArgs; // port name | baud position
        QByteArray savedLines; // lines 3 and 4
    } cases[] = {
        {1, 13, "ttyUSB0|13", "1\r\n13\r\n"}, {0, 0, "ttyS0|0", "0\r\n0\r\n"},
        {-1, 7, "|7", "-1\r\n7\r\n"},         {2, 15, "|15", "-1\r\n15\r\n"},
        {5, 16, "|-1", "-1\r\n-1\r\n"},       {-3, -2, "|-1", "-1\r\n-1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engineArgs.toStdString());
        TempHome fresh;
        // The files are written directly, since positions outside the lists are to be tested as a
        // start-up finds them, for instance after a port was removed.
        WriteMicrosPaymentMethod(fresh.dataDir(), {"5", true, c.portIndex, c.baudIndex});
        TSettingsStore(fresh.dataDir())
            .Store(TTableId::Main, {{"InterfaceID", 5},
                                    {"Address", QByteArray("h")},
                                    {"Micros_Port", QByteArray("91")},
                                    {"Micros_WorkStation", QByteArray("WS")},
                                    {"Micros_WorkStationNum", QByteArray("1")}});
        Instance one(fresh.dataDir());
        one.StartUp();
        EXPECT_EQ(one.engine.calls.last(), "ConfigureMicros(1|h|91|WS|1|true|true|" + c.engineArgs + "|5)");
        // Saving without touching a field writes back what start-up made of the positions, so the
        // lines show whether an invalid one was really reset in the model.
        EXPECT_TRUE(one.SaveAndWait());
        EXPECT_EQ(FileBytes(fresh.dataFile("micros_payment_method.dat")), "5\r\n-1\r\n" + c.savedLines);
    }
}

// Enumerating the system's serial ports took milliseconds of every start-up: they are asked for only when
// a type needs them. A position read at start-up before that still names the port it named.
TEST(ConfigSerialPorts, AskedForOnlyByATypeThatUsesThem)
{
    ScopedTimings timing(ShortPause());
    int asked = 0;
    // The source is shared by the models of the whole test program, and this one refers to a local
    // counter. It has to be reset at the end, or a later test would call it after the counter is
    // gone.
    TSettingsModel::setSerialPortSourceForTests([&asked] {
        ++asked;
        return QStringList{"ttyUSB0", "ttyS1", "ttyS0"}; // sorted: ttyS0, ttyS1, ttyUSB0
    });
    // Position 2 is ttyUSB0 in the sorted list, though the source names it first; an unsorted list
    // would give ttyS0. Position 3 is past the end, so the ports are asked for but the engine gets
    // an empty name.
    const struct {
        const char* name;
        int code;
        int portIndex;
        int askedAtStartup;
        QByteArray configured; // how the engine is configured at start-up
    } cases[] = {
        {"Generic XML", 6, 2, 0,
         "ConfigureGenericXml(127.0.0.1|86|/verify?room=*|/addpayment?room=*&guestid=*&amount=*|true)"},
        {"Micros over the serial port", 5, 2, 1,
         "ConfigureMicros(1|127.0.0.1|91|CompName|1|true|true|ttyUSB0|7|1)"},
        {"Micros, a position the ports lack", 5, 3, 1,
         "ConfigureMicros(1|127.0.0.1|91|CompName|1|true|true||7|1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        {
            Instance saving(home.dataDir());
            saving.Choose(c.code);
            // The Generic XML row expects port 86 in its call; the field has no effect on the
            // Micros rows.
            saving.model.setText("Edit_KWXML_Port", "86");
            ASSERT_TRUE(saving.SaveAndWait());
        }
        // Written after the Save, which for Micros writes the same file with its serial port
        // switched off. This replaces it with the port switched on and the position under test.
        WriteMicrosPaymentMethod(home.dataDir(), {"1", true, c.portIndex, 7});
        // Only what the restarted program asks for is to be counted.
        asked = 0;
        // Here the ports are not set in advance, so the model has to go to the source when it
        // needs them.
        Instance restarted(home.dataDir(), false);
        restarted.StartUp();
        EXPECT_EQ(asked, c.askedAtStartup);
        EXPECT_EQ(restarted.engine.calls.last(), c.configured);
        // For Generic XML this is the first request, taking the count from 0 to 1. For Micros the
        // list was fetched during start-up and is now used again.
        EXPECT_EQ(restarted.model.serialPorts(), (QStringList{"ttyS0", "ttyS1", "ttyUSB0"}));
        EXPECT_EQ(asked, 1) << "asked once, then kept";
    }
    TSettingsModel::setSerialPortSourceForTests({});
}

TEST_F(Controller, OldMainTableIsUpgradedAtStartupAndStillConfiguresItsType)
{
    // A main table with fewer fields than today's. It still has each field that Protel needs, so
    // it can be upgraded and used in the same start.
    TSettingsTable old(
        QList<TFieldDef>{TFieldDef::Integer("InterfaceID"), TFieldDef::String("Address", 50),
                         TFieldDef::String("Protel_Port", 20), TFieldDef::Integer("Protel_Outlet"),
                         TFieldDef::Integer("Protel_User"), TFieldDef::Integer("Protel_TaxClassification"),
                         TFieldDef::Integer("Product_Categ_Group")});
    old.StoreRecord({{"InterfaceID", 1},
                     {"Address", QByteArray("pms")},
                     {"Protel_Port", QByteArray("5008")},
                     {"Protel_Outlet", 2},
                     {"Protel_User", 3},
                     {"Protel_TaxClassification", 1},
                     {"Product_Categ_Group", 4}});
    QFile f(home.dataFile("Roomgate.AConfig"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(old.ToCsv());
    // Closed before the restart, because the bytes may still be in the buffer of the QFile until
    // then.
    f.close();
    Restart();
    // The arguments after the port are the product group 4, tax classification 1, outlet 2 and
    // user 3, all different so that a mix-up of fields would show.
    EXPECT_EQ(app->engine.calls.last(), "ConfigureProtel(pms|5008|4|1|2|3|true)");
    EXPECT_TRUE(FileBytes(home.dataFile("Roomgate.AConfig")).contains("\"Kestrowin\""));
}

TEST_F(Controller, StoredTableLackingAFieldStartUpReadsThrows)
{
    // Unlike the old table above, this one has the workstation number fields but lacks Protel's.
    // It is not completed with defaults; reading a field it does not have throws.
    TSettingsTable partial(QList<TFieldDef>{
        TFieldDef::Integer("InterfaceID"), TFieldDef::String("Address", 50),
        TFieldDef::String("IQ_WorkStationNum", 4), TFieldDef::String("Micros_WorkStationNum", 4)});
    partial.StoreRecord({{"InterfaceID", 1}});
    QFile f(home.dataFile("Roomgate.AConfig"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(partial.ToCsv());
    f.close();
    Instance one(home.dataDir());
    EXPECT_THROW(one.StartUp(), std::runtime_error);
    // Not even the name check was set: the exception comes before the first engine call.
    EXPECT_TRUE(one.engine.calls.isEmpty());
}

TEST_F(Controller, IcgConnectionTexts)
{
    // The first argument chooses Windows authentication. A port is added to the server name after
    // a comma, "db1,1433", and without one the comma is left out too. With Windows authentication
    // the User ID stays in the text but is empty.
    EXPECT_EQ(IcgConnectionText(false, "db1", "", "sa", "pw", "HOST"), kIcgSqlDb1);
    const QByteArray withPort = IcgConnectionText(false, "db1", "1433", "sa", "pw", "HOST");
    EXPECT_TRUE(withPort.contains(";Data Source=db1,1433;"));
    EXPECT_FALSE(withPort.contains("Integrated Security"));
    EXPECT_TRUE(
        IcgConnectionText(true, "db1", "", "", "", "HOST")
            .startsWith("Provider=SQLOLEDB;Integrated Security=SSPI;Persist Security Info=False;User ID=;"));
}

TEST_F(Controller, DisconnectLogsTheIcgStatesInOrder)
{
    // Set directly, since Disconnect looks at the code of the running type and no Save is needed
    // for that.
    app->state.InterfaceCode = 10;
    // The states are bits that can be set together. They are combined here in another order than
    // the one expected in the log, which shows that the log has its own fixed order.
    app->engine.icgStates =
        TEngineConfigurator::stOpen | TEngineConfigurator::stFetching | TEngineConfigurator::stConnecting;
    // Reads the log again on each call, keeps the lines that begin with a time in brackets and
    // cuts the time off.
    auto entries = [this] {
        QList<QByteArray> texts;
        for (const QByteArray& line : app->log.lines())
            if (line.startsWith('['))
                texts.append(line.mid(line.indexOf("]  ") + 3));
        return texts;
    };
    app->controller.Disconnect();
    EXPECT_EQ(app->engine.calls, Calls{"DisconnectPms()"});
    EXPECT_EQ(entries(), (QList<QByteArray>{"stOpen", "stConnecting", "stFetching"}));

    // Another type logs no database states.
    app->state.InterfaceCode = 1;
    // The same bits are still set, so it is the interface code alone that keeps the states out of
    // the log: the count stays at 3 while the PMS is disconnected again.
    app->controller.Disconnect();
    EXPECT_EQ(app->engine.calls, (Calls{"DisconnectPms()", "DisconnectPms()"}));
    EXPECT_EQ(entries().size(), 3);
}

TEST_F(Controller, PasswordsNeverReachTheLogOrTheTables)
{
    // The three types with a password, each with the field that holds it. They are saved one after
    // the other into the same folder, so the file check below covers all of them together.
    const QList<QPair<int, const char*>> fields = {
        {2, "Edit_ClarityPass"}, {9, "Edit_FidelioPass"}, {10, "Edit_ICG_Pass"}};
    for (const auto& [code, field] : fields) {
        app->Choose(code);
        app->model.setText(field, "Top-Secret-42");
        ASSERT_TRUE(app->SaveAndWait());
        // The list of stored values is checked as well as the files, because others can read it
        // from the controller after a Save.
        for (const TStoredValue& v : app->controller.lastStored())
            EXPECT_NE(v.value, "Top-Secret-42");
    }
    for (const QByteArray& line : app->log.lines())
        EXPECT_FALSE(line.contains("Top-Secret-42"));
    for (const QString& file : QDir(home.dataDir()).entryList(QDir::Files))
        EXPECT_FALSE(FileBytes(home.dataFile(file)).contains("Top-Secret-42")) << file.toStdString();
    Restart();
    // The password comes back after a restart, so the checks above do not pass merely because it
    // was never kept.
    EXPECT_EQ(app->model.text("Edit_ICG_Pass"), "Top-Secret-42");
}

// Every type but Generic TCP applies the room-only switch with its Configure operation, on Save and
// after a restart.
TEST(ConfigRoomOnly, EveryTypeAppliesTheSwitchOnSaveAndAtStartup)
{
    ScopedTimings timing(ShortPause());
    for (const TInterfaceItem& item : TSettingsModel::InterfaceItems()) {
        SCOPED_TRACE(item.text.toStdString());
        TempHome home;
        // One call for each program, made along with Configure. Generic TCP configures nothing, so
        // its list stays empty both times.
        const QList<bool> applied =
            item.code == InterfaceCodes::GenericTcp ? QList<bool>{} : QList<bool>{true};
        {
            Instance saving(home.dataDir());
            saving.Choose(item.code);
            ASSERT_EQ(saving.model.setFromText("Check_RoomOnly", "1"), QString());
            ASSERT_TRUE(saving.SaveAndWait());
            EXPECT_EQ(saving.engine.roomOnlyCalls, applied);
        }
        // The switch itself belongs to pmsini.ini and not to a type's table, so it is stored for
        // Generic TCP too and shows again after the restart.
        EXPECT_EQ(ReadPmsIni(home.dataDir()).roomOnly, true);
        Instance restarted(home.dataDir());
        restarted.StartUp();
        EXPECT_TRUE(restarted.model.checked("Check_RoomOnly"));
        EXPECT_EQ(restarted.engine.roomOnlyCalls, applied); // Generic TCP stored no type to configure
    }
}

TEST_F(Controller, RoomOnlyIsOffUntilTurnedOnAndThenStoredBothWays)
{
    app->Choose(3);
    EXPECT_FALSE(app->model.checked("Check_RoomOnly"));
    ASSERT_TRUE(app->SaveAndWait());
    EXPECT_EQ(app->engine.roomOnlyCalls, QList<bool>{false});
    // While the switch has never been turned on, the file has no entry for it, so a pmsini.ini
    // from before the switch and a new one look the same.
    EXPECT_FALSE(FileBytes(home.dataFile("pmsini.ini")).contains("RoomOnly"));

    app->model.setChecked("Check_RoomOnly", true);
    ASSERT_TRUE(app->SaveAndWait());
    Restart();
    // One entry only, since Restart created a new engine; the calls of the two Saves went to the
    // old one.
    EXPECT_EQ(app->engine.roomOnlyCalls, QList<bool>{true});

    app->model.setChecked("Check_RoomOnly", false);
    ASSERT_TRUE(app->SaveAndWait());
    // Once the entry exists, turning the switch off writes 0 and does not remove the line.
    EXPECT_TRUE(FileBytes(home.dataFile("pmsini.ini")).contains("[Verification]\r\nRoomOnly=0\r\n"));
    Restart();
    EXPECT_FALSE(app->model.checked("Check_RoomOnly"));
    EXPECT_EQ(app->engine.roomOnlyCalls, QList<bool>{false});
}

TEST_F(Controller, IgnoreAccentsIsOffUntilTurnedOnAndThenStoredBothWays)
{
    app->Choose(3);
    EXPECT_FALSE(app->model.checked("Check_IgnoreAccents"));
    ASSERT_TRUE(app->SaveAndWait());
    EXPECT_EQ(app->engine.ignoreAccentsCalls, QList<bool>{false});
    // As with the room-only switch, the entry is missing until it is first turned on.
    EXPECT_FALSE(FileBytes(home.dataFile("pmsini.ini")).contains("IgnoreAccents"));

    ASSERT_EQ(app->model.setFromText("Check_IgnoreAccents", "1"), QString());
    ASSERT_TRUE(app->SaveAndWait());
    EXPECT_TRUE(FileBytes(home.dataFile("pmsini.ini")).contains("IgnoreAccents=1\r\n"));
    Restart();
    EXPECT_TRUE(app->model.checked("Check_IgnoreAccents"));
    EXPECT_EQ(app->engine.ignoreAccentsCalls, QList<bool>{true});

    app->model.setChecked("Check_IgnoreAccents", false);
    ASSERT_TRUE(app->SaveAndWait());
    // The restart has to find the switch off again, so turning it off must replace the stored 1
    // and not just leave it.
    Restart();
    EXPECT_FALSE(app->model.checked("Check_IgnoreAccents"));
    EXPECT_EQ(app->engine.ignoreAccentsCalls, QList<bool>{false});
}

// ---- the model alone ----

TEST(ConfigModel, InterfaceListAndDefaults)
{
    // Positions in the list and codes are different numbers: code 16 is at position 13, because 14
    // and 15 are not in use and give -1.
    const QList<int> codes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16};
    ASSERT_EQ(TSettingsModel::InterfaceItems().size(), codes.size());
    for (int i = 0; i < codes.size(); ++i)
        EXPECT_EQ(TSettingsModel::CodeOfItem(i), codes[i]);
    EXPECT_EQ(TSettingsModel::ItemOfCode(14), -1);
    EXPECT_EQ(TSettingsModel::ItemOfCode(15), -1);
    EXPECT_EQ(TSettingsModel::InterfaceItems()[12].text, "Opera XML-POS (IFC 5009-313)");
    // Position 7 is 9600, the default, which is why the expected Micros calls carry a 7 where no
    // other rate was chosen.
    EXPECT_EQ(TSettingsModel::Control("ComCombo_MicrosBaudRate")->items[7], "9600");
    TSettingsModel m;
    EXPECT_EQ(m.text("Edit_Addr"), "127.0.0.1");
    EXPECT_EQ(m.text("Edit_Port"), "5006");
    EXPECT_EQ(m.text("Combo_TaxClassification"), "2");
    EXPECT_EQ(m.text("Edit_ProductCategory"), "9999");
    EXPECT_EQ(m.text("Edit_KWXMLPayment"), "/addpayment?room=*&guestid=*&amount=*");
    // The two blanks are part of the list entry and have to match for the entry to be found by its
    // text.
    EXPECT_EQ(m.text("Combo_ICG_Auth"), "Windows  Auth.");
    EXPECT_EQ(m.text("ComCombo_MicrosBaudRate"), "9600");
    EXPECT_EQ(m.text("Edit_UHLL_DMM"), "333");
    EXPECT_TRUE(m.checked("Check_ICG"));
    EXPECT_TRUE(m.checked("Check_Payment"));
    EXPECT_FALSE(m.isEnabled("Check_TestServer"));
    EXPECT_EQ(TSettingsModel::Control("Edit_ClarityPass")->kind, TControlKind::Password);
    // An unknown control name throws here, as it can only be a mistake in the program. setFromText
    // returns a message for it instead, since its field name may come from the command line.
    EXPECT_THROW(m.text("Edit_Nothing"), std::invalid_argument);
}

TEST(ConfigModel, SmallHandlers)
{
    TSettingsModel m;
    m.setCurrentItem(TSettingsModel::ItemOfCode(10));
    EXPECT_EQ(m.visibleGroup(), "Group_ICG");
    // The common address field is switched off for ICG, which has its own server field, and
    // choosing Micros must switch it on again.
    EXPECT_FALSE(m.isEnabled("Edit_Addr"));
    m.setCurrentItem(TSettingsModel::ItemOfCode(5));
    EXPECT_TRUE(m.isEnabled("Edit_Addr"));
    m.setChecked("Check_MicrosComPort", true);
    // The handler is called here by hand after the switch is set. With the serial port in use, the
    // network address and port are disabled and the port list is enabled.
    m.Check_MicrosComPortClick();
    EXPECT_FALSE(m.isEnabled("Edit_Addr"));
    EXPECT_FALSE(m.isEnabled("Edit_MicrosPort"));
    EXPECT_TRUE(m.isEnabled("ComCombo_MicrosPort"));
    m.setChecked("Check_ICG", false);
    m.Check_ICGClick();
    // The tax switch depends on the ICG switch and is disabled along with it.
    EXPECT_FALSE(m.isEnabled("Check_ICG_HS_TAX"));
    m.setSerialPorts({"COM1", "COM3"});
    m.setPosition("ComCombo_MicrosPort", 5); // outside the list: no port
    EXPECT_EQ(m.chosenSerialPort(), "");
    // The name is found whatever its case, and the chosen port has the spelling of the list, COM3.
    EXPECT_EQ(m.setFromText("ComCombo_MicrosPort", "com3"), QString());
    EXPECT_EQ(m.chosenSerialPort(), "COM3");
    EXPECT_FALSE(m.setFromText("Check_IsSSL", "maybe").isEmpty());
    // A list takes only its own entries, so a rate close to a listed one is refused and not
    // rounded.
    EXPECT_FALSE(m.setFromText("ComCombo_MicrosBaudRate", "9601").isEmpty());
    EXPECT_FALSE(m.setFromText("Edit_Nope", "1").isEmpty());
}

} // namespace

namespace {

// The CA file a self-signed Clarity gateway needs: stored beside the tables (the main table's layout is
// fixed), handed to the engine before Clarity is configured, and shown again after a restart.
TEST_F(Controller, ClarityCaFileIsStoredAppliedAndShownAgain)
{
    app->Choose(2);
    app->model.setText("Edit_ClarityCaFile", "  /etc/roomgate/pms-ca.pem ");
    ASSERT_TRUE(app->SaveAndWait());
    // The blanks typed around the path are removed before it is stored.
    EXPECT_EQ(ReadClarityCaFile(app->store.dataDir()), QByteArray("/etc/roomgate/pms-ca.pem"));
    EXPECT_TRUE(app->engine.calls.last().startsWith("ConfigureClarity(127.0.0.1|"));
    // With a CA file set, its path is added as the last argument of the Clarity call; without one,
    // as in the table of types above, the call ends with the payment switch.
    EXPECT_TRUE(app->engine.calls.last().endsWith("|/etc/roomgate/pms-ca.pem)"));

    // Emptied in the model first, so the path seen afterwards can only have come from the file.
    app->model.setText("Edit_ClarityCaFile", "");
    app->controller.LoadStoredSettingsIntoModel();
    EXPECT_EQ(app->model.text("Edit_ClarityCaFile"), "/etc/roomgate/pms-ca.pem");
}

} // namespace

// A damaged table never keeps the stored type from being configured: it is logged and its defaults are
// used. A damaged main table is logged too and counts as none stored.
TEST(ConfigDamagedTables, StartUpLogsTheDamageAndGoesOn)
{
    // A file name and the bytes that replace its content, with what start-up must make of them.
    // The last member has a default, so most rows can leave it out.
    struct DamageCase {
        const char* what;
        const char* file;
        QByteArray bytes;
        int expectedCode;     // the interface code after start-up
        const char* lastCall; // the engine's last call, "" for none
        int savedCode = 1;    // the type saved before the damage, 0 for none
    };
    const QByteArray badDefinition = "\"@@TABLEDEF START@@\"\r\nbroken\r\n";
    // A fixed seed, so the damage is the same on each run and a failure can be repeated.
    QRandomGenerator random(3000);
    QByteArray randomBytes(3000, '\0');
    for (char& b : randomBytes)
        b = char(random.bounded(256));
    // The first ten bytes of a valid table, which ends inside its first line, as after a write
    // that was cut off.
    const QByteArray firstTenBytes = TSettingsTable(TableFields(TTableId::Fidelio)).ToCsv().left(10);
    // The address comes from the undamaged main table, while the currency is the default EUR and
    // not the CHF that was saved. Rows below keep a pointer into these bytes, so they must outlive
    // the list.
    const QByteArray fidelioDefaults =
        "ConfigureFidelio(http://10.0.0.9/fidisvws20/Service.asmx?wsdl||true|||EUR|Internet)";
    // Damage to the main table gives code 0 and no engine call, because the stored type is lost
    // with it. Damage to a table of another type still leaves Protel configured as saved. In the
    // UTF-16 row, 48 is the 24 characters of the text at two bytes each, after the two bytes of
    // the byte order mark.
    const QList<DamageCase> cases = {
        {"the Opera table while Protel is active", "RoomgateMicrosXML.AConfig", badDefinition, 1,
         "ConfigureProtel(10.0.0.9|5007|1|2|1|1|true)"},
        {"the WINHMS table while Protel is active", "RoomgateWINHMS.AConfig",
         "\"@@TABLEDEF START@@\"\r\nPort=x\r\n", 1, "ConfigureProtel(10.0.0.9|5007|1|2|1|1|true)"},
        {"an empty main table", "Roomgate.AConfig", "", 0, ""},
        {"random bytes as the main table", "Roomgate.AConfig", QByteArray::fromHex("8f00ff13a7c4e2910d0a7b"),
         0, ""},
        {"a UTF-16 main table", "Roomgate.AConfig",
         QByteArray("\xff\xfe", 2) +
             QByteArray::fromRawData(reinterpret_cast<const char*>(u"\"@@FILE VERSION@@\",\"1\"\r\n"), 48),
         0, ""},
        {"a main table with its definition broken", "Roomgate.AConfig", badDefinition, 0, ""},
        {"random bytes as the table of the active Fidelio", "RoomgateFidelio.AConfig", randomBytes, 9,
         fidelioDefaults.constData(), 9},
        {"the table of the active Fidelio cut to 10 bytes", "RoomgateFidelio.AConfig", firstTenBytes, 9,
         fidelioDefaults.constData(), 9},
        {"the Opera table cut to 10 bytes while Protel is active", "RoomgateMicrosXML.AConfig", firstTenBytes,
         1, "ConfigureProtel(10.0.0.9|5007|1|2|1|1|true)"},
        {"a damaged Fidelio table and no main table", "RoomgateFidelio.AConfig", randomBytes, 0, "", 0},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTimings timing(ShortPause());
        TempHome home;
        // With 0 nothing is saved, so the folder has no main table and the damaged file is the
        // only settings table in it.
        if (c.savedCode) {
            Instance saving(home.dataDir());
            saving.Choose(c.savedCode);
            // Values other than the defaults, so the expected calls tell a stored setting from one
            // that fell back to its default.
            saving.model.setText("Edit_Addr", "10.0.0.9");
            saving.model.setText("Edit_Port", "5007");
            saving.model.setText("Edit_FidelioCurrency", "CHF");
            ASSERT_TRUE(saving.SaveAndWait());
        }
        {
            // The block closes the file, so the damage is on disk before it is read back and
            // before the second program starts.
            QFile f(home.dataFile(QString::fromLatin1(c.file)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
        }
        const QByteArray before = FileBytes(home.dataFile(QString::fromLatin1(c.file)));
        Instance restarted(home.dataDir());
        EXPECT_NO_THROW(restarted.StartUp());
        // Exactly once, although start-up may use a table in more than one step; the message names
        // the file so the operator can find it.
        EXPECT_EQ(restarted.LogCount("=== EXCEPTION: Settings table " + QByteArray(c.file) + " is damaged"),
                  1)
            << restarted.log.lines().join("\n").toStdString();
        EXPECT_EQ(restarted.state.InterfaceCode, c.expectedCode);
        // A damaged table can leave the engine with no calls at all, so the list is checked before
        // its last entry is read.
        EXPECT_EQ(restarted.engine.calls.isEmpty() ? QByteArray() : restarted.engine.calls.last(),
                  QByteArray(c.lastCall));
        EXPECT_EQ(FileBytes(home.dataFile(QString::fromLatin1(c.file))), before); // left for the operator
    }
}

TEST(ConfigTextRules, PortsAndAddressesTypedOnTheCommandLine)
{
    struct Case {
        const char* field;
        const char* value;
        bool accepted;
    } cases[] = {
        {"Edit_Port", "5006", true},
        {"Edit_Port", "1", true},
        {"Edit_Port", "65535", true},
        {"Edit_Port", "0", false},
        {"Edit_Port", "65536", false},
        {"Edit_Port", "50o6", false},
        {"Edit_Port", "", false},
        {"Edit_UHLL_Port", "-1", false},
        {"Edit_KWXML_Port", "8085", true},
        {"Edit_MicrosXML_Port", "x", false},
        {"Edit_Addr", "127.0.0.1", true},
        {"Edit_Addr", "pms.hotel.local", true},
        {"Edit_Addr", "pms-1", true},
        {"Edit_Addr", "pms.hotel.local:8080", true},
        {"Edit_Addr", "10.0.0.5:443", true},
        {"Edit_Addr", "::1", true},
        {"Edit_Addr", "[fe80::1]:90", true},
        {"Edit_Addr", "", false},
        {"Edit_Addr", "pms hotel", false},
        {"Edit_Addr", "pms_1", false},
        {"Edit_Addr", "-pms", false},
        {"Edit_Addr", "pms-", false},
        {"Edit_Addr", "pms..hotel", false},
        {"Edit_Addr", "a", true},
        {"Edit_Addr", "pms.h\u00f4tel", false},
        {"Edit_Addr", "pms:99999", false},
        {"Edit_Addr", "http://pms", false},
        {"Edit_Addr", "[::1", false},
        {"Edit_ClarityUser", "any text at all", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.value);
        // A new model for each row, so the text before is the default and not the value of the row
        // before it.
        TSettingsModel m;
        const QByteArray before = m.text(c.field);
        const QString problem = m.setFromText(c.field, c.value);
        EXPECT_EQ(problem.isEmpty(), c.accepted) << problem.toStdString();
        if (c.accepted) {
            // An accepted value is kept exactly as typed.
            EXPECT_EQ(m.text(c.field), QByteArray(c.value));
        } else {
            EXPECT_TRUE(problem.contains(c.field)) << problem.toStdString(); // names the field
            EXPECT_EQ(m.text(c.field), before);                              // and leaves it
        }
    }
}
