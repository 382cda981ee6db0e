/*
 * Keeps the state of the settings window as values by control name, beside a set of disabled names
 * and the position of the chosen interface item. The controls and items are gathered once from the
 * type modules, and Control() finds a definition by name. Operator text is checked in setFromText
 * and then takes the same path as other changes through setValue, which converts it to the
 * control's kind and signals a real change. setValue calls none of the click handlers, so enabled
 * states follow only when a handler runs. The serial port list is fetched late, which is why its
 * field is treated apart in several methods.
 */
#include "config/settingsmodel.h"

#include "base/text8bit.h"
#include "drivers/typeregistry.h"

#include <QHostAddress>
#include <QSerialPortInfo>
#include <algorithm>
#include <stdexcept>

namespace {

using namespace Controls;

// An empty or non-numeric text leaves ok false; 0 and 65536 do parse but fall outside the range.
bool IsPort(const QString& text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    return ok && value >= 1 && value <= 65535;
}

// 1 to 63 letters, digits and hyphens, neither first nor last a hyphen. Checked by hand: a regular
// expression would be compiled by the first settings check of every start.
bool IsHostLabel(QStringView label)
{
    // The empty check has to come first, since front() and back() need at least one character.
    if (label.isEmpty() || label.size() > 63 || label.front() == QLatin1Char('-') ||
        label.back() == QLatin1Char('-'))
        return false;
    return std::all_of(label.begin(), label.end(),
                       [](QChar c) { return isAsciiLetterOrDigit(c) || c == QLatin1Char('-'); });
}

bool IsHostName(const QString& text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    // The split keeps empty parts, so "a..b" and a name ending in a dot fail on an empty label.
    for (const QStringView part : QStringView(text).split(QLatin1Char('.')))
        if (!IsHostLabel(part))
            return false;
    return true;
}

// "host", "10.0.0.5", "host:8080", "[::1]:8080" or a bare IPv6 address.
bool IsAddress(const QString& text)
{
    // Bare addresses are tried before any split at a colon: "fe80::1" would otherwise be taken as
    // host "fe80:" with port 1.
    if (QHostAddress(text).protocol() != QAbstractSocket::UnknownNetworkLayerProtocol)
        return true;
    QString host = text;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        const QString rest = text.mid(close + 1);
        // For "[::1]:8080" the bracket closes at index 4, so mid(1, 3) gives "::1" and rest is
        // ":8080". Brackets are accepted around IPv6 only, and anything after them must be a colon
        // and a valid port.
        return QHostAddress(text.mid(1, close - 1)).protocol() == QAbstractSocket::IPv6Protocol &&
               (rest.isEmpty() || (rest.startsWith(QLatin1Char(':')) && IsPort(rest.mid(1))));
    }
    if (const int colon = text.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        // A colon promises a port, so "host:" is refused because its port is empty.
        if (!IsPort(text.mid(colon + 1)))
            return false;
        host = text.left(colon);
    }
    return QHostAddress(host).protocol() == QAbstractSocket::IPv4Protocol || IsHostName(host);
}

// A drop-down list shows no item for a position outside it, and Save stores what it shows.
int InListOrNone(const QStringList& items, int position)
{
    return position >= 0 && position < items.size() ? position : -1;
}

// The one list whose items come from the machine and not from its control definition; value(),
// setValue() and ListItems() test for this name.
const QString kSerialPortField = QStringLiteral("ComCombo_MicrosPort");

// One source for the whole process, shared by all models. It is returned by reference so that
// setSerialPortSourceForTests can replace it.
std::function<QStringList()>& serialPortSource()
{
    static std::function<QStringList()> source;
    return source;
}

QStringList systemSerialPorts()
{
    if (serialPortSource())
        return serialPortSource()();
    QStringList ports;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
        ports.append(port.portName());
    return ports;
}

} // namespace

const QList<TInterfaceItem>& TSettingsModel::InterfaceItems()
{
    // An item's position here is what m_currentItem and kDefaultItem refer to. Modules without an
    // item are skipped, so it can differ from the module's own position, and reordering the
    // modules changes which item kDefaultItem selects.
    static const QList<TInterfaceItem> items = [] {
        QList<TInterfaceItem> listed;
        for (const TTypeModule& module : TypeModules())
            if (module.item)
                listed.append(*module.item);
        return listed;
    }();
    return items;
}

int TSettingsModel::ItemOfCode(int code)
{
    const auto& items = InterfaceItems();
    // The first match wins if two items ever share a code.
    for (int i = 0; i < items.size(); ++i)
        if (items[i].code == code)
            return i;
    return -1;
}

int TSettingsModel::CodeOfItem(int item)
{
    const auto& items = InterfaceItems();
    return item >= 0 && item < items.size() ? items[item].code : 0;
}

const QList<TControlDef>& TSettingsModel::CommonControls()
{
    static const QList<TControlDef> controls = {
        AddressEdit("Edit_Addr", "IP Address", "127.0.0.1"),
        Check("Check_Letters", "Check only          first letters of the last name", false),
        Edit("Edit_NumLetters", "", "6", true),
        Check("Check_RoomOnly", "Allow verification by room number only", false),
        Check("Check_IgnoreAccents", "Compare names without accents", false),
        Check("Check_Payment", "Guest  paying internet?", true),
    };
    return controls;
}

const QList<TGroupDef>& TSettingsModel::Groups()
{
    static const QList<TGroupDef> groups = [] {
        QList<TGroupDef> all;
        for (const TTypeModule& module : TypeModules())
            if (module.group)
                all.append(*module.group);
        return all;
    }();
    return groups;
}

// Common controls are searched first, so their names win over equal names in a group. The returned
// pointer stays valid because both lists are static and never change after they are built.
const TControlDef* TSettingsModel::Control(const QString& name)
{
    for (const TControlDef& c : CommonControls())
        if (c.name == name)
            return &c;
    for (const TGroupDef& g : Groups())
        for (const TControlDef& c : g.controls)
            if (c.name == name)
                return &c;
    return nullptr;
}

TSettingsModel::TSettingsModel(QObject* parent) : QObject(parent)
{
    resetToDefaults();
}

const QStringList& TSettingsModel::serialPorts() const
{
    // The system is asked once per model; a port plugged in later appears only after
    // setSerialPorts. The cache is mutable because const readers such as value() may be the first
    // to need it.
    if (!m_serialPorts) {
        // Sorted by name so a stored index keeps meaning the same port while the ports stay the same.
        QStringList ports = systemSerialPorts();
        std::sort(ports.begin(), ports.end());
        m_serialPorts = std::move(ports);
    }
    return *m_serialPorts;
}

// Has no effect on a model that has already fetched or been given its port list.
void TSettingsModel::setSerialPortSourceForTests(std::function<QStringList()> source)
{
    serialPortSource() = std::move(source);
}

// Fills m_values directly, so no valueChanged or currentItemChanged is sent; only the handlers at
// the end may signal changed enabled states. A known port list is kept.
void TSettingsModel::resetToDefaults()
{
    m_values.clear();
    m_disabled.clear();
    for (const TControlDef& c : CommonControls())
        m_values.insert(c.name, c.defaultValue);
    for (const TGroupDef& g : Groups())
        for (const TControlDef& c : g.controls)
            m_values.insert(c.name, c.defaultValue);
    // Enabled once Generic XML is saved or loaded.
    m_disabled.insert(QStringLiteral("Check_TestServer"), true);
    m_currentItem = kDefaultItem;
    // The values must be in place by now: the handler reads Check_MicrosComPort through value(),
    // which throws for a name that m_values lacks.
    Check_MicrosComPortClick();
    Combo_APIChange();
}

QVariant TSettingsModel::value(const QString& name) const
{
    const auto it = m_values.constFind(name);
    if (it == m_values.cend())
        throw std::invalid_argument("unknown settings field " + name.toStdString());
    // Reading this field may therefore enumerate the system's ports. A stored position 3 with two
    // ports present reads as -1, while m_values still holds 3.
    if (name == kSerialPortField) // set before the ports were known
        return InListOrNone(serialPorts(), it.value().toInt());
    return it.value();
}

const QStringList& TSettingsModel::ListItems(const QString& name) const
{
    // Static because the method returns a reference, which must outlive the call.
    static const QStringList none;
    if (name == kSerialPortField)
        return serialPorts();
    const TControlDef* def = Control(name);
    return def ? def->items : none;
}

void TSettingsModel::setSerialPorts(const QStringList& ports)
{
    // Without the control there is no position to carry over, and setPosition would throw.
    if (!m_values.contains(kSerialPortField)) {
        m_serialPorts = ports;
        return;
    }
    // Not the system's list when none was asked for yet: these replace it.
    const int chosen = m_serialPorts ? position(kSerialPortField) : m_values.value(kSerialPortField).toInt();
    m_serialPorts = ports;
    // Must follow the assignment above, as setValue checks the position against the new list: 3
    // with only two ports becomes -1 and is signalled. The position is kept, not the port's name.
    setPosition(kSerialPortField, chosen);
}

QByteArray TSettingsModel::text(const QString& name) const
{
    const QVariant v = value(name);
    const TControlDef* def = Control(name);
    if (def && def->kind == TControlKind::List) {
        const QStringList& items = ListItems(name);
        const int p = v.toInt();
        // No choice (-1) gives an empty text, which callers can't tell from an item with an empty
        // text.
        return p >= 0 && p < items.size() ? items[p].toLatin1() : QByteArray();
    }
    return v.toByteArray();
}

bool TSettingsModel::checked(const QString& name) const
{
    return value(name).toBool();
}
int TSettingsModel::position(const QString& name) const
{
    return value(name).toInt();
}

QByteArray TSettingsModel::chosenSerialPort() const
{
    return text(QStringLiteral("ComCombo_MicrosPort"));
}

// Converts to the type of the control's kind before comparing and storing, so later reads don't
// depend on what type the caller passed.
void TSettingsModel::setValue(const QString& name, const QVariant& v)
{
    const TControlDef* def = Control(name);
    if (!def)
        throw std::invalid_argument("unknown settings field " + name.toStdString());
    QVariant typed;
    switch (def->kind) {
    case TControlKind::Check: typed = v.toBool(); break;
    case TControlKind::List:
        // The serial port's position waits for the ports to be asked for (value() places it then).
        typed =
            name == kSerialPortField && !m_serialPorts ? v.toInt() : InListOrNone(ListItems(name), v.toInt());
        break;
    default: typed = v.toByteArray(); break;
    }
    // An unchanged value sends no signal, so a listener that writes the same value back can't
    // start a loop.
    if (m_values.value(name) == typed)
        return;
    m_values.insert(name, typed);
    emit valueChanged(name);
}

QString TSettingsModel::setFromText(const QString& name, const QString& text)
{
    const TControlDef* def = Control(name);
    if (!def)
        return QStringLiteral("Unknown field \"%1\"").arg(name);
    switch (def->kind) {
    case TControlKind::Check: {
        const QString t = text.trimmed().toLower();
        static const QStringList on = {QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes"),
                                       QStringLiteral("on")};
        static const QStringList off = {QStringLiteral("0"), QStringLiteral("false"), QStringLiteral("no"),
                                        QStringLiteral("off")};
        // Text in neither list returns an error and leaves the box as it was.
        if (on.contains(t))
            setChecked(name, true);
        else if (off.contains(t))
            setChecked(name, false);
        else
            return QStringLiteral("Field \"%1\" is a check box: use 1 or 0 (yes/no, on/off, true/false)")
                .arg(name);
        return {};
    }
    case TControlKind::List: {
        const QStringList& items = ListItems(name);
        // Item texts are tried before positions, so an item called "1" wins over the item at
        // position 1. Case and outer spaces don't count.
        for (int i = 0; i < items.size(); ++i)
            if (items[i].trimmed().compare(text.trimmed(), Qt::CaseInsensitive) == 0) {
                setPosition(name, i);
                return {};
            }
        bool ok = false;
        const int p = text.trimmed().toInt(&ok);
        // -1 is let through on purpose: it is how an operator chooses no item.
        if (ok && p >= -1 && p < items.size()) {
            setPosition(name, p);
            return {};
        }
        return QStringLiteral("Field \"%1\" has no item \"%2\" (items: %3)")
            .arg(name, text, items.join(QStringLiteral(", ")));
    }
    default:
        if (QString problem = CheckTextRule(name, def->rule, text); !problem.isEmpty())
            return problem;
        setText(name, text.toLatin1());
        return {};
    }
}

// An empty text breaks both the Port and the Address rule, so setFromText can't clear such a
// field; Any accepts everything. The text is trimmed for the check only, and the message quotes it
// as typed.
QString CheckTextRule(const QString& field, TTextRule rule, const QString& text)
{
    const QString t = text.trimmed();
    switch (rule) {
    case TTextRule::Port:
        if (!IsPort(t))
            return QStringLiteral("Field \"%1\" is a port: use a number from 1 to 65535 (not \"%2\")")
                .arg(field, text);
        break;
    case TTextRule::Address:
        if (!IsAddress(t))
            return QStringLiteral(
                       "Field \"%1\" is an address: use an IP address or a host name, optionally with "
                       ":port (not \"%2\")")
                .arg(field, text);
        break;
    case TTextRule::Any: break;
    }
    return {};
}

// Only disabled names are stored, so a name never mentioned counts as enabled. Names are not
// checked against the controls here.
void TSettingsModel::setEnabled(const QString& name, bool on)
{
    if (isEnabled(name) == on)
        return;
    if (on)
        m_disabled.remove(name);
    else
        m_disabled.insert(name, true);
    emit enabledChanged(name);
}

void TSettingsModel::setCurrentItem(int item)
{
    // A position outside the list is ignored without an error, for instance the -1 that ItemOfCode
    // gives for an unknown code.
    if (item < 0 || item >= InterfaceItems().size())
        return;
    m_currentItem = item;
    // Sent even when the same item is chosen again, and before Edit_Addr is adjusted, so a
    // listener still sees the previous enabled state.
    emit currentItemChanged(item);
    Combo_APIChange();
}

QString TSettingsModel::visibleGroup() const
{
    // value() gives a default-built item instead of failing when the position is outside the list.
    return InterfaceItems().value(m_currentItem).group;
}

// The address is typed for every type but ICG, and not while Micros talks over its serial port.
void TSettingsModel::Combo_APIChange()
{
    const TInterfaceItem::TAddress rule = InterfaceItems().value(m_currentItem).address;
    // The serial box counts only under this rule, so a tick left over from Micros doesn't disable
    // the address for other types.
    const bool overSerial =
        rule == TInterfaceItem::NoAddressOverSerialPort && checked(QStringLiteral("Check_MicrosComPort"));
    setEnabled(QStringLiteral("Edit_Addr"), rule != TInterfaceItem::NoAddress && !overSerial);
}

// The serial port controls and the TCP port exclude each other. The address depends on the same
// box, hence the call at the end.
void TSettingsModel::Check_MicrosComPortClick()
{
    const bool serial = checked(QStringLiteral("Check_MicrosComPort"));
    setEnabled(QStringLiteral("ComCombo_MicrosPort"), serial);
    setEnabled(QStringLiteral("ComCombo_MicrosBaudRate"), serial);
    setEnabled(QStringLiteral("Edit_MicrosPort"), !serial);
    Combo_APIChange();
}

// Only the enabled state changes; the tax box keeps its tick while disabled.
void TSettingsModel::Check_ICGClick()
{
    setEnabled(QStringLiteral("Check_ICG_HS_TAX"), checked(QStringLiteral("Check_ICG")));
}
