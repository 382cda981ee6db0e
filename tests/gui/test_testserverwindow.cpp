// The test PMS's window: opened and closed with the Generic XML group's "Test Server" box, its fields
// bound to the server's, Start / Stop, the traffic log and a failing start.
#include "desktopfixture.h"
#include "guimain.h"

#include "app/desktop/testserverwindow.h"
#include "testserver/testpmsserver.h"

#include "support/rawhttpclient.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>

namespace {

// Drives the test PMS's window with key and mouse events and checks each outcome on both sides, in
// the widgets and in the server object behind them. SetUp saves the Generic XML type before it
// ticks the box, so a test begins with the window exposed and the server stopped. The fields are
// typed first, then the one button is pressed, which starts or stops the server depending on its
// state. The settings model is read besides the check box, since both must follow the window.
class TestServerWindow : public DesktopFixture {
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        Choose("Generic XML");
        // A failed ASSERT here ends SetUp, and the framework then skips the test body.
        ASSERT_TRUE(ClickSave()); // the "Test Server" box is enabled from then on
        Click("Check_TestServer");
        // Showing a window takes effect asynchronously; without the wait the first keys and clicks
        // could come too early.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    }

    TTestServerWindow* window() const { return m_window->testServerWindow(); }
    TTestPmsServer& server() { return m_gateway->ensureTestPms(); }

    // A missing widget fails the test but still returns null, so the result needs a check before
    // it is used.
    template <typename TWidget> TWidget* InWindow(const QString& name) const
    {
        auto* widget = window()->findChild<TWidget*>(name);
        EXPECT_NE(widget, nullptr) << "no widget " << name.toStdString();
        return widget;
    }

    void TypeInWindow(const QString& name, const QString& text)
    {
        auto* edit = InWindow<QLineEdit>(name);
        ASSERT_NE(edit, nullptr);
        // Selecting the old text makes the first key replace it. An empty text sends no key and
        // would leave the field as it was.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    void ClickStartStop()
    {
        auto* button = InWindow<QPushButton>("Button1");
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    QString ButtonCaption() const { return InWindow<QPushButton>("Button1")->text(); }
    bool Ticked() const { return model().checked("Check_TestServer"); }
    const TSettingsModel& model() const { return m_gateway->settingsModel(); }

    // Asks for the port at the time of the call, as a server started on "0" has no port known
    // beforehand. Without an answer the result is empty, so a check for content fails instead of
    // crashing.
    QByteArray Get(const QByteArray& target)
    {
        TRawHttpClient client(server().serverPort());
        client.get(target);
        const auto answer = client.next();
        return answer ? answer->body : QByteArray();
    }
};

TEST_F(TestServerWindow, TickingTheBoxShowsTheWindowStopped)
{
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->windowTitle(), "Test Server");
    EXPECT_EQ(ButtonCaption(), "Start");
    EXPECT_FALSE(server().isRunning());
    EXPECT_FALSE(window()->findChildren<QLabel*>().isEmpty());
    bool heading = false;
    for (const QLabel* label : window()->findChildren<QLabel*>())
        heading = heading || label->text() == "Example 3 rooms, 100, 101 and 102 which doesn't exists";
    EXPECT_TRUE(heading);
}

TEST_F(TestServerWindow, FieldsShowTheServersDefaultsUnderTheirCaptions)
{
    const struct {
        const char* edit;
        const char* caption;
        const char* value;
    } cases[] = {
        {"Edit_Port", "HTTP Server Port", TTestPmsFields::kDefaultPort},
        {"Edit_Guest1", "Guest 1", TTestPmsFields::kDefaultGuest1Name},
        {"Edit_Guest1ID", "ID", TTestPmsFields::kDefaultGuest1Id},
        {"Edit_Guest2", "Guest 2", TTestPmsFields::kDefaultGuest2Name},
        {"Edit_Guest2ID", "ID", TTestPmsFields::kDefaultGuest2Id},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        auto* edit = InWindow<QLineEdit>(c.edit);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), c.value);
        // The label's name follows from the edit's: "Edit_Port" has "Edit_Port_Label".
        auto* label = InWindow<QLabel>(QString::fromLatin1(c.edit) + "_Label");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), c.caption);
        // Two captions read "ID", so the buddy is what ties each to its own field.
        EXPECT_EQ(label->buddy(), edit);
    }
}

TEST_F(TestServerWindow, StartAnswersWithTheFieldsAsTypedAndStopEndsIt)
{
    TypeInWindow("Edit_Port", "0"); // any free port
    TypeInWindow("Edit_Guest1", "Ann Lee");
    TypeInWindow("Edit_Guest1ID", "77");
    ClickStartStop();
    ASSERT_TRUE(server().isRunning());
    EXPECT_EQ(ButtonCaption(), "Stop");

    const QByteArray answer = Get("/verify?room=100");
    EXPECT_TRUE(answer.contains("<Guest><FullName>Ann Lee</FullName><GuestID>77</GuestID></Guest>"))
        << answer.constData();
    auto* log = InWindow<QListView>("Memo_Log");
    ASSERT_NE(log, nullptr);
    QStringList shown;
    // Compares the view's rows as a whole list with the server's lines, so a missing or reordered
    // one fails too.
    for (int row = 0; row < log->model()->rowCount(); ++row)
        shown << log->model()->index(row, 0).data().toString();
    EXPECT_EQ(shown, server().logLines());
    // Two empty lists would also be equal; this line proves that the request was logged.
    EXPECT_TRUE(shown.contains("HTTP Request verify : "));

    ClickStartStop();
    EXPECT_FALSE(server().isRunning());
    EXPECT_EQ(ButtonCaption(), "Start");
}

TEST_F(TestServerWindow, ClosingTheWindowStopsTheServerAndUnticksTheBox)
{
    TypeInWindow("Edit_Port", "0");
    ClickStartStop();
    ASSERT_TRUE(server().isRunning());
    ASSERT_TRUE(Ticked());
    window()->close();
    // Nothing waits here: the stop, the caption and the box must have changed by the time close()
    // returns. The window object also has to outlive its closing, as the caption is still read
    // from it.
    EXPECT_FALSE(server().isRunning());
    EXPECT_EQ(ButtonCaption(), "Start");
    EXPECT_FALSE(Ticked());
    EXPECT_FALSE(Find<QCheckBox>("Check_TestServer")->isChecked());
}

TEST_F(TestServerWindow, UntickingTheBoxClosesTheWindow)
{
    Click("Check_TestServer");
    EXPECT_FALSE(window()->isVisible());
    EXPECT_FALSE(Ticked());
}

TEST_F(TestServerWindow, APortThatIsNoNumberIsLoggedAndTheServerStaysStopped)
{
    // The second character is the letter o. The field must let it through, since the message
    // quotes the text as typed.
    TypeInWindow("Edit_Port", "8o");
    ClickStartStop();
    EXPECT_FALSE(server().isRunning());
    EXPECT_EQ(ButtonCaption(), "Start");
    bool logged = false;
    for (const QByteArray& line : logLines())
        logged = logged || line.endsWith("]  === EXCEPTION: '8o' is not a valid port number");
    EXPECT_TRUE(logged);
}

} // namespace
