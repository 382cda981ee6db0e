/*
 * Describes Logicsware as an HTTP posting type whose one setting is the server address. Both the
 * module's configure step and ConfigureLogicsware go through Apply, so settings from either way in
 * give the same kind of configuration.
 */
#include "drivers/logicsware/logicswaremodule.h"

#include "drivers/kit/settingsrows.h"
#include "drivers/logicsware/logicswaredriver.h"
#include "engine/enginetypes.h"
#include "engine/pmsengine.h"

namespace {

using namespace SettingsRows;
using C = TLogicswareSettings;

TRows<C> Rows()
{
    return {Address(&C::address)};
}

TTypeConfiguration Apply(const C& settings, const TApplyContext& context)
{
    return AddressedConfiguration(InterfaceCodes::Logicsware, settings, context.guestPays);
}

} // namespace

void ConfigureLogicsware(TPmsEngine& engine, const QByteArray& address, bool guestPays)
{
    engine.Configure(Apply({address}, {guestPays, {}}));
}

TTypeModule LogicswareModule()
{
    TTypeModule m;
    m.row =
        PostingTypeRow(InterfaceCodes::Logicsware, "Logicsware", TTransport::Http, THealthRule::NoHttpOutage);
    // The driver leaves a request pending when the answer decides nothing, such as an unknown room
    // status, so the time-out has to report the result.
    m.row.timeoutReport = TTimeoutReport::PendingResult;
    m.row.timeoutCloses = TTimeoutClose::HttpClients;
    // Goes with DecideVerify, which compares the number whenever the entry carries one.
    m.row.guestChecks.reservationNumber = true; // against the PMS's guest id
    m.row.createDriver = MakeDriver<TLogicswareDriver>;
    m.item = ListItem("Logicsware");
    m.group = TGroupDef{"Group_Logicsware", " LOGICSWARE ", {}};
    m.bindings = Bindings(Rows());
    m.extras.remotelySettable = true;
    m.configure = Step(Rows(), Apply);
    return m;
}
