/*
 * Shows and drives a test PMS server owned elsewhere. Each edit is tied both ways to a property of
 * the server's fields, and the button starts or stops the server. The button's text follows the
 * server's runningChanged signal, so it is also right when the server is started from another
 * place. BuildFields has to run before ShowRunning, because it creates the button.
 */
#include "app/desktop/testserverwindow.h"

#include "app/desktop/logview.h"
#include "testserver/testpmsserver.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

// The server is held by reference and must outlive the window.
TTestServerWindow::TTestServerWindow(TTestPmsServer& server, TErrorSink reportError, QWidget* parent)
    : QWidget(parent, Qt::Window), m_server(server), m_reportError(std::move(reportError))
{
    setObjectName(QStringLiteral("TFrmTestServer"));
    setWindowTitle(QStringLiteral("Test Server"));
    setAttribute(Qt::WA_QuitOnClose, false); // the main window alone ends the program
    resize(520, 520);

    auto* layout = new QVBoxLayout(this);
    auto* heading =
        new QLabel(QStringLiteral("Example 3 rooms, 100, 101 and 102 which doesn't exists"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(BuildFields());

    auto* logBox = new QGroupBox(QStringLiteral("Log"), this);
    logBox->setObjectName(QStringLiteral("Group_Log"));
    auto* logLayout = new QVBoxLayout(logBox);
    auto* log = new TLogView(m_server.logModel(), logBox);
    log->setObjectName(QStringLiteral("Memo_Log"));
    logLayout->addWidget(log);
    layout->addWidget(logBox, 1);

    connect(&m_server, &TTestPmsServer::runningChanged, this, &TTestServerWindow::ShowRunning);
    // The server may already be running when the window is built, and no signal would come for
    // that.
    ShowRunning(m_server.isRunning());
}

// Ties one edit to a named property of the fields. The name is kept as a bare pointer in both
// handlers, so it must be a string literal or live as long as they do, and it must match a
// property of TTestPmsFields exactly, as nothing checks it when compiling.
QLineEdit* TTestServerWindow::BoundEdit(const char* property, const QString& objectName)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(objectName);
    TTestPmsFields& fields = m_server.fields();
    const auto refresh = [&fields, edit, property] {
        const QString value = fields.property(property).toString();
        // Ends the circle of updates: typing sets the property, its change signal calls refresh,
        // and the equal text is left alone. Setting it again would move the cursor to the end at
        // every key.
        if (edit->text() != value)
            edit->setText(value);
    };
    refresh();
    // With the edit as context object the connection ends when the edit is destroyed, so refresh
    // never touches a dead widget.
    connect(&fields, &TTestPmsFields::changed, edit, refresh);
    connect(edit, &QLineEdit::textChanged, &fields,
            [&fields, property](const QString& text) { fields.setProperty(property, text); });
    return edit;
}

QWidget* TTestServerWindow::BuildFields()
{
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    const auto caption = [box](const QString& text, QLineEdit* buddy) {
        auto* label = new QLabel(text, box);
        label->setObjectName(buddy->objectName() + QStringLiteral("_Label"));
        label->setBuddy(buddy);
        return label;
    };

    QLineEdit* port = BoundEdit("port", QStringLiteral("Edit_Port"));
    m_button = new QPushButton(box);
    m_button->setObjectName(QStringLiteral("Button1"));
    connect(m_button, &QPushButton::clicked, this, &TTestServerWindow::Button1Click);
    grid->addWidget(caption(QStringLiteral("HTTP Server Port"), port), 0, 0);
    // BoundEdit creates the edit as a child of the window; adding it to the grid makes it a child
    // of box.
    grid->addWidget(port, 0, 1);
    grid->addWidget(m_button, 0, 3);

    auto* room100 = new QLabel(QStringLiteral("Room 100"), box);
    QFont bold = room100->font();
    bold.setBold(true);
    room100->setFont(bold);
    grid->addWidget(room100, 1, 0, 1, 4);
    // The array is local, but its texts are literals, so BoundEdit may keep the property names
    // after this function returns.
    const struct {
        int row;
        const char* nameProperty;
        const char* idProperty;
        const char* caption;
        const char* objectName;
    } guests[] = {{2, "guest1Name", "guest1Id", "Guest 1", "Edit_Guest1"},
                  {3, "guest2Name", "guest2Id", "Guest 2", "Edit_Guest2"}};
    for (const auto& guest : guests) {
        QLineEdit* name = BoundEdit(guest.nameProperty, QLatin1String(guest.objectName));
        QLineEdit* id = BoundEdit(guest.idProperty, QLatin1String(guest.objectName) + QStringLiteral("ID"));
        id->setMaximumWidth(60);
        grid->addWidget(caption(QLatin1String(guest.caption), name), guest.row, 0);
        grid->addWidget(name, guest.row, 1);
        grid->addWidget(caption(QStringLiteral("ID"), id), guest.row, 2);
        grid->addWidget(id, guest.row, 3);
    }
    grid->addWidget(new QLabel(QStringLiteral("Room 101: Empty room"), box), 4, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Room 102 doesn't exist"), box), 5, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    return box;
}

// Does not touch the button's text, which changes through runningChanged. A start that fails
// throws, and the exception is caught here because it must not pass through Qt's event loop; the
// message goes to the error sink if one was given.
void TTestServerWindow::Button1Click()
{
    if (m_server.isRunning()) {
        m_server.Stop();
        return;
    }
    try {
        m_server.Start();
    } catch (const std::exception& e) {
        if (m_reportError)
            m_reportError(QByteArray(e.what()));
    }
}

void TTestServerWindow::ShowRunning(bool running)
{
    m_button->setText(running ? QStringLiteral("Stop") : QStringLiteral("Start"));
}

// Stops the server before closed() is emitted, so receivers find it stopped. The text is set to
// "Start" here without relying on a signal from Stop().
void TTestServerWindow::closeEvent(QCloseEvent* event)
{
    m_server.Stop();
    ShowRunning(false);
    event->accept();
    emit closed();
}
