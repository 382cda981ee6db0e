#pragma once
#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;
class TSettingsModel;

// Two-way links between one widget and one field of the settings model, by control name. The model
// is the truth: what the operator types goes into it at once, and whatever changes it (start-up,
// Save, a handler) shows in the widget. Each widget also follows the field's enabled state.
namespace FieldBinding {

void BindEnabled(TSettingsModel& model, const QString& name, QWidget* widget);
// Edits, password edits and read-only edits.
void BindLineEdit(TSettingsModel& model, const QString& name, QLineEdit* edit);
// A check box; `clicked` runs after the operator's click is in the model (the model's own handler).
void BindCheckBox(TSettingsModel& model, const QString& name, QCheckBox* box,
                  void (TSettingsModel::*clicked)() = nullptr);
// A drop-down whose value is the chosen position (-1 for none).
void BindListPosition(TSettingsModel& model, const QString& name, QComboBox* combo);
// An editable drop-down whose value is its text.
void BindListText(TSettingsModel& model, const QString& name, QComboBox* combo);
// Combo_API: the chosen interface item.
void BindInterfaceList(TSettingsModel& model, QComboBox* combo);

} // namespace FieldBinding
