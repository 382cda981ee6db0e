// What the main window shows of the gateway, on the real gateway: the link dot of a type without a TCP
// link, the time of a change (not of the last retry), the window on the screen with Log ticked, and the
// "Test Server" box and port as --test-server and the stored settings say.
#include "desktopfixture.h"
#include "drivers/cmnet/cmnetmodule.h"
#include "guimain.h"

#include "app/desktop/linkindicator.h"
#include "app/desktop/testserverwindow.h"
#include "app/desktop/windowheader.h"
#include "base/clock.h"
#include "engine/pmsengine.h"
#include "engine/pmslink.h"
#include "testserver/testpmsserver.h"

#include "support/rawhttpclient.h"

#include <QDir>
#include <QFile>
#include <QScreen>

namespace {

enum class TDot { Grey, Green, Red, Other };

class MainWindowState : public DesktopFixture {
protected:
    void TearDown() override { TClock::setForTests({}); }

    void PinClock(const QString& time)
    {
        const QDateTime at(QDate(2024, 5, 6), QTime::fromString(time, QStringLiteral("HH:mm:ss")));
        TClock::setForTests([at] { return at; });
    }

    TLinkIndicator* Indicator() const { return m_window->header()->linkIndicator(); }
    QString LinkText() const { return Indicator()->text(); }

    // The colour the dot is painted in, read back from the picture of the indicator.
    TDot Dot() const
    {
        const QImage picture = Indicator()->grab().toImage();
        const QColor c = picture.pixelColor(5, picture.height() / 2);
        if (c.green() > c.red() + 60)
            return TDot::Green;
        if (c.red() > c.green() + 60)
            return TDot::Red;
        if (qAbs(c.red() - c.green()) < 30 && qAbs(c.green() - c.blue()) < 30)
            return TDot::Grey;
        return TDot::Other;
    }

    // A verify through the hotspot endpoint; it ends with the PMS's answer or the (shortened) wait.
    void Verify()
    {
        TRawHttpClient client(m_gateway->options().port);
        client.get("/verify?room=100&lastname=Smith&mac=AA-BB-CC-DD-EE-01&ip=10.0.0.5");
        ASSERT_TRUE(client.next());
    }

    void SaveGenericXmlAt(quint16 port)
    {
        Choose("Generic XML");
        Type("Edit_Addr", "127.0.0.1");
        Type("Edit_KWXML_Port", QString::number(port));
        ASSERT_TRUE(ClickSave());
    }

    bool Inside(const QRect& frame) const { return m_window->screen()->availableGeometry().contains(frame); }
};

// Generic XML has no link: the dot follows its first failed request and the first good one after it.
TEST_F(MainWindowState, TheDotOfAnHttpTypeFollowsItsFirstFailureAndRecovery)
{
    const quint16 port = FreeLocalPort();
    SaveGenericXmlAt(port);
    EXPECT_EQ(LinkText(), "PMS link: -");
    EXPECT_EQ(Dot(), TDot::Grey);

    PinClock("09:15:00");
    Verify(); // refused
    ASSERT_TRUE(QTest::qWaitFor([&] { return LinkText() == "PMS link: down 09:15:00"; }, 5000))
        << LinkText().toStdString();
    EXPECT_EQ(Dot(), TDot::Red);
    PinClock("09:16:00");
    Verify(); // refused again: no change
    EXPECT_EQ(LinkText(), "PMS link: down 09:15:00");

    TTestPmsServer& pms = m_gateway->ensureTestPms();
    pms.fields().setPort(QString::number(port));
    pms.Start(QHostAddress::LocalHost);
    PinClock("09:17:00");
    Verify();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LinkText() == "PMS link: up 09:17:00"; }, 5000))
        << LinkText().toStdString();
    EXPECT_EQ(Dot(), TDot::Green);
}

// CMNET reads a guest file instead of talking to the PMS: the dot follows whether it can be read.
TEST_F(MainWindowState, TheDotOfAFileTypeFollowsItsGuestFile)
{
    TTimings quick = ShortTimings();
    quick.cmnetRereadMs = 20;
    ScopedTimings timings(quick);
    const QString guests = m_home.dataFile("guests");
    ASSERT_TRUE(QDir().mkpath(guests)); // a folder: it cannot be read as a file
    ConfigureCmnet(*m_gateway->engine(), QFile::encodeName(guests), QFile::encodeName(m_home.dataFile("pay")),
                   true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return LinkText().startsWith("PMS link: down"); }, 5000))
        << LinkText().toStdString();
    EXPECT_EQ(Dot(), TDot::Red);

    ASSERT_TRUE(QDir(guests).removeRecursively());
    QFile file(guests);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LinkText().startsWith("PMS link: up"); }, 5000))
        << LinkText().toStdString();
    EXPECT_EQ(Dot(), TDot::Green);
}

// A refused TCP link is tried again every few hundred ms; the header keeps the time it went down.
TEST_F(MainWindowState, TheTimeShownIsTheChangeNotTheLastRetry)
{
    PinClock("09:15:00");
    Choose("Protel");
    Type("Edit_Addr", "127.0.0.1");
    Type("Edit_Port", QString::number(FreeLocalPort())); // refuses
    ASSERT_TRUE(ClickSave());
    ASSERT_TRUE(QTest::qWaitFor([&] { return LinkText() == "PMS link: disconnected 09:15:00"; }, 5000))
        << LinkText().toStdString();
    EXPECT_EQ(Dot(), TDot::Red);

    PinClock("09:16:00");
    int attempts = 0;
    QObject::connect(&m_gateway->engine()->link(), &TPmsLink::stateChanged,
                     [&](TConnEnumState s) { attempts += s == TConnEnumState::connecting ? 1 : 0; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return attempts >= 3; }, 10000));
    EXPECT_EQ(LinkText(), "PMS link: disconnected 09:15:00");
    EXPECT_EQ(Dot(), TDot::Red);
}

TEST_F(MainWindowState, TickingLogKeepsTheWindowOnTheScreen)
{
    const QRect available = m_window->screen()->availableGeometry();
    ASSERT_GE(available.height(), TMainWindow::kHeightWithLog) << "a screen the window cannot fit";
    const struct {
        const char* where;
        int top; // -1: where the window opens
    } cases[] = {{"centred", -1},
                 {"at the bottom", available.bottom() + 1 - TMainWindow::kHeightWithoutLog},
                 {"at the top", available.top()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        if (c.top >= 0)
            m_window->move(m_window->x(), c.top);
        ASSERT_TRUE(Inside(m_window->frameGeometry()));
        Click("Check_Log");
        EXPECT_EQ(m_window->height(), TMainWindow::kHeightWithLog);
        EXPECT_TRUE(Inside(m_window->frameGeometry())) << m_window->y();
        Click("Check_Log");
        EXPECT_EQ(m_window->height(), TMainWindow::kHeightWithoutLog);
        EXPECT_TRUE(Inside(m_window->frameGeometry()));
    }
}

// Without --test-server the stopped test PMS offers the port Generic XML is stored with.
TEST_F(MainWindowState, TheTestServerPortIsTheStoredOne)
{
    const quint16 port = FreeLocalPort();
    SaveGenericXmlAt(port);
    EXPECT_FALSE(Find<QCheckBox>("Check_TestServer")->isChecked());
    Click("Check_TestServer");
    auto* shownPort = m_window->testServerWindow()->findChild<QLineEdit*>("Edit_Port");
    ASSERT_NE(shownPort, nullptr);
    EXPECT_EQ(shownPort->text(), QString::number(port));
}

class MainWindowWithTestServer : public MainWindowState {
protected:
    void AdjustOptions(TGatewayOptions& options) override
    {
        options.testServer = true;
        options.testServerPort = m_testServerPort;
    }
    quint16 m_testServerPort = FreeLocalPort();
};

TEST_F(MainWindowWithTestServer, TheTestServerBoxAndPortFollowTheCommandLine)
{
    ASSERT_TRUE(m_gateway->ensureTestPms().isRunning());
    EXPECT_TRUE(Find<QCheckBox>("Check_TestServer")->isChecked());
    TTestServerWindow* window = m_window->testServerWindow();
    EXPECT_TRUE(window->isVisible());
    auto* shownPort = window->findChild<QLineEdit*>("Edit_Port");
    ASSERT_NE(shownPort, nullptr);
    EXPECT_EQ(shownPort->text(), QString::number(m_testServerPort));
    EXPECT_EQ(window->findChild<QPushButton*>("Button1")->text(), "Stop");

    // Closed and opened again, it offers the same port.
    Choose("Generic XML"); // the box's group
    Click("Check_TestServer");
    EXPECT_FALSE(m_gateway->ensureTestPms().isRunning());
    Click("Check_TestServer");
    EXPECT_EQ(shownPort->text(), QString::number(m_testServerPort));
}

} // namespace
