/*
 * Ties the Protel driver to the engine and to the settings window. One table binds each setting to
 * its stored column, another describes the controls the operator sees, and ProtelModule joins both
 * with the engine row and the driver factory. Stored settings pass through Apply into
 * ProtelConfiguration; ConfigureProtel takes plain arguments instead but ends in the same
 * function, so both ways request the same TCP link start.
 */
#include "drivers/protel/protelmodule.h"

#include "drivers/kit/settingsrows.h"
#include "drivers/protel/proteldriver.h"
#include "engine/enginetypes.h"
#include "engine/pmsengine.h"

namespace {

using namespace SettingsRows;
using namespace Controls;
using C = TProtelSettings;
constexpr TTableId Main = TTableId::Main;

// The numbers in the order Save checks them.
TRows<C> Rows()
{
    // The control names here must match those in Group() exactly, since the name is all that the
    // two tables share. The address has no control in that group.
    return {Address(&C::address),
            Text("Edit_Port", Main, "Protel_Port", &C::port, TStoredForm::Trimmed),
            Number("Edit_ProductGroup", Main, "Product_Categ_Group", &C::productGroup),
            Number("Combo_TaxClassification", Main, "Protel_TaxClassification", &C::taxClass),
            Number("Edit_Outlet", Main, "Protel_Outlet", &C::outlet),
            Number("Edit_User", Main, "Protel_User", &C::user)};
}

TGroupDef Group()
{
    return {"Group_Protel",
            "  PROTEL  ",
            {PortEdit("Edit_Port", "Port", "5006"),
             Edit("Edit_Outlet", "Outlet", "1", true),
             Edit("Edit_User", "User", "1", true),
             {"Combo_TaxClassification",
              "Tax Classification (npr. 1 = 8%, 2 = 18%)",
              TControlKind::TextList,
              QByteArray("2"),
              {"1", "2"},
              true},
             Edit("Edit_ProductGroup", "Product Group (npr. 1 = net)", "1", true)}};
}

TTypeConfiguration Apply(const C& settings, const TApplyContext& context)
{
    return ProtelConfiguration(settings, context.guestPays);
}

} // namespace

TTypeConfiguration ProtelConfiguration(const TProtelSettings& settings, bool guestPays)
{
    return AddressedConfiguration(InterfaceCodes::Protel, settings, guestPays, TLinkStart::Tcp);
}

void ConfigureProtel(TPmsEngine& engine, const QByteArray& address, const QByteArray& port,
                     qint32 productGroup, qint32 taxClass, qint32 outlet, qint32 user, bool guestPays)
{
    // The braces fill TProtelSettings in its declaration order. The last four are all qint32, so
    // swapping two would still compile and send the wrong number.
    engine.Configure(ProtelConfiguration({address, port, productGroup, taxClass, outlet, user}, guestPays));
}

TTypeModule ProtelModule()
{
    TTypeModule m;
    m.row = PostingTypeRow(InterfaceCodes::Protel, "Protel", TTransport::Link, THealthRule::LinkConnected);
    m.row.sequenceStep = TSequenceStep::AdvanceBeforePosting;
    m.row.timeoutReport = TTimeoutReport::PendingResult;
    m.row.timeoutCloses = TTimeoutClose::Link;
    m.row.refusedWhileLinkDown = true;
    m.row.logsNameComparisons = true;
    m.row.dropsLinkOnClose = true;
    m.row.guestChecks.reservationNumber = true;
    m.row.createDriver = MakeDriver<TProtelDriver>;
    m.item = ListItem("Protel");
    m.group = Group();
    m.bindings = Bindings(Rows());
    m.extras.remotelySettable = true;
    // Bindings and Step each get their own copy of Rows(), so a field added there reaches both.
    m.configure = Step(Rows(), Apply);
    return m;
}
