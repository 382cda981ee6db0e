/*
 * Turns the group and control definitions of the settings model into group boxes filled with bound
 * widgets. The constructor builds every group once, each control going through AddControl, which
 * asks BuildField for the widget and BuildCaption for what stands above it. After that, a change
 * of the current interface only switches which box is visible. Values are not kept here: the
 * bindings and the file dialogs work on the model.
 */
#include "app/desktop/settingsgroups.h"

#include "app/desktop/fieldbinding.h"
#include "base/text8bit.h"
#include "config/settingsmodel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kColumns = 2;

// A read-only path chosen through a file dialog instead of a caption.
struct TFilePicker {
    // Matched against the control's name in the model, so a control renamed there loses its dialog
    // button and gets a plain label.
    const char* control;
    const char* fileName;
    const char* filter;
};
constexpr TFilePicker kFilePickers[] = {
    {"Edit_CMNET_Guest_File", "OUTFRONT.TXT", "OUTFRONT File (OUTFRONT.TXT)"},
    {"Edit_CMNET_PaymentFile", "INFRONT.TXT", "INFRONT File (INFRONT.TXT)"},
};

// The result points into a constant table that lives as long as the program, so a button's click
// handler may keep it. Null means the control has no file dialog.
const TFilePicker* FilePickerOf(const QString& control)
{
    for (const TFilePicker& picker : kFilePickers)
        if (control == QLatin1String(picker.control))
            return &picker;
    return nullptr;
}

// Check boxes whose click runs a handler of the model.
void (TSettingsModel::*ClickHandlerOf(const QString& control))()
{
    if (control == QLatin1String("Check_MicrosComPort"))
        return &TSettingsModel::Check_MicrosComPortClick;
    if (control == QLatin1String("Check_ICG"))
        return &TSettingsModel::Check_ICGClick;
    // Null stands for "no handler" and is handed to BindCheckBox as it is.
    return nullptr;
}

// The serial ports are asked for once, while the combo box is built; the list is not refreshed
// here afterwards.
QStringList ListItemsOf(const TSettingsModel& model, const TControlDef& def)
{
    return def.name == QLatin1String("ComCombo_MicrosPort") ? model.serialPorts() : def.items;
}

// Long values (templates, paths) take the whole width of the group.
bool IsWide(const TControlDef& def)
{
    return def.kind == TControlKind::ReadOnlyEdit;
}

} // namespace

// The model and dataFolder are held by reference and must outlive this widget. The groups are
// built before ShowChosenGroup, which walks the map that BuildGroup fills.
TSettingsGroups::TSettingsGroups(TSettingsModel& model, const QString& dataFolder, QWidget* parent)
    : QWidget(parent), m_model(model), m_dataFolder(dataFolder)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    for (const TGroupDef& def : TSettingsModel::Groups())
        stack->addWidget(BuildGroup(def));
    ShowChosenGroup();
    connect(&m_model, &TSettingsModel::currentItemChanged, this, &TSettingsGroups::ShowChosenGroup);
}

// Hidden boxes take no room in the layout, so the chosen one appears at the top. If no key
// matches, all of them are hidden.
void TSettingsGroups::ShowChosenGroup()
{
    const QString chosen = m_model.visibleGroup();
    for (auto it = m_groups.cbegin(); it != m_groups.cend(); ++it)
        it.value()->setVisible(it.key() == chosen);
}

QGroupBox* TSettingsGroups::BuildGroup(const TGroupDef& def)
{
    auto* box = new QGroupBox(def.caption, this);
    box->setObjectName(def.name);
    auto* grid = new QGridLayout(box);
    grid->setVerticalSpacing(2);
    grid->setHorizontalSpacing(16);
    int cell = 0;
    for (const TControlDef& control : def.controls)
        AddControl(box, control, cell);
    // An empty row below the last control takes the spare height, so the controls stay together at
    // the top.
    grid->setRowStretch(grid->rowCount(), 1);
    for (int column = 0; column < kColumns; ++column)
        grid->setColumnStretch(column, 1);
    m_groups.insert(def.name, box);
    return box;
}

// Each control takes one cell of a two-column grid: its caption above it, or the check box alone.
void TSettingsGroups::AddControl(QGroupBox* box, const TControlDef& def, int& cell)
{
    // The cast relies on BuildGroup having given the box a QGridLayout.
    auto* grid = static_cast<QGridLayout*>(box->layout());
    // A wide control must start in the left column, so a half-filled line is left as it is. With
    // cell = 3 it moves to 4, its caption goes to row 4 and its field to row 5 over both columns,
    // and the next control gets cell 6.
    if (IsWide(def) && cell % kColumns != 0)
        ++cell;
    const int row = (cell / kColumns) * 2;
    const int column = cell % kColumns;
    const int span = IsWide(def) ? kColumns : 1;
    QWidget* field = BuildField(def, box);
    // The caption needs the finished field as its buddy, hence the order. Without a caption the
    // upper row stays empty and the field still lines up with its neighbour's.
    if (QWidget* caption = BuildCaption(def, field, box))
        grid->addWidget(caption, row, column, 1, span);
    grid->addWidget(field, row + 1, column, 1, span);
    cell += span;
}

QWidget* TSettingsGroups::BuildField(const TControlDef& def, QWidget* parent)
{
    QWidget* field = nullptr;
    switch (def.kind) {
    case TControlKind::Check: {
        auto* box = new QCheckBox(def.label, parent);
        box->setObjectName(def.name);
        FieldBinding::BindCheckBox(m_model, def.name, box, ClickHandlerOf(def.name));
        return box;
    }
    case TControlKind::List: {
        auto* combo = new QComboBox(parent);
        // The items go in before the binding, which works with a position in this list.
        combo->addItems(ListItemsOf(m_model, def));
        combo->setObjectName(def.name);
        FieldBinding::BindListPosition(m_model, def.name, combo);
        field = combo;
        break;
    }
    case TControlKind::TextList: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->addItems(def.items);
        combo->setObjectName(def.name);
        FieldBinding::BindListText(m_model, def.name, combo);
        field = combo;
        break;
    }
    // Plain text, passwords and read-only values share the line edit and differ only in echo mode
    // and whether they can be typed into.
    default: {
        auto* edit = new QLineEdit(parent);
        edit->setObjectName(def.name);
        edit->setEchoMode(def.kind == TControlKind::Password ? QLineEdit::Password : QLineEdit::Normal);
        edit->setReadOnly(def.kind == TControlKind::ReadOnlyEdit);
        FieldBinding::BindLineEdit(m_model, def.name, edit);
        field = edit;
        break;
    }
    }
    return field;
}

// A label above the field, a file-dialog button for chosen paths, nothing for a check box (its own text)
// or a field without a caption.
QWidget* TSettingsGroups::BuildCaption(const TControlDef& def, QWidget* field, QWidget* parent)
{
    if (def.kind == TControlKind::Check)
        return nullptr;
    if (const TFilePicker* picker = FilePickerOf(def.name)) {
        auto* button = new QPushButton(def.label, parent);
        button->setObjectName(def.name + QStringLiteral("_Button"));
        // Copied for the click handler, because def is only borrowed for this call.
        const QString control = def.name;
        connect(button, &QPushButton::clicked, this, [this, picker, control] {
            // The folder is read at the click, not when the button is built. The file name is
            // simply appended, so the folder has to end with its separator.
            const QString path =
                QFileDialog::getOpenFileName(this, QString(), m_dataFolder + QLatin1String(picker->fileName),
                                             QLatin1String(picker->filter));
            // An empty path means the dialog was cancelled, and the old value stays. The chosen
            // path is set in the model, and not in the edit itself.
            if (!path.isEmpty())
                m_model.setText(control, toCodePage(QDir::toNativeSeparators(path)));
        });
        return button;
    }
    if (def.label.isEmpty())
        return nullptr;
    auto* label = new QLabel(def.label, parent);
    label->setObjectName(def.name + QStringLiteral("_Label"));
    label->setBuddy(field);
    return label;
}
