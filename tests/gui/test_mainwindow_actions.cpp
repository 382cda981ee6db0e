// The main window's actions on the real gateway: Save (what it stores, the error it shows), Disconnect
// and the link state, the Log switch, Clear Log and the closing sequence.
#include "desktopfixture.h"
#include "guimain.h"

#include "app/desktop/linkindicator.h"
#include "app/desktop/windowheader.h"
#include "base/clock.h"
#include "config/settingsstore.h"

#include "support/rawhttpclient.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTcpSocket>

namespace {

// Clicks and types into the shown window, then checks the outcome away from the widgets: in
// settings read afresh from the data folder, in the operator log, in the header's link text and on
// a loopback socket that plays the PMS. The link tests depend on order: the socket listens before
// its port is typed, the save makes the gateway connect, and only then is the connection taken.
// Times in the header can be compared exactly because the tests pin the clock, which is state
// shared by the whole program.
class MainWindowActions : public DesktopFixture {
protected:
    // The pinned clock is static and outlives the fixture. Clearing it here keeps it out of the
    // next test, even when this one stopped at a failed ASSERT.
    void TearDown() override { TClock::setForTests({}); }

    TSettingsStore StoredSettings() const
    {
        // A second store on the same folder sees what the save wrote, not values the gateway may
        // still hold in memory.
        TSettingsStore store(m_home.dataDir());
        store.DefineTables();
        store.LoadExisting();
        return store;
    }

    // A missing file and an empty one both give an empty result, so a test that must tell them
    // apart checks for existence as well.
    QByteArray ReadDataFile(const QString& name) const
    {
        QFile f(m_home.dataFile(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The operator log file once the log's writer has caught up.
    QByteArray ReadLogFile()
    {
        m_gateway->log().waitUntilWritten();
        return ReadDataFile("PMSLog.txt");
    }

    void PinClock(const QString& time)
    {
        // The lambda holds its own copy of the moment, so time stands still until the next
        // PinClock. The date is fixed and only the time of day varies.
        const QDateTime at(QDate(2024, 5, 6), QTime::fromString(time, QStringLiteral("HH:mm:ss")));
        TClock::setForTests([at] { return at; });
    }

    QString LinkText() const { return m_window->header()->linkIndicator()->text(); }

    // A verify through the hotspot endpoint; without a PMS it ends when the (shortened) wait runs out.
    void VerifyThroughEndpoint(const QByteArray& room)
    {
        TRawHttpClient client(m_gateway->options().port);
        client.get("/verify?room=" + room + "&lastname=Smith&mac=AA-BB-CC-DD-EE-01&ip=10.0.0.5");
        // A failed ASSERT leaves this helper only; the calling test carries on with its next line.
        ASSERT_TRUE(client.next());
    }

    // A PMS that accepts the Protel link, and the window saved to reach it.
    void SaveProtelLinkTo(QTcpServer& pms)
    {
        // Port 0 lets the system choose a free port, so the listen has to come before that number
        // is typed into the window.
        ASSERT_TRUE(pms.listen(QHostAddress::LocalHost, 0));
        Choose("Protel");
        Type("Edit_Addr", "127.0.0.1");
        Type("Edit_Port", QString::number(pms.serverPort()));
        ASSERT_TRUE(ClickSave());
        // The connection may already have come in while ClickSave ran the event loop, so the
        // pending ones are looked at before waiting for a new one.
        ASSERT_TRUE(pms.hasPendingConnections() || pms.waitForNewConnection(5000));
    }
};

// What the operator typed is what the tables hold afterwards.
TEST_F(MainWindowActions, SaveStoresTheTypedValues)
{
    // Generic XML has two rows because its values land in two tables. Its address is typed with
    // blanks around it and expected without them, and its two templates are expected although the
    // test never types them.
    const struct {
        const char* type;
        QList<QPair<const char*, const char*>> typed;
        TTableId table;
        QList<QPair<const char*, QVariant>> stored;
    } cases[] = {
        {"Protel",
         {{"Edit_Addr", "10.1.2.3"},
          {"Edit_Port", "6001"},
          {"Edit_Outlet", "3"},
          {"Edit_User", "4"},
          {"Combo_TaxClassification", "1"},
          {"Edit_ProductGroup", "7"}},
         TTableId::Main,
         {{"InterfaceID", 1},
          {"Address", QByteArray("10.1.2.3")},
          {"Protel_Port", QByteArray("6001")},
          {"Protel_Outlet", 3},
          {"Protel_User", 4},
          {"Protel_TaxClassification", 1},
          {"Product_Categ_Group", 7}}},
        {"Generic XML",
         {{"Edit_Addr", " 192.168.5.9 "}, {"Edit_KWXML_Port", "8085"}},
         TTableId::GenericXml,
         {{"KW_XML_Port", QByteArray("8085")},
          {"KW_XML_GVerify", QByteArray("/verify?room=*")},
          {"KW_XML_AddPayment", QByteArray("/addpayment?room=*&guestid=*&amount=*")}}},
        {"Generic XML",
         {{"Edit_Addr", " 192.168.5.9 "}},
         TTableId::Main,
         {{"InterfaceID", 6}, {"Address", QByteArray("192.168.5.9")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Choose(c.type);
        for (const auto& [control, text] : c.typed)
            Type(control, text);
        ASSERT_TRUE(ClickSave());
        EXPECT_TRUE(Find<QLabel>("Label_SaveError")->text().isEmpty());
        const TSettingsStore store = StoredSettings();
        for (const auto& [field, value] : c.stored) {
            SCOPED_TRACE(field);
            // The type of the expected value picks the reader: QByteArray("6001") is compared
            // through String, the plain 3 through Integer.
            if (value.typeId() == QMetaType::QByteArray)
                EXPECT_EQ(store.String(c.table, field), value.toByteArray());
            else
                EXPECT_EQ(store.Integer(c.table, field), value.toInt());
        }
    }
}

TEST_F(MainWindowActions, SaveOfGenericXmlEnablesTheTestServerSwitch)
{
    auto* testServer = Find<QCheckBox>("Check_TestServer");
    ASSERT_NE(testServer, nullptr);
    EXPECT_FALSE(testServer->isEnabled());
    Choose("Generic XML");
    ASSERT_TRUE(ClickSave());
    EXPECT_TRUE(testServer->isEnabled());
}

TEST_F(MainWindowActions, SaveShowsTheControllersErrorUntilASaveGoesThrough)
{
    Choose("Protel");
    Type("Edit_Outlet", "x1");
    // "x1" is no whole number, so Save refuses: no restart is pending and saveFinished has not
    // fired, which ClickSave reports as false.
    EXPECT_FALSE(ClickSave());
    const QString shown = Find<QLabel>("Label_SaveError")->text();
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown, m_gateway->settingsController()->lastError());
    EXPECT_TRUE(shown.contains("x1")) << shown.toStdString();
    EXPECT_TRUE(ReadLogFile().contains("]  === EXCEPTION: " + shown.toLatin1()));
    // The home is new for this test, so a settings file could only come from the refused save.
    EXPECT_FALSE(QFile::exists(m_home.dataFile("Roomgate.AConfig")));

    Type("Edit_Outlet", "2");
    ASSERT_TRUE(ClickSave());
    EXPECT_TRUE(Find<QLabel>("Label_SaveError")->text().isEmpty());
    EXPECT_EQ(StoredSettings().Integer(TTableId::Main, "Protel_Outlet"), 2);
}

TEST_F(MainWindowActions, LinkStateShowsInTheHeaderWithTheTimeOfTheChange)
{
    EXPECT_EQ(LinkText(), "PMS link: -");
    // Pinned before the save, because the link can come up while ClickSave is still waiting and
    // the header takes its time from the clock at the change.
    PinClock("09:15:00");
    QTcpServer pms;
    SaveProtelLinkTo(pms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return LinkText() == "PMS link: connected 09:15:00"; }, 5000))
        << LinkText().toStdString();
}

TEST_F(MainWindowActions, DisconnectDropsThePmsLink)
{
    QTcpServer pms;
    SaveProtelLinkTo(pms);
    QTcpSocket* link = pms.nextPendingConnection();
    ASSERT_NE(link, nullptr);
    // The header must show the connection before the clock moves on, so that 10:20:30 can only
    // belong to the disconnect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return LinkText().startsWith("PMS link: connected"); }, 5000));
    PinClock("10:20:30");
    Click("Button_Disconn");
    // Read without waiting: the header has to be up to date by the time the click returns.
    EXPECT_EQ(LinkText(), "PMS link: disconnected 10:20:30");
    // The PMS end learns of the close through its own socket events. Its state is tested first
    // because waitForDisconnected returns false on a socket that is already unconnected.
    EXPECT_TRUE(link->state() == QAbstractSocket::UnconnectedState || link->waitForDisconnected(5000));
}

TEST_F(MainWindowActions, LogSwitchSetsTheHeightAndTheDetailLines)
{
    auto* memo = Find<QListView>("Memo_Log");
    ASSERT_NE(memo, nullptr);
    // Off, on and off again covers both directions. The room differs per step, so the line logged
    // for 302 cannot be mistaken for one from 303.
    const struct {
        bool on;
        int height;
        const char* room;
    } steps[] = {{false, 320, "301"}, {true, 620, "302"}, {false, 320, "303"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.on);
        if (Find<QCheckBox>("Check_Log")->isChecked() != step.on)
            Click("Check_Log");
        EXPECT_EQ(m_window->height(), step.height);
        EXPECT_EQ(m_window->width(), 770);
        EXPECT_EQ(memo->isVisible(), step.on);
        EXPECT_EQ(m_gateway->log().LogEnabled(), step.on);
        VerifyThroughEndpoint(step.room);
        // The list is searched for a whole entry, so the detail line must match exactly, with no
        // time in front.
        EXPECT_EQ(logLines().contains("LOG : room - " + QByteArray(step.room)), step.on);
    }
}

TEST_F(MainWindowActions, MemoShowsTheOperatorLogAndClearLogEmptiesItAndTheFile)
{
    Click("Check_Log");
    auto* memo = Find<QListView>("Memo_Log");
    ASSERT_NE(memo, nullptr);
    m_gateway->log().AddToLog(QByteArray("hello from the test"));
    const int rows = memo->model()->rowCount();
    // The added text is expected in the last row but one: with 6 rows it is row 4. Fewer than 2
    // rows would make that index negative.
    ASSERT_GE(rows, 2);
    EXPECT_TRUE(memo->model()->index(rows - 2, 0).data().toString().endsWith("]  hello from the test"));
    // Shows that the file had content, without which finding it empty after the clear would prove
    // nothing.
    EXPECT_FALSE(ReadLogFile().isEmpty());

    Click("Button_ClearLog");
    EXPECT_EQ(memo->model()->rowCount(), 0);
    EXPECT_TRUE(QFile::exists(m_home.dataFile("PMSLog.txt")));
    EXPECT_TRUE(ReadLogFile().isEmpty());
}

// Closing with a Protel link runs the closing sequence: the link is dropped before the window goes.
TEST_F(MainWindowActions, CloseButtonRunsTheClosingSequence)
{
    QTcpServer pms;
    SaveProtelLinkTo(pms);
    QTcpSocket* link = pms.nextPendingConnection();
    ASSERT_NE(link, nullptr);
    QSignalSpy closed(m_window.get(), &TMainWindow::closed);
    auto* close = m_window->findChild<QAbstractButton*>("Button_Close");
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    // No wait here: the signal must come exactly once, before the click returns.
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(link->state() == QAbstractSocket::UnconnectedState || link->waitForDisconnected(5000));
}

} // namespace
