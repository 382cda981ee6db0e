#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <variant>

// The words a type module describes its settings with: the fields the window and the command line
// show, where each value is stored, and how it is read back. The settings model, the settings store
// and the settings controller work from these descriptions alone, so a type brings its settings with it.

// ---- The fields an operator sees ----

// What kind of control a settings field is; the window binds one widget per field by its name.
enum class TControlKind {
    Edit,         // one-line text
    Password,     // one-line text, masked
    ReadOnlyEdit, // shown, not typed into (templates, chosen file paths)
    Check,        // check box
    List,         // drop-down list: the value is the chosen position, -1 for none
    TextList,     // drop-down with suggested items: the value is the text
};

// What a typed text must look like (checked where an operator types it on the command line).
enum class TTextRule {
    Any,
    Port,    // a whole number from 1 to 65535
    Address, // an IP address or a host name, optionally followed by ":port"
};

struct TControlDef {
    QString name;  // control name, e.g. "Edit_Port"
    QString label; // the text beside it
    TControlKind kind = TControlKind::Edit;
    QVariant defaultValue; // QByteArray text, bool, or int position
    QStringList items;     // List and TextList choices
    bool numeric = false;  // Save needs a whole number here
    TTextRule rule = TTextRule::Any;
};

// One settings group box.
struct TGroupDef {
    QString name;    // "Group_Protel"
    QString caption; // "  PROTEL  "
    QList<TControlDef> controls;
};

// Shorthands for the fields of a group.
namespace Controls {
TControlDef Edit(const char* name, const char* label, const char* def, bool numeric = false);
TControlDef PortEdit(const char* name, const char* label, const char* def);
TControlDef AddressEdit(const char* name, const char* label, const char* def);
TControlDef Password(const char* name, const char* label);
TControlDef ReadOnly(const char* name, const char* label, const char* def);
TControlDef Check(const char* name, const char* label, bool def);
TControlDef List(const char* name, const char* label, QStringList items, int def);
} // namespace Controls

// One item of the interface list (Combo_API).
struct TInterfaceItem {
    // How the common address field relates to this type.
    enum TAddress { UsesAddress, NoAddress, NoAddressOverSerialPort };
    QString text;
    int code = 0;
    QString group;
    TAddress address = UsesAddress;
};

// An item of the list; the registry fills in its code and group from its module.
inline TInterfaceItem ListItem(const char* text,
                               TInterfaceItem::TAddress address = TInterfaceItem::UsesAddress)
{
    TInterfaceItem item;
    item.text = QString::fromLatin1(text);
    item.address = address;
    return item;
}

// ---- Where values are stored ----

// The gateway's settings tables (their files and fields: config/settingsschema.h).
enum class TTableId { Main, GenericXml, Cmnet, Fidelio, Icg, Winhms, OperaXmlPos };

enum class TValueKind { Text, Number, Boolean, ListPosition };
enum class TStoredForm { Trimmed, AsTyped };
enum class TPlainFile { Uhll, ClarityTls };
// The engine takes the value from the window; it is stored nowhere, or by a per-type extra.
struct TWindowOnly {
    bool operator==(const TWindowOnly&) const = default;
};
using TStorePlace = std::variant<TWindowOnly, TTableId, TPlainFile>;

struct TBindingRow {
    const char* control; // the model's control name; nullptr for a value always stored empty
    TStorePlace place;
    const char* storedName; // the table's field, or "line N" of a plain file; nullptr when window only
    TValueKind kind;
    TStoredForm form; // how Save stores a text

    bool isStored() const { return !std::holds_alternative<TWindowOnly>(place); }
};

inline constexpr char kInterfaceIdField[] = "InterfaceID"; // main table: the active interface code
const TBindingRow& AddressBinding();                       // Edit_Addr, main table "Address"

// The value of a binding row wherever it comes from: the window's model, the stored settings, or a
// remote request.
class TBindingSource {
public:
    virtual ~TBindingSource() = default;
    // QByteArray for Text, qint32 for Number and ListPosition, bool for Boolean.
    virtual QVariant Value(const TBindingRow& row) const = 0;
};

// What applying a type's settings needs besides them.
struct TApplyContext {
    bool guestPays = true;
    QByteArray computerName; // the ICG connection text names this workstation
};

// What a type needs of the settings code beyond its binding table.
struct TTypeExtras {
    bool saveTrimsEngineText = false;                 // Save hands the engine trimmed texts
    const char* microsPaymentMethodControl = nullptr; // Save writes micros_payment_method.dat from it
    QList<const char*> enabledWhenApplied = {};       // enabled by Save and by loading
    QList<std::pair<const char*, const char*>> copiedAtLoading = {}; // (to, from) after loading
    bool refreshesIcgTaxSwitch = false;                              // Check_ICGClick after loading
    bool logsDatabaseStates = false;                                 // Disconnect logs the connection states
    bool remotelySettable = false;                                   // "/sett" configures and stores it
};
