#include "app/core/savecommand.h"

#include "app/core/engineconfigurator.h"
#include "app/core/settingsbindings.h"
#include "app/core/settingscontroller.h"
#include "app/core/startupsteps.h"
#include "config/settingsmodel.h"
#include "config/settingsstore.h"
#include "gateway/gatewaystate.h"
#include "log/operatorlog.h"

#include <QCoreApplication>
#include <QDir>

namespace {

// This process has no engine: the gateway applies the stored settings at its next start.
class TNoEngine : public TEngineConfigurator {
public:
    void ConfigureProtel(const QByteArray&, const QByteArray&, qint32, qint32, qint32, qint32, bool) override {}
    void ConfigureClarity(const QByteArray&, bool, qint32, const QByteArray&, const QByteArray&, const QByteArray&,
                          const QByteArray&, const QByteArray&, bool) override {}
    void ConfigureLogicsware(const QByteArray&, bool) override {}
    void ConfigureMicros(int, const QByteArray&, const QByteArray&, const QByteArray&, const QByteArray&, bool, bool,
                         const QByteArray&, int) override {}
    void ConfigureGenericXml(const QByteArray&, const QByteArray&, const QByteArray&, const QByteArray&,
                             bool) override {}
    void ConfigureCmnet(const QByteArray&, const QByteArray&, bool) override {}
    void SetFidelioService(const QByteArray&, const QByteArray&, const QByteArray&) override {}
    void ConfigureFidelio(const QByteArray&, bool, const QByteArray&, const QByteArray&, const QByteArray&,
                          const QByteArray&) override {}
    void ConfigureIcg(const QByteArray&, bool, bool, bool, const QByteArray&) override {}
    void ConfigureWinhms(const QByteArray&, const QByteArray&, const QByteArray&, const QByteArray&, bool) override {}
    void ConfigureOperaXmlPos(const QByteArray&, const QByteArray&, const QByteArray&, const QByteArray&,
                              const QByteArray&, const QByteArray&, bool) override {}
    void ConfigureUhll(const QByteArray&, const QByteArray&, const QByteArray&) override {}
    void SetNameCheck(bool, qint32) override {}
    void SetRoomOnlyVerification(bool) override {}
    void SetIgnoreAccents(bool) override {}
    void SetClarityCaFile(const QByteArray&) override {}
    void SetMicrosPaymentMethod(const QByteArray&) override {}
    void DisconnectPms() override {}
    TIcgStates IcgConnectionStates() const override { return stClosed; }
};

int ItemOfType(const QString& type)
{
    const auto& items = TSettingsModel::InterfaceItems();
    bool isNumber = false;
    const int code = type.toInt(&isNumber);
    if (isNumber)
        return TSettingsModel::ItemOfCode(code);
    for (int i = 0; i < items.size(); ++i) {
        const QString& text = items[i].text;
        const QString shortText = text.section(QStringLiteral(" ("), 0, 0); // "Fidelio", "Opera XML-POS"
        if (text.compare(type, Qt::CaseInsensitive) == 0 || shortText.compare(type, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QStringList TypeNames()
{
    QStringList names;
    for (const TInterfaceItem& item : TSettingsModel::InterfaceItems())
        names.append(QStringLiteral("\"%1\" (%2)").arg(item.text).arg(item.code));
    return names;
}

bool FieldBelongs(const QString& field, const QString& group)
{
    for (const TControlDef& c : TSettingsModel::CommonControls())
        if (c.name == field)
            return true;
    for (const TGroupDef& g : TSettingsModel::Groups())
        if (g.name == group)
            for (const TControlDef& c : g.controls)
                if (c.name == field)
                    return true;
    return false;
}

QStringList FieldNames(const QString& group)
{
    QStringList names;
    for (const TControlDef& c : TSettingsModel::CommonControls())
        names.append(c.name);
    for (const TGroupDef& g : TSettingsModel::Groups())
        if (g.name == group)
            for (const TControlDef& c : g.controls)
                names.append(c.name);
    return names;
}

} // namespace

bool TakeSaveArguments(QStringList& arguments, QStringList& saveArguments)
{
    const int at = arguments.indexOf(QStringLiteral("--save"));
    if (at < 0)
        return false;
    arguments.removeAt(at);
    saveArguments.clear();
    if (at < arguments.size() && !arguments[at].startsWith(QStringLiteral("--")))
        saveArguments.append(arguments.takeAt(at)); // TYPE
    while (at < arguments.size() && !arguments[at].startsWith(QStringLiteral("--")))
        saveArguments.append(arguments.takeAt(at)); // FIELD=VALUE
    return true;
}

int RunSaveCommand(const QString& home, const QStringList& saveArguments, QTextStream& out, QTextStream& err)
{
    if (saveArguments.isEmpty()) {
        err << "--save needs an interface type: " << TypeNames().join(QStringLiteral(", ")) << Qt::endl;
        return 2;
    }
    const int item = ItemOfType(saveArguments.first());
    if (item < 0) {
        err << "Unknown interface type \"" << saveArguments.first() << "\"; one of "
            << TypeNames().join(QStringLiteral(", ")) << Qt::endl;
        return 2;
    }
    const QString root = QDir(home.isEmpty() ? QCoreApplication::applicationDirPath() : home).absolutePath();
    const QString dataDir = QDir(root).filePath(QStringLiteral("data"));
    if (!QDir().mkpath(dataDir)) {
        err << "Cannot create the data folder " << dataDir << Qt::endl;
        return 1;
    }

    GatewayState state;
    state.DataFolder = QDir::toNativeSeparators(root + QLatin1Char('/'));
    TOperatorLog log; // no file: the running gateway owns PMSLog.txt
    TSettingsModel model;
    TSettingsStore store(dataDir);
    TNoEngine engine;
    TSettingsController controller(model, store, engine, nullptr, state, log);

    // The window would show the stored settings; fields not given keep them.
    TStartupValues values;
    const TStartupSteps steps(dataDir);
    for (auto step : {&TStartupSteps::ReadPmsIni, &TStartupSteps::ReadPaymentDat, &TStartupSteps::ReadMicrosPaymentMethod}) {
        try {
            (steps.*step)(values);
        } catch (const std::exception& e) {
            err << "Warning: " << e.what() << " (its defaults are used)" << Qt::endl;
        }
    }
    state.GuestPays = values.guestPays;
    controller.ApplyStartupValues(values);
    try {
        controller.LoadStoredSettingsIntoModel();
    } catch (const std::exception& e) {
        err << "Cannot read the stored settings: " << e.what() << Qt::endl;
        return 1;
    }

    model.setCurrentItem(item);
    const QString group = TSettingsModel::InterfaceItems()[item].group;
    for (const QString& assignment : saveArguments.mid(1)) {
        const int eq = assignment.indexOf(QLatin1Char('='));
        const QString field = eq < 0 ? assignment : assignment.left(eq);
        if (eq < 0 || !FieldBelongs(field, group)) {
            err << "Unknown field \"" << field << "\" for " << TSettingsModel::InterfaceItems()[item].text
                << "; fields: " << FieldNames(group).join(QStringLiteral(", ")) << Qt::endl;
            return 2;
        }
        const QString problem = model.setFromText(field, assignment.mid(eq + 1));
        if (!problem.isEmpty()) {
            err << problem << Qt::endl;
            return 2;
        }
    }
    if (const QString problem = controller.ValidateForSave(); !problem.isEmpty()) {
        err << "Nothing stored: " << problem << Qt::endl;
        return 2;
    }

    const bool ok = controller.Save();
    for (const QByteArray& line : log.lines())
        if (line.contains("=== EXCEPTION"))
            err << line << Qt::endl;
    out << "Stored for " << TSettingsModel::InterfaceItems()[item].text << ":" << Qt::endl;
    for (const TStoredValue& v : controller.lastStored()) {
        out << "  " << v.file;
        if (!v.field.isEmpty())
            out << "  " << v.field;
        out << " = " << v.value << Qt::endl;
    }
    if (!FindInterfaceRecord(TSettingsModel::CodeOfItem(item)))
        out << "Generic TCP stores no settings; the next start uses the type stored before." << Qt::endl;
    out << "A running gateway applies them at its next start." << Qt::endl;
    return ok ? 0 : 1;
}
