#pragma once
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class TGatewayApp;
class TLogView;
class TSettingsGroups;
class TTestServerWindow;
class TWindowHeader;

// The main window: its own header, the interface list with the settings of the chosen type, Save,
// Disconnect, the Log switch and the operator log. It only binds widgets to the settings model and
// calls the gateway (its settings controller and closing sequence); the daemon runs the same gateway.
class TMainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 770;
    static constexpr int kHeightWithLog = 620;
    static constexpr int kHeightWithoutLog = 320;

    explicit TMainWindow(TGatewayApp& gateway, QWidget* parent = nullptr);
    ~TMainWindow() override;

    TWindowHeader* header() const { return m_header; }
    TTestServerWindow* testServerWindow() const { return m_testServer; }

signals:
    // The closing sequence has run.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildCommonControls();
    void BuildNameCheck();
    void BuildButtons();
    void BuildTestServerWindow();
    void CentreOnScreen();
    void KeepOnScreen();
    QString TestPmsPort() const;

    void Button_ConnClick();
    void Button_DisconnClick();
    void Check_LogClick(bool on);
    void Button_ClearLogClick();
    void Check_TestServerClick();

    TGatewayApp& m_gateway;
    TWindowHeader* m_header = nullptr;
    TSettingsGroups* m_groups = nullptr;
    TLogView* m_memo = nullptr;
    QLabel* m_saveError = nullptr;
    TTestServerWindow* m_testServer = nullptr;
};
