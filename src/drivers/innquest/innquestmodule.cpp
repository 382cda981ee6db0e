/*
 * Describes the InnQuest interface type: its table row, list entry, settings group, stored fields
 * and configuration step. Rows() links each window control to a stored field and a settings
 * member, and serves both the bindings and the configure step. Apply passes the settings it is
 * given to InnQuestConfiguration, which is public so that a configuration can also be built
 * without the window.
 */
#include "drivers/innquest/innquestmodule.h"

#include "drivers/innquest/innquestdriver.h"
#include "drivers/kit/settingsrows.h"
#include "engine/enginetypes.h"

namespace {

using namespace SettingsRows;
using namespace Controls;
using C = TInnQuestSettings;
constexpr TTableId Main = TTableId::Main;
using enum TStoredForm;

TRows<C> Rows()
{
    return {Address(&C::address), Text("Edit_InnQuestPort", Main, "IQ_Port", &C::port, AsTyped),
            Text("Edit_InnQuestWorkstation", Main, "IQ_WorkStation", &C::workstation, AsTyped),
            Text("Edit_InnQuestWorkstationNum", Main, "IQ_WorkStationNum", &C::workstationNum, AsTyped)};
}

// The port and workstation names must be spelled as in Rows(), since only these strings connect a
// control to its setting.
TGroupDef Group()
{
    return {"Group_InnQuest",
            " INNQUEST ",
            {PortEdit("Edit_InnQuestPort", "Port", "91"),
             Edit("Edit_InnQuestWorkstation", "Workstation", "CompName"),
             Edit("Edit_InnQuestWorkstationNum", "Workstation Num.", "1"),
             Edit("Edit_IQOutlet", "Outlet", "1")}};
}

TTypeConfiguration Apply(const C& settings, const TApplyContext& context)
{
    return InnQuestConfiguration(settings, context.guestPays);
}

} // namespace

TTypeConfiguration InnQuestConfiguration(const TInnQuestSettings& settings, bool guestPays)
{
    return AddressedConfiguration(InterfaceCodes::InnQuest, settings, guestPays, TLinkStart::Tcp);
}

TTypeModule InnQuestModule()
{
    TTypeModule m;
    m.row =
        PostingTypeRow(InterfaceCodes::InnQuest, "InnQuest", TTransport::Link, THealthRule::LinkConnected);
    // The InnQuest row in drivers/interfacetypes.cpp sets these same three values; change both
    // together, or the two descriptions of the type will disagree.
    m.row.timeoutReport = TTimeoutReport::PendingResult;
    m.row.timeoutCloses = TTimeoutClose::Link;
    m.row.refusedWhileLinkDown = true;
    m.row.createDriver = MakeDriver<TInnQuestDriver>;
    m.item = ListItem("InnQuest");
    m.group = Group();
    m.bindings = Bindings(Rows());
    m.configure = Step(Rows(), Apply);
    return m;
}
