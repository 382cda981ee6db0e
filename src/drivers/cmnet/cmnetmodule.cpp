/*
 * Describes the CMNET interface type to the engine as one TTypeModule: its settings, their
 * controls, its driver and the way settings become a configuration. Rows() ties the settings
 * fields to their controls, and both the bindings and the configure step are built from it.
 * ConfigureCmnet passes through the same Apply, so both routes fill a configuration alike.
 */
#include "drivers/cmnet/cmnetmodule.h"

#include "drivers/cmnet/cmnetdriver.h"
#include "drivers/kit/settingsrows.h"
#include "engine/enginetypes.h"
#include "engine/pmsengine.h"

namespace {

using namespace SettingsRows;
using namespace Controls;
using C = TCmnetSettings;
constexpr TTableId Cmnet = TTableId::Cmnet;
using enum TStoredForm;

TRows<C> Rows()
{
    // The two edit names recur in Group(), so a renamed control has to change in both places.
    return {Address(&C::address), Text("Edit_CMNET_Guest_File", Cmnet, "GuestFile", &C::guestFile, AsTyped),
            Text("Edit_CMNET_PaymentFile", Cmnet, "PaymentFile", &C::paymentFile, AsTyped)};
}

TGroupDef Group()
{
    return {"Group_CMNET",
            " CMNET ",
            {ReadOnly("Edit_CMNET_Guest_File", "Select CMNET Guests File", ""),
             ReadOnly("Edit_CMNET_PaymentFile", "Select CMNET Payment File", "")}};
}

TTypeConfiguration Apply(const C& settings, const TApplyContext& context)
{
    TTypeConfiguration c;
    c.code = InterfaceCodes::Cmnet;
    c.guestPays = context.guestPays;
    c.settings = settings;
    return c;
}

} // namespace

void ConfigureCmnet(TPmsEngine& engine, const QByteArray& guestFile, const QByteArray& paymentFile,
                    bool guestPays)
{
    // The caller gives only the two files; the address stays empty.
    engine.Configure(Apply({{}, guestFile, paymentFile}, {guestPays, {}}));
}

TTypeModule CmnetModule()
{
    TTypeModule m;
    m.row = PostingTypeRow(InterfaceCodes::Cmnet, "CMNET", TTransport::Files, THealthRule::Configured);
    m.row.postingPrecondition = TPostingPrecondition::RoomOrReservation;
    m.row.createDriver = MakeDriver<TCmnetDriver>;
    m.item = ListItem("CMNET");
    m.group = Group();
    m.bindings = Bindings(Rows());
    m.configure = Step(Rows(), Apply);
    return m;
}
