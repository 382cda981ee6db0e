#pragma once
#include "config/settingsschema.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <utility>
#include <variant>

class TEngineConfigurator;

// ---- Typed configuration, one struct per interface type: what its Configure operation takes. ----

struct TProtelConfig {
    QByteArray address, port;
    qint32 productGroup = 0, taxClass = 0, outlet = 0, user = 0;
};
struct TClarityConfig {
    QByteArray address;
    bool ssl = false;
    qint32 category = 0;
    QByteArray user, password, wlapp, service, mgwlpn;
    QByteArray caFile; // certificates to trust besides the system's
};
struct TLogicswareConfig {
    QByteArray address;
};
struct TInnQuestConfig {
    QByteArray address, port, workstation, workstationNum;
};
struct TMicrosConfig {
    QByteArray address, port, workstation, workstationNum, paymentMethod;
    bool useComPort = false;
    QByteArray comPortName;
    qint32 baudIndex = 0;
};
struct TIdsMicrosConfig {
    QByteArray address, port, workstation, workstationNum, paymentMethod;
};
struct TGenericXmlConfig {
    QByteArray address, port, verifyTemplate, paymentTemplate;
};
struct TCmnetConfig {
    QByteArray address, guestFile, paymentFile; // the address is stored, the engine does not take it
};
struct TFidelioConfig {
    QByteArray address, user, password, servicePath, departmentCode, currency, description;
};
struct TIcgConfig {
    qint32 authentication = 0; // list position: 0 Windows, 1 SQL Server
    QByteArray server, port, user, password;
    bool pricesFromHotspot = false, taxIncluded = false;
    QByteArray articleCode;
};
struct TWinhmsConfig {
    QByteArray address, port, narration, revenueId;
};
struct TOperaXmlPosConfig {
    QByteArray address, port, workstationId, revenueCenter, waiterId, paymentMethod;
};
struct TUhllConfig {
    QByteArray address, port, dmmId;
};

// ---- Binding tables: which window field is stored where, and how. ----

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

struct TApplyContext {
    bool guestPays = true;
    QByteArray computerName; // the ICG connection text names this workstation
};

// Reads the type's typed config from a source and hands it to the engine.
using TEngineStep = std::function<void(const TBindingSource&, TEngineConfigurator&, const TApplyContext&)>;

// What a type needs beyond its binding table.
struct TTypeExtras {
    bool saveTrimsEngineText = false;                 // Save hands the engine trimmed texts
    const char* microsPaymentMethodControl = nullptr; // Save writes micros_payment_method.dat from it
    QList<const char*> enabledWhenApplied = {};       // enabled by Save and by loading
    QList<std::pair<const char*, const char*>> copiedAtLoading = {}; // (to, from) after loading
    bool refreshesIcgTaxSwitch = false;                              // Check_ICGClick after loading
    bool logsDatabaseStates = false;                                 // Disconnect logs the connection states
    bool remotelySettable = false;                                   // "/sett" configures and stores it
};

struct TInterfaceRecord {
    int code = 0;
    QList<TBindingRow> bindings;
    TTypeExtras extras;
    TEngineStep prepare;   // may be empty; on Save before the name check, at start-up after it
    TEngineStep configure; // the Configure operation
};

// One record per interface type that stores settings and configures the engine.
const QList<TInterfaceRecord>& InterfaceRecords();
// nullptr for Generic TCP and unknown codes: nothing is stored or configured for them.
const TInterfaceRecord* FindInterfaceRecord(int code);

// The ICG database connection text built from the trimmed fields.
QByteArray IcgConnectionText(bool windowsAuthentication, const QByteArray& server, const QByteArray& port,
                             const QByteArray& user, const QByteArray& password,
                             const QByteArray& computerName);
