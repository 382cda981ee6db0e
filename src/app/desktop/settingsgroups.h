#pragma once
#include <QHash>
#include <QString>
#include <QWidget>

class QGroupBox;
class TSettingsModel;
struct TControlDef;
struct TGroupDef;

// The settings group boxes, one per interface type, all at one place; only the chosen type's group is
// visible. Every control is built from its definition in the settings model and bound to it by name
// (the widget's object name is the control name, its caption label's object name the control name
// with "_Label" appended).
class TSettingsGroups : public QWidget {
    Q_OBJECT
public:
    // dataFolder (the gateway's, set by start-up) is where the CMNET file dialogs start.
    TSettingsGroups(TSettingsModel& model, const QString& dataFolder, QWidget* parent = nullptr);

    QGroupBox* group(const QString& name) const { return m_groups.value(name); }

private:
    QGroupBox* BuildGroup(const TGroupDef& def);
    void AddControl(QGroupBox* box, const TControlDef& def, int& cell);
    QWidget* BuildField(const TControlDef& def, QWidget* parent);
    QWidget* BuildCaption(const TControlDef& def, QWidget* field, QWidget* parent);
    void ShowChosenGroup();

    TSettingsModel& m_model;
    const QString& m_dataFolder; // the gateway's, known once start-up has run
    QHash<QString, QGroupBox*> m_groups;
};
