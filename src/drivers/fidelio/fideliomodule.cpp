/*
 * Ties the Fidelio type to its settings, its dialog group and its driver. Rows links the edits to
 * fields of TFidelioSettings, and Group lays out the same edits with labels and defaults, so a
 * control renamed in one has to be renamed in the other. A configuration comes about in two ways:
 * Apply builds the service location from the stored address and path, while ConfigureFidelio is
 * handed a finished location. Both pass through Configuration, which sets the type code.
 */
#include "drivers/fidelio/fideliomodule.h"

#include "drivers/fidelio/fideliodriver.h"
#include "drivers/kit/settingsrows.h"
#include "engine/enginetypes.h"
#include "engine/pmsengine.h"

namespace {

using namespace SettingsRows;
using namespace Controls;
using C = TFidelioSettings;
constexpr TTableId Fidelio = TTableId::Fidelio;
using enum TStoredForm;

TRows<C> Rows()
{
    return {Address(&C::address),
            Text("Edit_FidelioUser", Fidelio, "User", &C::user, Trimmed),
            Text("Edit_FidelioPass", Fidelio, "Pass", &C::password, Trimmed),
            Text("Edit_Fidelio_WSDL_Path", Fidelio, "WebServicePath", &C::servicePath, Trimmed),
            Text("Edit_FidelioDepartmentCode", Fidelio, "DepartmentCode", &C::departmentCode, Trimmed),
            Text("Edit_FidelioCurrency", Fidelio, "Currency", &C::currency, Trimmed),
            Text("Edit_FidelioDescription", Fidelio, "Description", &C::description, Trimmed)};
}

TGroupDef Group()
{
    return {"Group_Fidelio",
            " FIDELIO  ",
            {Edit("Edit_FidelioUser", "User", ""), Password("Edit_FidelioPass", "Password"),
             Edit("Edit_Fidelio_WSDL_Path", "Path of Web Service", "/fidisvws20/Service.asmx?wsdl"),
             Edit("Edit_FidelioDepartmentCode", "Department Code", ""),
             Edit("Edit_FidelioCurrency", "Currency", "EUR"),
             Edit("Edit_FidelioDescription", "Description", "Internet")}};
}

TTypeConfiguration Configuration(const C& settings, bool guestPays)
{
    TTypeConfiguration c;
    c.code = InterfaceCodes::Fidelio;
    c.guestPays = guestPays;
    c.settings = settings;
    return c;
}

TTypeConfiguration Apply(const C& settings, const TApplyContext& context)
{
    C located = settings;
    located.serviceLocation = "http://" + settings.address.trimmed() + settings.servicePath.trimmed();
    return Configuration(located, context.guestPays);
}

} // namespace

void ConfigureFidelio(TPmsEngine& engine, const QByteArray& location, const QByteArray& departmentCode,
                      bool guestPays, const QByteArray& user, const QByteArray& password,
                      const QByteArray& currency, const QByteArray& description)
{
    C settings;
    settings.user = user;
    settings.password = password;
    settings.departmentCode = departmentCode;
    settings.currency = currency;
    settings.description = description;
    // The address and servicePath fields stay empty on this way in; the location is used as given,
    // without the trimming and joining done in Apply.
    settings.serviceLocation = location;
    engine.Configure(Configuration(settings, guestPays));
}

TTypeModule FidelioModule()
{
    TTypeModule m;
    m.row = PostingTypeRow(InterfaceCodes::Fidelio, "Fidelio", TTransport::Soap, THealthRule::Configured);
    m.row.postingPrecondition = TPostingPrecondition::RoomOrWait;
    m.row.guestChecks.birthDate = true; // a birth date replaces the names
    m.row.createDriver = MakeDriver<TFidelioDriver>;
    m.item = ListItem("Fidelio (Discontinued)");
    m.group = Group();
    m.bindings = Bindings(Rows());
    m.extras.saveTrimsEngineText = true;
    m.configure = Step(Rows(), Apply);
    return m;
}
