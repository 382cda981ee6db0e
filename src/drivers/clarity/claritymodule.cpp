/*
 * Describes Clarity to the rest of the program. One table ties each settings field to its control
 * and its place of storage, another lists the controls for the settings page, and the two share
 * the control names, so a name changed in one has to change in the other. ClarityModule hands both
 * out together with the traits of the type and its driver. Settings read through the rows and
 * those given to ConfigureClarity both end in ClarityConfiguration.
 */
#include "drivers/clarity/claritymodule.h"

#include "drivers/clarity/claritydriver.h"
#include "drivers/kit/settingsrows.h"
#include "engine/enginetypes.h"
#include "engine/pmsengine.h"

namespace {

using namespace SettingsRows;
using namespace Controls;
using C = TClaritySettings;
constexpr TTableId Main = TTableId::Main;
using enum TStoredForm;

// Feeds both the bindings and the configure step, so a field added here reaches both. The CA path
// is the one row that names a plain file instead of the Main table.
TRows<C> Rows()
{
    return {Address(&C::address),
            Flag("Check_IsSSL", Main, "Clarity_SSL", &C::ssl),
            Text("Edit_ClarityUser", Main, "Clarity_User", &C::user, Trimmed),
            Text("Edit_ClarityPass", Main, "Clarity_Password", &C::password, Trimmed),
            Text("Edit_wlapp", Main, "Clarity_wlapp", &C::wlapp, Trimmed),
            Text("Edit_SERVICE", Main, "Clarity_SERVICE", &C::service, Trimmed),
            Text("Edit_MGWLPN", Main, "Clarity_MGWLPN", &C::mgwlpn, Trimmed),
            Text("Edit_ClarityCaFile", TPlainFile::ClarityTls, "line 1", &C::caFile, Trimmed),
            Number("Edit_ProductCategory", Main, "Product_Categ_Group", &C::category)};
}

TGroupDef Group()
{
    return {"Group_Clarity",
            "  CLARITY ",
            {Check("Check_IsSSL", "SSL", false), Edit("Edit_ClarityUser", "User", "Test"),
             Password("Edit_ClarityPass", "Pass"), Edit("Edit_wlapp", "wlapp", "LIVXML"),
             Edit("Edit_SERVICE", "SERVICE", "XML1"), Edit("Edit_MGWLPN", "MGWLPN", "CENTRAL1"),
             Edit("Edit_ProductCategory", "Product Category", "9999", true),
             Edit("Edit_ClarityCaFile", "CA certificates (PEM)", "")}};
}

TTypeConfiguration Apply(const C& settings, const TApplyContext& context)
{
    return ClarityConfiguration(settings, context.guestPays);
}

} // namespace

// Both ways in pass through here, so a CA path given directly to ConfigureClarity is trimmed as
// well.
TTypeConfiguration ClarityConfiguration(const TClaritySettings& settings, bool guestPays)
{
    TClaritySettings kept = settings;
    kept.caFile = settings.caFile.trimmed(); // a path, whatever blanks were typed around it
    return AddressedConfiguration(InterfaceCodes::Clarity, kept, guestPays);
}

void ConfigureClarity(TPmsEngine& engine, const QByteArray& address, bool ssl, qint32 category,
                      const QByteArray& wlapp, const QByteArray& mgwlpn, const QByteArray& service,
                      const QByteArray& user, const QByteArray& password, bool guestPays,
                      const QByteArray& caFile)
{
    // The braces fill TClaritySettings by position, so the order is that of its members and not of
    // the parameters: service stands before mgwlpn here, after it above. Both are QByteArray, so a
    // swap would still compile.
    engine.Configure(ClarityConfiguration(
        {address, ssl, category, user, password, wlapp, service, mgwlpn, caFile}, guestPays));
}

TTypeModule ClarityModule()
{
    TTypeModule m;
    m.row = PostingTypeRow(InterfaceCodes::Clarity, "Clarity", TTransport::Http, THealthRule::NoHttpOutage);
    m.row.timeoutReport = TTimeoutReport::PendingResult;
    m.row.timeoutCloses = TTimeoutClose::HttpClients;
    // DecideVerify compares the entry's ResNo with the Reference in the answer when the entry has
    // one.
    m.row.guestChecks.reservationNumber = true;
    m.row.createDriver = MakeDriver<TClarityDriver>;
    m.item = ListItem("Clarity");
    m.group = Group();
    m.bindings = Bindings(Rows());
    m.extras.remotelySettable = true;
    m.configure = Step(Rows(), Apply);
    return m;
}
