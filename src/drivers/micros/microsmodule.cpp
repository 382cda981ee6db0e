/*
 * Ties the Micros settings to their window controls and stored fields, and turns them into an
 * engine configuration. Rows connects controls and settings, Group lays out the controls, and
 * MicrosModule joins both with the driver. MicrosConfiguration is the common step for settings
 * from the window and for ConfigureMicros, which also serves the two related types.
 */
#include "drivers/micros/microsmodule.h"

#include "drivers/innquest/innquestmodule.h"
#include "drivers/kit/settingsrows.h"
#include "drivers/micros/microsdriver.h"
#include "engine/enginetypes.h"
#include "engine/pmsengine.h"

namespace {

using namespace SettingsRows;
using namespace Controls;
using C = TMicrosSettings;
constexpr TTableId Main = TTableId::Main;
using enum TStoredForm;

// The payment method and the serial port live in micros_payment_method.dat, which start-up reads into
// the window before the tables.
TRows<C> Rows()
{
    // The control names must match those in Group. Rows marked as window settings have no table
    // column; the address, port and workstation rows are the stored ones.
    return {Address(&C::address),
            Text("Edit_MicrosPort", Main, "Micros_Port", &C::port, AsTyped),
            Text("Edit_MicrosWorkstation", Main, "Micros_WorkStation", &C::workstation, AsTyped),
            Text("Edit_MicrosWorkstationNum", Main, "Micros_WorkStationNum", &C::workstationNum, AsTyped),
            WindowText("Edit_MicrosPaymentMethod", &C::paymentMethod),
            Flag("Check_MicrosComPort", TWindowOnly(), nullptr, &C::useComPort),
            WindowText("ComCombo_MicrosPort", &C::comPortName), // the chosen port's name
            Position("ComCombo_MicrosBaudRate", TWindowOnly(), nullptr, &C::baudIndex)};
}

// The setting holds a position in this list, not a speed, so inserting or reordering entries would
// change what a saved position means. Position 7 is "9600".
const QStringList& BaudRates()
{
    static const QStringList rates = {"Custom", "110",    "300",    "600",   "1200",  "2400",
                                      "4800",   "9600",   "14400",  "19200", "38400", "56000",
                                      "57600",  "115200", "128000", "256000"};
    return rates;
}

TGroupDef Group()
{
    // The -1 leaves the port list without a selection, while the 7 preselects 9600 baud.
    return {
        "Group_Micros",
        " MICROS",
        {PortEdit("Edit_MicrosPort", "Port", "91"), Edit("Edit_MicrosWorkstation", "Workstation", "CompName"),
         Edit("Edit_MicrosWorkstationNum", "Workstation Num.", "1"), Edit("Edit_MicrosOutlet", "Outlet", "1"),
         Edit("Edit_MicrosPaymentMethod", "Payment Method", "1"),
         Check("Check_MicrosComPort", "COM Port", false), List("ComCombo_MicrosPort", "", {}, -1),
         List("ComCombo_MicrosBaudRate", "Baud Rate", BaudRates(), 7)}};
}

TTypeConfiguration Apply(const C& settings, const TApplyContext& context)
{
    return MicrosConfiguration(InterfaceCodes::Micros, settings, context.guestPays);
}

} // namespace

// The code is a parameter so that Micros and IDS-Micros can share this. The settings are copied
// because the payment method is trimmed, which lets a method of blanks count as empty and take the
// default in the posting text.
TTypeConfiguration MicrosConfiguration(int code, const TMicrosSettings& settings, bool guestPays)
{
    TMicrosSettings kept = settings;
    kept.paymentMethod = settings.paymentMethod.trimmed();
    TTypeConfiguration c = AddressedConfiguration(code, kept, guestPays,
                                                  settings.useComPort ? TLinkStart::Serial : TLinkStart::Tcp);
    // The port name and baud position are passed on for a TCP start as well; the start kind chosen
    // above tells which link is meant.
    c.serialPort = settings.comPortName;
    c.baudRateIndex = settings.baudIndex;
    return c;
}

void ConfigureMicros(TPmsEngine& engine, int kind, const QByteArray& address, const QByteArray& port,
                     const QByteArray& workstation, const QByteArray& workstationNum, bool guestPays,
                     bool useComPort, const QByteArray& comPortName, int baudRateIndex,
                     const QByteArray& paymentMethod)
{
    // InnQuest has its own settings type with just the address, port and the two workstation
    // values; the serial and payment arguments are ignored for it.
    if (kind == 0) {
        engine.Configure(InnQuestConfiguration({address, port, workstation, workstationNum}, guestPays));
        return;
    }
    // Any kind other than 0 and 1 is configured as IDS-Micros.
    const int code = kind == 1 ? InterfaceCodes::Micros : InterfaceCodes::IdsMicros;
    // The braces fill TMicrosSettings by position. Several neighbouring members are byte arrays,
    // so a changed order in the struct could still compile and put values in the wrong fields.
    engine.Configure(MicrosConfiguration(
        code,
        {address, port, workstation, workstationNum, paymentMethod, useComPort, comPortName, baudRateIndex},
        guestPays));
}

TTypeModule MicrosModule()
{
    TTypeModule m;
    m.row = PostingTypeRow(InterfaceCodes::Micros, "Micros", TTransport::Link, THealthRule::LinkConnected);
    // Unlike an HTTP type, Micros holds a lasting link, which is to be dropped on closing.
    m.row.dropsLinkOnClose = true;
    m.row.createDriver = MakeDriver<TMicrosDriver>;
    m.item = ListItem("Micros", TInterfaceItem::NoAddressOverSerialPort);
    m.group = Group();
    m.bindings = Bindings(Rows());
    // Must be the same control name as in Rows and Group, as the payment method has no table
    // column there.
    m.extras.microsPaymentMethodControl = "Edit_MicrosPaymentMethod";
    m.configure = Step(Rows(), Apply);
    return m;
}
