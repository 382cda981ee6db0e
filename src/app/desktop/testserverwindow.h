#pragma once
#include <QByteArray>
#include <QWidget>
#include <functional>

class QLineEdit;
class QPushButton;
class TTestPmsServer;
class TTestPmsFields;

// The test PMS's window ("Test Server"): its port and the guests of room 100 bound to the server's
// fields, Start / Stop, and its traffic log. Closing it stops the server and reports closed().
class TTestServerWindow : public QWidget {
    Q_OBJECT
public:
    using TErrorSink = std::function<void(const QByteArray& message)>;

    // A failing start is handed to reportError (the application's exception log).
    TTestServerWindow(TTestPmsServer& server, TErrorSink reportError, QWidget* parent = nullptr);

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* BuildFields();
    QLineEdit* BoundEdit(const char* property, const QString& objectName);
    void Button1Click();
    void ShowRunning(bool running);

    TTestPmsServer& m_server;
    TErrorSink m_reportError;
    QPushButton* m_button = nullptr;
};
