/*
 * Each Bind function first shows the model's value in the widget, then connects the widget's
 * change signal back to the model, so filling the widget at the start writes nothing back. Later
 * changes are matched by field name, since the model has one signal for all fields. Echoes are
 * stopped either by comparing texts or by blocking the widget's signals during a refresh.
 */
#include "app/desktop/fieldbinding.h"

#include "base/text8bit.h"
#include "config/settingsmodel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace FieldBinding {

namespace {
// Runs `refresh` now and whenever the model changes the field.
template <typename Refresh>
void FollowField(TSettingsModel& model, const QString& name, QWidget* widget, Refresh refresh)
{
    // The widget is the connection's context, so the connection ends with it and refresh never
    // runs on a deleted widget.
    refresh();
    QObject::connect(&model, &TSettingsModel::valueChanged, widget, [name, refresh](const QString& changed) {
        if (changed == name)
            refresh();
    });
}
} // namespace

void BindEnabled(TSettingsModel& model, const QString& name, QWidget* widget)
{
    widget->setEnabled(model.isEnabled(name));
    QObject::connect(&model, &TSettingsModel::enabledChanged, widget,
                     [&model, name, widget](const QString& changed) {
                         if (changed == name)
                             widget->setEnabled(model.isEnabled(name));
                     });
}

void BindLineEdit(TSettingsModel& model, const QString& name, QLineEdit* edit)
{
    FollowField(model, name, edit, [&model, name, edit] {
        const QString shown = fromCodePage(model.text(name));
        // Typing comes back here through the model. Setting an equal text again would move the
        // cursor to the end, so only a different text is written, such as one the code page
        // conversion altered.
        if (edit->text() != shown)
            edit->setText(shown);
    });
    QObject::connect(edit, &QLineEdit::textChanged, &model,
                     [&model, name](const QString& text) { model.setText(name, toCodePage(text)); });
    BindEnabled(model, name, edit);
}

void BindCheckBox(TSettingsModel& model, const QString& name, QCheckBox* box,
                  void (TSettingsModel::*clicked)())
{
    FollowField(model, name, box, [&model, name, box] {
        // Unblocked, a refresh would emit toggled and run the clicked handler as if the operator
        // had clicked.
        const QSignalBlocker quiet(box);
        box->setChecked(model.checked(name));
    });
    QObject::connect(box, &QCheckBox::toggled, &model, [&model, name, clicked](bool on) {
        model.setChecked(name, on);
        if (clicked)
            (model.*clicked)();
    });
    BindEnabled(model, name, box);
}

void BindListPosition(TSettingsModel& model, const QString& name, QComboBox* combo)
{
    FollowField(model, name, combo, [&model, name, combo] {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(model.position(name));
    });
    QObject::connect(combo, &QComboBox::currentIndexChanged, &model,
                     [&model, name](int position) { model.setPosition(name, position); });
    BindEnabled(model, name, combo);
}

void BindListText(TSettingsModel& model, const QString& name, QComboBox* combo)
{
    FollowField(model, name, combo, [&model, name, combo] {
        const QString shown = fromCodePage(model.text(name));
        if (combo->currentText() != shown) {
            const QSignalBlocker quiet(combo);
            // findText gives -1 for a text not in the list, which clears the edit; setEditText
            // then shows the text anyway. With items "A" and "B" and the model holding "C", the
            // index becomes -1 and "C" is shown. The blocker keeps the passing empty text out of
            // the model.
            combo->setCurrentIndex(combo->findText(shown));
            combo->setEditText(shown);
        }
    });
    QObject::connect(combo, &QComboBox::currentTextChanged, &model,
                     [&model, name](const QString& text) { model.setText(name, toCodePage(text)); });
    BindEnabled(model, name, combo);
}

void BindInterfaceList(TSettingsModel& model, QComboBox* combo)
{
    // Filled before the connection below is made: adding the first item to an empty combo selects
    // it, and that would otherwise overwrite the model's current item.
    for (const TInterfaceItem& item : TSettingsModel::InterfaceItems())
        combo->addItem(item.text, item.code);
    const auto show = [combo](int item) {
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(item);
    };
    show(model.currentItem());
    QObject::connect(&model, &TSettingsModel::currentItemChanged, combo, show);
    QObject::connect(combo, &QComboBox::currentIndexChanged, &model,
                     [&model](int item) { model.setCurrentItem(item); });
}

} // namespace FieldBinding
