/*
 * Builds the main window at fixed pixel positions and joins its widgets to the gateway. Settings
 * widgets are bound by control name to the settings model, so edits travel through the model,
 * while the buttons call the settings controller or the log directly. The constructor's order
 * matters: the log view must exist before Check_LogClick shows or hides it, and that call fixes
 * the height which CentreOnScreen then reads. The test server window, its check box in the model
 * and the server's running state are kept in step by signals. Closing the window shuts the test
 * server window first, then the gateway, and then emits closed().
 */
#include "app/desktop/mainwindow.h"

#include "app/core/gatewayapp.h"
#include "app/core/settingscontroller.h"
#include "app/desktop/fieldbinding.h"
#include "app/desktop/linkindicator.h"
#include "app/desktop/logview.h"
#include "app/desktop/settingsgroups.h"
#include "app/desktop/testserverwindow.h"
#include "app/desktop/windowheader.h"
#include "config/settingsmodel.h"
#include "config/settingsstore.h"
#include "log/operatorlog.h"
#include "testserver/testpmsserver.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <stdexcept>

namespace {

// The places of the controls in the window (the memo's is fixed: it is what Log shows and hides).
constexpr int kLeft = 16;
constexpr int kLeftWidth = 250;
constexpr int kSwitchWidth = 300; // the name-check text is long
// Ends at x = 326 + 428 = 754, which leaves the same 16 pixels on the right as kLeft does on the
// left.
const QRect kGroupsPlace(326, 70, 428, 208);
constexpr int kButtonsTop = 284;
constexpr int kButtonHeight = 28;
const QRect kMemoPlace(33, 324, 704, 260);

// The letter count sits in the gap the check box text leaves for it.
constexpr auto kBeforeGap = "Check only";
// The same words followed by the blanks of the gap. BuildNameCheck measures both strings and takes
// the difference as the room for the edit, so the two must agree with the check box's label in the
// settings model.
constexpr auto kUpToGapEnd = "Check only          ";

QFont Bold(QFont font)
{
    font.setBold(true);
    return font;
}

// Makes a label that belongs to parent and has buddy as its partner, so a mnemonic in the text
// would move the focus there. The label is returned so that the caller can place it in the same
// statement.
QLabel* Caption(const QString& text, const QString& objectName, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setBuddy(buddy);
    return label;
}

} // namespace

TMainWindow::TMainWindow(TGatewayApp& gateway, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowSystemMenuHint),
      m_gateway(gateway)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Roomgate"));
    QFont font = this->font();
    font.setPointSize(8);
    setFont(font);

    m_header = new TWindowHeader(this);
    m_header->move(0, 0);
    connect(m_header, &TWindowHeader::closeClicked, this, &QWidget::close);
    // The engine's link signals go straight to the indicator in the header; the window keeps no
    // copy of the link state.
    connect(&m_gateway, &TGatewayApp::engineConnState, m_header->linkIndicator(), &TLinkIndicator::setState);
    connect(&m_gateway, &TGatewayApp::engineLinkHealth, m_header->linkIndicator(),
            &TLinkIndicator::setHealth);

    BuildCommonControls();
    // TSettingsGroups keeps a reference to DataFolder, not a copy, so a folder set later by
    // start-up is still seen when a file dialog opens.
    m_groups = new TSettingsGroups(m_gateway.settingsModel(), m_gateway.state().DataFolder, this);
    m_groups->setGeometry(kGroupsPlace);
    BuildButtons();

    m_memo = new TLogView(m_gateway.log(), this);
    m_memo->setObjectName(QStringLiteral("Memo_Log"));
    m_memo->setGeometry(kMemoPlace);

    BuildTestServerWindow();
    // Called directly because a new check box is already unticked and would emit no toggled
    // signal. Without this call the window would have neither its fixed size nor a hidden memo.
    Check_LogClick(false); // every run starts without detail logging
    CentreOnScreen();
}

TMainWindow::~TMainWindow() = default;

void TMainWindow::BuildCommonControls()
{
    TSettingsModel& model = m_gateway.settingsModel();

    auto* api = new QComboBox(this);
    api->setObjectName(QStringLiteral("Combo_API"));
    api->setFont(Bold(font()));
    api->setMaxVisibleItems(20);
    api->setGeometry(kLeft, 92, kLeftWidth, 24);
    // The binding gets the model and the empty combo box; no items are added here.
    FieldBinding::BindInterfaceList(model, api);
    Caption(QStringLiteral("Interface"), QStringLiteral("Combo_API_Label"), api, this)
        ->setGeometry(kLeft, 74, kLeftWidth, 16);

    const QString addrName = QStringLiteral("Edit_Addr");
    auto* addr = new QLineEdit(this);
    addr->setObjectName(addrName);
    addr->setFont(Bold(font()));
    addr->setGeometry(kLeft, 140, kLeftWidth, 24);
    FieldBinding::BindLineEdit(model, addrName, addr);
    Caption(QString(TSettingsModel::Control(addrName)->label), addrName + QStringLiteral("_Label"), addr,
            this)
        ->setGeometry(kLeft, 122, kLeftWidth, 16);

    BuildNameCheck();

    // The verification switches, one under the other.
    int switchTop = 202;
    // Each box is 22 high with 4 pixels below it: the first stands at 202, the second at 228,
    // ending at 250 and so clear of the buttons at 284.
    for (const char* name : {"Check_RoomOnly", "Check_IgnoreAccents"}) {
        const QString switchName = QLatin1String(name);
        auto* box = new QCheckBox(TSettingsModel::Control(switchName)->label, this);
        box->setObjectName(switchName);
        box->setGeometry(kLeft, switchTop, kSwitchWidth, 22);
        FieldBinding::BindCheckBox(model, switchName, box);
        switchTop += 26;
    }

    // Carries the guest-payments switch; the operator never sees it.
    const QString paymentName = QStringLiteral("Check_Payment");
    auto* payment = new QCheckBox(TSettingsModel::Control(paymentName)->label, this);
    payment->setObjectName(paymentName);
    // An explicit hide stays in force when the parent is shown; without it Qt would show this box
    // along with its siblings.
    payment->setVisible(false);
    FieldBinding::BindCheckBox(model, paymentName, payment);
}

// Lays the letter count over the check box, inside the blank stretch of its text. The position is
// measured from the style and font in use, since a fixed offset would cover the words under
// another theme.
void TMainWindow::BuildNameCheck()
{
    TSettingsModel& model = m_gateway.settingsModel();
    const QString checkName = QStringLiteral("Check_Letters");
    const QRect place(kLeft, 176, kSwitchWidth, 22);
    auto* check = new QCheckBox(TSettingsModel::Control(checkName)->label, this);
    check->setObjectName(checkName);
    check->setGeometry(place);
    FieldBinding::BindCheckBox(model, checkName, check);

    const QString lettersName = QStringLiteral("Edit_NumLetters");
    auto* letters = new QLineEdit(this);
    letters->setObjectName(lettersName);
    letters->setMaxLength(2);
    letters->setAlignment(Qt::AlignCenter);
    FieldBinding::BindLineEdit(model, lettersName, letters);
    // The check box text starts after the indicator and the style's spacing, so both string widths
    // are counted from there.
    const int textStart = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, check) +
                          style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, check);
    const QFontMetrics metrics(check->font());
    const int gapStart = textStart + metrics.horizontalAdvance(QLatin1String(kBeforeGap)) + 2;
    const int gapEnd = textStart + metrics.horizontalAdvance(QLatin1String(kUpToGapEnd)) - 2;
    // The edit is as wide as the blanks less 2 pixels on each side, but at least 22. If the blanks
    // measure 30 pixels it gets 26; if they measure 20, the 16 left over are raised to 22.
    letters->setGeometry(place.x() + gapStart, place.y() + 1, std::max(gapEnd - gapStart, 22),
                         place.height() - 2);
    // The edit and the check box are overlapping siblings; the edit has to be on top to be seen
    // and to receive clicks.
    letters->raise();
}

void TMainWindow::BuildButtons()
{
    int left = kLeft;
    // Places widgets from left to right and moves left past each one, so the order of the calls is
    // the order on screen. The x positions come out as 16, 120, 224 and 282, and left ends at 380.
    const auto place = [&left](QWidget* widget, int width) {
        widget->setGeometry(left, kButtonsTop, width, kButtonHeight);
        left += width + 8;
    };
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("Button_Conn"));
    save->setFont(Bold(font()));
    place(save, 96);
    connect(save, &QPushButton::clicked, this, &TMainWindow::Button_ConnClick);

    auto* disconnect = new QPushButton(QStringLiteral("Disconnect"), this);
    disconnect->setObjectName(QStringLiteral("Button_Disconn"));
    place(disconnect, 96);
    connect(disconnect, &QPushButton::clicked, this, &TMainWindow::Button_DisconnClick);

    auto* log = new QCheckBox(QStringLiteral("Log"), this);
    log->setObjectName(QStringLiteral("Check_Log"));
    place(log, 50);
    connect(log, &QCheckBox::toggled, this, &TMainWindow::Check_LogClick);

    auto* clear = new QPushButton(QStringLiteral("Clear Log"), this);
    clear->setObjectName(QStringLiteral("Button_ClearLog"));
    place(clear, 90);
    connect(clear, &QPushButton::clicked, this, &TMainWindow::Button_ClearLogClick);

    m_saveError = new QLabel(this);
    m_saveError->setObjectName(QStringLiteral("Label_SaveError"));
    m_saveError->setWordWrap(true);
    m_saveError->setStyleSheet(QStringLiteral("color: rgb(190, 30, 30);"));
    // Takes what is left of the row: from x = 388, 770 - 380 - 8 - 16 = 366 wide, ending at 754.
    // It runs from y = 280 to 316, just inside the height of 320 used without the log.
    m_saveError->setGeometry(left + 8, kButtonsTop - 4, kWidth - left - 8 - kLeft, kButtonHeight + 8);
}

void TMainWindow::BuildTestServerWindow()
{
    // m_testServer is set before the connections below are made, because Check_TestServerClick
    // uses it without a null check.
    m_testServer = new TTestServerWindow(
        m_gateway.ensureTestPms(), [this](const QByteArray& message) { m_gateway.AppException(message); },
        this);
    // Closing the test server window by its own frame also clears the box in the model.
    connect(m_testServer, &TTestServerWindow::closed, this,
            [this] { m_gateway.settingsModel().setChecked(QStringLiteral("Check_TestServer"), false); });
    connect(&m_gateway.settingsModel(), &TSettingsModel::valueChanged, this, [this](const QString& name) {
        if (name == QLatin1String("Check_TestServer"))
            Check_TestServerClick();
    });
    // --test-server starts the test PMS with the gateway: the box shows it, and unticking it stops it.
    connect(&m_gateway.ensureTestPms(), &TTestPmsServer::runningChanged, this, [this](bool running) {
        // Only a start is passed on to the box. The Stop button in the test server window
        // therefore leaves that window open and the box ticked, ready for another start.
        if (!running)
            return;
        m_gateway.settingsModel().setEnabled(QStringLiteral("Check_TestServer"), true);
        m_gateway.settingsModel().setChecked(QStringLiteral("Check_TestServer"), true);
    });
}

// Where a stopped test PMS will listen: the port --test-server named, else the one Generic XML is
// stored with, so Start answers where the gateway sends its requests.
QString TMainWindow::TestPmsPort() const
{
    if (m_gateway.options().testServer)
        return QString::number(m_gateway.options().testServerPort);
    QByteArray stored;
    try {
        stored = m_gateway.settingsStore().String(TTableId::GenericXml, "KW_XML_Port").trimmed();
    } catch (const std::exception&) {
        // no Generic XML settings yet
    }
    // A missing setting, a blank one and a failed read all arrive here as an empty text and give
    // the default port.
    return stored.isEmpty() ? QString::fromLatin1(TTestPmsFields::kDefaultPort) : QString::fromLatin1(stored);
}

// Uses the height already fixed by Check_LogClick. On an available area of 1920 x 1040 at the
// origin the centre is (959, 519), so a window 320 high goes to (574, 359).
void TMainWindow::CentreOnScreen()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(kWidth / 2, height() / 2));
}

void TMainWindow::Button_ConnClick()
{
    TSettingsController* controller = m_gateway.settingsController();
    if (!controller)
        return; // start-up could not create the engine; that failure is in the log
    controller->Save();
    // The label takes whatever lastError() holds after this save, so an empty text wipes the
    // message of an earlier one.
    m_saveError->setText(controller->lastError());
}

void TMainWindow::Button_DisconnClick()
{
    if (TSettingsController* controller = m_gateway.settingsController())
        controller->Disconnect();
}

// Switches detail logging, the memo and the window height together. The resize comes before
// KeepOnScreen, which measures the new frame.
void TMainWindow::Check_LogClick(bool on)
{
    m_gateway.log().setLogEnabled(on);
    m_memo->setVisible(on);
    setFixedSize(kWidth, on ? kHeightWithLog : kHeightWithoutLog);
    KeepOnScreen();
}

// The window grows downwards; near the bottom of the screen it moves up instead, never above the top.
void TMainWindow::KeepOnScreen()
{
    const QScreen* shown = screen();
    if (!shown)
        return;
    const QRect available = shown->availableGeometry();
    // Example: with the available area ending at y = 1039, a window at y = 600 grown to 620 ends
    // at 1219, so below is 180 and it moves to y = 420.
    const int below = frameGeometry().bottom() - available.bottom();
    if (below > 0)
        move(x(), std::max(available.top(), y() - below));
}

void TMainWindow::Button_ClearLogClick()
{
    m_gateway.log().Clear();
}

// Follows the model's value, whoever changed it. The port is filled in only while the server is
// stopped, so a running server keeps its own, and a port typed earlier is replaced when the box is
// ticked again. Unticking closes the window, whose close event stops the server.
void TMainWindow::Check_TestServerClick()
{
    if (m_gateway.settingsModel().checked(QStringLiteral("Check_TestServer"))) {
        TTestPmsServer& server = m_gateway.ensureTestPms();
        if (!server.isRunning())
            server.fields().setPort(TestPmsPort());
        m_testServer->show();
    } else
        m_testServer->close();
}

// The test server window goes first because its closed() signal still writes to the gateway's
// settings model. closed() is emitted last, so its receivers can count on both steps being done.
void TMainWindow::closeEvent(QCloseEvent* event)
{
    m_testServer->close();
    m_gateway.close();
    event->accept();
    emit closed();
}
