#pragma once
// The real gateway in a temporary home with its main window shown, as roomgate runs them.
#include "app/core/gatewayapp.h"
#include "app/core/settingscontroller.h"
#include "app/desktop/mainwindow.h"
#include "config/settingsmodel.h"
#include "log/operatorlog.h"

#include "support/temphome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

inline quint16 FreeLocalPort()
{
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

inline TTimings ShortTimings()
{
    TTimings t;
    t.savePauseMs = 20;
    t.requestWaitMs = 200;
    t.engineTimeoutMs = 150;
    t.closePauseMs = 10;
    return t;
}

class DesktopFixture : public ::testing::Test {
protected:
    void SetUp() override { OpenWindow(); }

    // Starts the gateway in the home (again, after CloseWindow) and shows its window.
    void OpenWindow()
    {
        TGatewayOptions options;
        options.home = m_home.path();
        options.port = FreeLocalPort();
        options.listen = QHostAddress::LocalHost;
        options.logToStderr = false;
        AdjustOptions(options);
        m_gateway = std::make_unique<TGatewayApp>(options);
        m_window = std::make_unique<TMainWindow>(*m_gateway);
        m_gateway->start();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // The command line a test runs the program with, on top of the home and port.
    virtual void AdjustOptions(TGatewayOptions& /*options*/) {}

    void CloseWindow()
    {
        m_window.reset();
        m_gateway.reset();
    }

    template <typename TWidget> TWidget* Find(const QString& name) const
    {
        auto* widget = m_window->findChild<TWidget*>(name);
        EXPECT_NE(widget, nullptr) << "no widget " << name.toStdString();
        return widget;
    }

    void Choose(const QString& typeText)
    {
        auto* api = Find<QComboBox>(QStringLiteral("Combo_API"));
        const int item = api->findText(typeText);
        ASSERT_GE(item, 0) << typeText.toStdString();
        api->setCurrentIndex(item);
    }

    // Replaces an edit's text the way an operator does: select all, type.
    void Type(const QString& editName, const QString& text)
    {
        QWidget* edit = Find<QWidget>(editName);
        ASSERT_NE(edit, nullptr);
        if (auto* combo = qobject_cast<QComboBox*>(edit); combo && combo->lineEdit())
            edit = combo->lineEdit();
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    void Click(const QString& name)
    {
        auto* button = Find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr);
        // A check box takes clicks on its box and text only, which need not reach the middle of its cell.
        const QPoint at =
            qobject_cast<QCheckBox*>(button) ? QPoint(8, button->height() / 2) : button->rect().center();
        QTest::mouseClick(button, Qt::LeftButton, {}, at);
    }

    // Clicks Save and waits for the endpoint's restart; false when Save refused.
    bool ClickSave()
    {
        TSettingsController* controller = m_gateway->settingsController();
        EXPECT_NE(controller, nullptr);
        QSignalSpy finished(controller, &TSettingsController::saveFinished);
        Click(QStringLiteral("Button_Conn"));
        if (!controller->savePending() && finished.isEmpty())
            return false;
        return finished.size() > 0 || finished.wait(5000);
    }

    TSettingsModel& model() { return m_gateway->settingsModel(); }
    QList<QByteArray> logLines() const { return m_gateway->log().lines(); }

    ScopedTimings m_timings{ShortTimings()};
    TempHome m_home;
    std::unique_ptr<TGatewayApp> m_gateway;
    std::unique_ptr<TMainWindow> m_window;
};
