#pragma once
#include "engine/typesettings.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

// Whether the text fits the rule; an empty text when it does, else what is wrong for the field.
QString CheckTextRule(const QString& field, TTextRule rule, const QString& text);

// Every field of every settings group (each type module brings its own) with the window's defaults and
// texts, plus the common controls, the chosen interface item and which controls are enabled. No widgets: the
// desktop window binds to this model by control name, and the settings controller reads and fills it.
class TSettingsModel : public QObject {
    Q_OBJECT
public:
    explicit TSettingsModel(QObject* parent = nullptr);

    static const QList<TInterfaceItem>& InterfaceItems();
    static int ItemOfCode(int code);        // -1 when no item has the code
    static int CodeOfItem(int item);        // 0 for a position outside the list
    static constexpr int kDefaultItem = 12; // "Opera XML-POS (IFC 5009-313)"
    static const QList<TGroupDef>& Groups();
    static const QList<TControlDef>& CommonControls();
    static const TControlDef* Control(const QString& name); // nullptr for an unknown name

    // The serial ports the system reports, in the order the stored index refers to. A chosen
    // position the new list lacks becomes none.
    void setSerialPorts(const QStringList& ports);
    // Asked of the system when first needed (the Micros port's list or value), not at construction:
    // enumerating them takes milliseconds that a gateway of another type would spend before listening.
    // Until then a chosen position is kept as it was set.
    const QStringList& serialPorts() const;
    // Where the system's serial ports come from; an empty function goes back to QSerialPortInfo (tests).
    static void setSerialPortSourceForTests(std::function<QStringList()> source);
    // The chosen serial port's name, empty when none (or the index is outside the list).
    QByteArray chosenSerialPort() const;

    // Values. Unknown names throw std::invalid_argument (a programming error, or a bad field
    // name from the command line, which the caller checks first).
    QVariant value(const QString& name) const;
    QByteArray text(const QString& name) const; // Edit kinds and TextList; List gives its item text
    bool checked(const QString& name) const;
    int position(const QString& name) const; // List; -1 for none (a position outside the list)
    void setValue(const QString& name, const QVariant& v);
    void setText(const QString& name, const QByteArray& t) { setValue(name, t); }
    void setChecked(const QString& name, bool on) { setValue(name, on); }
    void setPosition(const QString& name, int p) { setValue(name, p); }
    // Sets a field from text typed by an operator (command line): check boxes take 1/0/true/false,
    // lists take an item text or a position. Returns an error text, empty on success.
    QString setFromText(const QString& name, const QString& text);

    bool isEnabled(const QString& name) const { return !m_disabled.contains(name); }
    void setEnabled(const QString& name, bool on);

    // The chosen interface item; choosing shows its group (Combo_APIChange).
    int currentItem() const { return m_currentItem; }
    int currentCode() const { return CodeOfItem(m_currentItem); }
    void setCurrentItem(int item);
    QString visibleGroup() const;

    // Small handlers of the settings controls.
    void Combo_APIChange();
    void Check_MicrosComPortClick();
    void Check_ICGClick();

    void resetToDefaults();

signals:
    void valueChanged(const QString& name);
    void enabledChanged(const QString& name);
    void currentItemChanged(int item);

private:
    const QStringList& ListItems(const QString& name) const; // the choices of a List control

    QHash<QString, QVariant> m_values;
    QHash<QString, bool> m_disabled;                  // names of disabled controls
    mutable std::optional<QStringList> m_serialPorts; // once asked for or set
    int m_currentItem = kDefaultItem;
};
