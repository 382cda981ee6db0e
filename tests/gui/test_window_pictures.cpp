// Pictures of the windows as grabbed from the screen: the main window for three interface types and the
// test server window. Each picture must show the window at its size with the header painted. With
// ROOMGATE_SCREENSHOT_DIR set, they are also written there (docs/screenshots comes from an Xvfb run).
#include "desktopfixture.h"
#include "guimain.h"

#include "app/desktop/testserverwindow.h"
#include "testserver/testpmsserver.h"

#include "support/rawhttpclient.h"

#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QPixmap>

namespace {

const QColor kHeaderColour(88, 128, 176);

class WindowPictures : public DesktopFixture {
protected:
    static void Keep(const QImage& picture, const char* fileName)
    {
        const QString folder = qEnvironmentVariable("ROOMGATE_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        EXPECT_TRUE(picture.save(QDir(folder).filePath(QLatin1String(fileName)))) << fileName;
    }

    QImage Grab(QWidget* widget)
    {
        widget->repaint();
        QTest::qWait(50); // let the platform deliver the expose of a freshly shown group
        QImage picture = widget->grab().toImage();
        picture.setDevicePixelRatio(1);
        return picture;
    }
};

TEST_F(WindowPictures, MainWindowForEachShownType)
{
    const struct {
        const char* type;
        const char* group;
        bool comPort;
        const char* file;
    } cases[] = {
        {"Generic XML", "Group_KW_XML", false, "main-generic-xml.png"},
        {"Protel", "Group_Protel", false, "main-protel.png"},
        {"Micros", "Group_Micros", true, "main-micros-com-port.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Choose(c.type);
        if (c.comPort != Find<QCheckBox>("Check_MicrosComPort")->isChecked())
            Click("Check_MicrosComPort");
        const QImage picture = Grab(m_window.get());
        const qreal scale = m_window->devicePixelRatioF();
        EXPECT_EQ(picture.size(), QSize(770, 320) * scale);
        // The header's colour, away from the logo, the title and the link state.
        EXPECT_EQ(picture.pixelColor(QPoint(300, 60) * scale), kHeaderColour);
        const QGroupBox* group = Find<QGroupBox>(c.group);
        ASSERT_NE(group, nullptr);
        EXPECT_TRUE(group->isVisible());
        EXPECT_NE(picture.pixelColor(QPoint(300, 100) * scale), kHeaderColour);
        Keep(picture, c.file);
    }
}

TEST_F(WindowPictures, TestServerWindowRunning)
{
    Choose("Generic XML");
    ASSERT_TRUE(ClickSave());
    Click("Check_TestServer");
    TTestServerWindow* window = m_window->testServerWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* port = window->findChild<QLineEdit*>("Edit_Port");
    ASSERT_NE(port, nullptr);
    port->setText(QStringLiteral("0")); // any free port; shown as the one it got

    auto* startStop = window->findChild<QPushButton*>("Button1");
    ASSERT_NE(startStop, nullptr);
    startStop->click();
    ASSERT_TRUE(m_gateway->ensureTestPms().isRunning()) << m_gateway->log().lines().join("\n").constData();
    port->setText(QString::number(m_gateway->ensureTestPms().serverPort()));
    TRawHttpClient client(m_gateway->ensureTestPms().serverPort());
    client.get("/verify?room=100");
    ASSERT_TRUE(client.next());
    const QImage picture = Grab(window);
    EXPECT_EQ(picture.size(), window->size() * window->devicePixelRatioF());
    EXPECT_FALSE(picture.isNull());
    Keep(picture, "test-server.png");
}

} // namespace
