/*
 * Describes the ICG type to the configuration side: which controls map to which stored columns,
 * how the settings group looks, and how the settings become a configuration for the driver.
 * IcgModule gathers these parts into one module. Settings reach the engine's configuration in two
 * ways, through Apply, which builds the connection text from the separate fields, and through
 * ConfigureIcg, which is given a finished text. Both end in Configuration, so the interface code
 * and the guest-pays flag are set in one place.
 */
#include "drivers/icg/icgmodule.h"

#include "drivers/icg/icgdriver.h"
#include "drivers/kit/settingsrows.h"
#include "engine/enginetypes.h"
#include "engine/pmsengine.h"

namespace {

using namespace SettingsRows;
using namespace Controls;
using C = TIcgSettings;
constexpr TTableId Icg = TTableId::Icg;
using enum TStoredForm;

// ICG reaches its database, not an address: the main table keeps the address empty.
TRows<C> Rows()
{
    // Each row ties a control to a table column and a settings member. The control names must
    // equal those in Group, and the column names must stay as they are spelled, or values already
    // stored would no longer be found.
    return {StoredEmpty<C>(TTableId::Main, AddressBinding().storedName),
            Position("Combo_ICG_Auth", Icg, "Auth", &C::authentication),
            Text("Edit_ICG_Server", Icg, "SQLServer", &C::server, Trimmed),
            Text("Edit_ICG_Port", Icg, "Port", &C::port, Trimmed),
            Text("Edit_ICG_User", Icg, "User", &C::user, Trimmed),
            Text("Edit_ICG_Pass", Icg, "Pass", &C::password, Trimmed),
            Flag("Check_ICG", Icg, "HSPricesCheked", &C::pricesFromHotspot),
            Flag("Check_ICG_HS_TAX", Icg, "HSTaxCheked", &C::taxIncluded),
            Text("Edit_ICG_CodArt", Icg, "CodArt", &C::articleCode, Trimmed),
            StoredEmpty<C>(Icg, "Desc")};
}

TGroupDef Group()
{
    // The order of the authentication list matters: its position is what gets stored, and Apply
    // takes position 0 as Windows authentication.
    return {"Group_ICG",
            " ICG ",
            {Edit("Edit_ICG_Server", "MS SQL Server :", ""),
             List("Combo_ICG_Auth", "Authentication :", {"Windows  Auth.", "SQL Serv. Auth."}, 0),
             Edit("Edit_ICG_Port", "Port :", "1433"), // empty: the server's own port
             Edit("Edit_ICG_User", "User :", ""), Password("Edit_ICG_Pass", "Passw. :"),
             Check("Check_ICG", "Prices plan from HS", true),
             Check("Check_ICG_HS_TAX", "TAX is included in HS prices plan", true),
             Edit("Edit_ICG_CodArt", "Code Article", "0")}};
}

TTypeConfiguration Configuration(const C& settings, bool guestPays)
{
    TTypeConfiguration c;
    c.code = InterfaceCodes::Icg;
    c.guestPays = guestPays;
    c.settings = settings;
    return c;
}

// The connection is built from trimmed values whether they come from the window or the table.
TTypeConfiguration Apply(const C& settings, const TApplyContext& context)
{
    C built = settings;
    // Any position other than 0 means SQL Server authentication. The trimmed values go into the
    // connection text only; the separate fields in the copy keep what they were given.
    built.connectionText =
        IcgConnectionText(settings.authentication == 0, settings.server.trimmed(), settings.port.trimmed(),
                          settings.user.trimmed(), settings.password.trimmed(), context.computerName);
    built.articleCode = settings.articleCode.trimmed();
    return Configuration(built, context.guestPays);
}

} // namespace

// Leaves the server, port, user and password fields empty, as the driver works from the connection
// text alone. The article code is used as passed, without the trimming Apply does.
void ConfigureIcg(TPmsEngine& engine, const QByteArray& connectionString, bool guestPays,
                  bool pricesFromHotspot, bool taxIncluded, const QByteArray& articleCode)
{
    C settings;
    settings.connectionText = connectionString;
    settings.pricesFromHotspot = pricesFromHotspot;
    settings.taxIncluded = taxIncluded;
    settings.articleCode = articleCode;
    engine.Configure(Configuration(settings, guestPays));
}

QByteArray IcgConnectionText(bool windowsAuthentication, const QByteArray& server, const QByteArray& port,
                             const QByteArray& user, const QByteArray& password,
                             const QByteArray& computerName)
{
    // SQL Server expects the port after a comma: server "db1" with port "1433" gives "db1,1433",
    // and with an empty port just "db1".
    const QByteArray dataSource = port.isEmpty() ? server : server + ',' + port;
    // User and password are written under Windows authentication as well. The ODBC database parses
    // this text and builds its own connection string from it, so a renamed key here must also be
    // known to that parser.
    return "Provider=SQLOLEDB;" + QByteArray(windowsAuthentication ? "Integrated Security=SSPI;" : "") +
           "Persist Security Info=False;User ID=" + user + ";Password=" + password +
           ";Data Source=" + dataSource +
           ";Use Procedure for Prepare=1;Auto Translate=True;Packet Size=4096;Workstation ID=" +
           computerName +
           ";Use Encryption for Data=False;Tag with column collation when possible=False;MARS "
           "Connection=False;"
           "DataTypeCompatibility=0;";
}

TTypeModule IcgModule()
{
    TTypeModule m;
    m.row = PostingTypeRow(InterfaceCodes::Icg, "ICG", TTransport::Database, THealthRule::Configured);
    m.row.createDriver = MakeDriver<TIcgDriver>;
    m.item = ListItem("ICG", TInterfaceItem::NoAddress);
    m.group = Group();
    // The bindings and the configure step below are made from the same Rows(), so a field added
    // there reaches both.
    m.bindings = Bindings(Rows());
    m.extras.saveTrimsEngineText = true;
    m.extras.refreshesIcgTaxSwitch = true;
    m.extras.logsDatabaseStates = true;
    m.configure = Step(Rows(), Apply);
    return m;
}
