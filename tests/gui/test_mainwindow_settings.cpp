// The main window's settings: the interface list, one group per type, every field with its caption and
// default from the settings model, and the small handlers of the settings controls.
#include "desktopfixture.h"
#include "guimain.h"

#include "config/settingsstore.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace {

// Looks widgets up by object name and compares them with the definitions in TSettingsModel or with
// literal texts. CaptionOf and ShownValue bring different widget classes into the form the
// definitions use, so one loop can check them all. Input is followed the other way, from typed
// text into the model, and in the start-up test through a save into a second gateway. The home is
// new for each test, which is why defaults can be expected at the start.
class MainWindowSettings : public DesktopFixture {
protected:
    // The caption the operator reads for a control: a check box's own text, the label whose buddy it is,
    // or the button that picks its file.
    QString CaptionOf(QWidget* field) const
    {
        if (auto* box = qobject_cast<QCheckBox*>(field))
            return box->text();
        // Labels are searched in the whole window, and the first one that names the field as its
        // buddy wins.
        for (QLabel* label : m_window->findChildren<QLabel*>())
            if (label->buddy() == field)
                return label->text();
        // The button is found by name alone: a field X needs a button called X_Button.
        if (auto* button = m_window->findChild<QPushButton*>(field->objectName() + QStringLiteral("_Button")))
            return button->text();
        // Without a caption the result is empty, which fails the comparison wherever the
        // definition has a label.
        return {};
    }

    // What the widget shows, as the model holds the value (text, bool or position).
    static QVariant ShownValue(QWidget* field, TControlKind kind)
    {
        // The kind must fit the widget's class, since it alone decides the cast. Text is returned
        // as Latin-1 bytes and a List as its position, -1 when nothing is selected, so the result
        // compares directly with defaultValue.
        switch (kind) {
        case TControlKind::Check: return qobject_cast<QCheckBox*>(field)->isChecked();
        case TControlKind::List: return qobject_cast<QComboBox*>(field)->currentIndex();
        case TControlKind::TextList: return qobject_cast<QComboBox*>(field)->currentText().toLatin1();
        default: return qobject_cast<QLineEdit*>(field)->text().toLatin1();
        }
    }

    QList<QGroupBox*> VisibleGroups() const
    {
        QList<QGroupBox*> shown;
        // The result follows the order of the model's groups. isVisible is true only if the
        // parents are shown too, so this needs the window that OpenWindow has waited for.
        for (const TGroupDef& group : TSettingsModel::Groups())
            if (auto* box = m_window->findChild<QGroupBox*>(group.name); box && box->isVisible())
                shown.append(box);
        return shown;
    }
};

TEST_F(MainWindowSettings, InterfaceListHoldsEveryTypeInItsOrderAndStartsOnOperaXmlPos)
{
    // Written out instead of taken from the model, so that a changed name or order there makes the
    // test fail.
    const QStringList expected = {"Protel",
                                  "Clarity",
                                  "Logicsware",
                                  "InnQuest",
                                  "Micros",
                                  "Generic XML",
                                  "Generic TCP",
                                  "CMNET",
                                  "Fidelio (Discontinued)",
                                  "ICG",
                                  "WINHMS",
                                  "IDS-Micros",
                                  "Opera XML-POS (IFC 5009-313)",
                                  "Comtrol Lodging Link (UHLL)"};
    auto* api = Find<QComboBox>("Combo_API");
    ASSERT_NE(api, nullptr);
    QStringList shown;
    for (int i = 0; i < api->count(); ++i)
        shown << api->itemText(i);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(api->currentText(), "Opera XML-POS (IFC 5009-313)");
    // Room for 20 rows is more than the 14 types need.
    EXPECT_EQ(api->maxVisibleItems(), 20);
    EXPECT_TRUE(api->font().bold());
}

TEST_F(MainWindowSettings, EachTypeShowsItsGroupAloneAndTheAddressExceptForIcg)
{
    // ICG is the one row without an address. WINHMS comes right after it, so the test also sees
    // the address field being enabled again.
    const struct {
        const char* type;
        const char* group;
        bool address;
    } cases[] = {
        {"Protel", "Group_Protel", true},
        {"Clarity", "Group_Clarity", true},
        {"Logicsware", "Group_Logicsware", true},
        {"InnQuest", "Group_InnQuest", true},
        {"Micros", "Group_Micros", true},
        {"Generic XML", "Group_KW_XML", true},
        {"Generic TCP", "Group_KW_TCP", true},
        {"CMNET", "Group_CMNET", true},
        {"Fidelio (Discontinued)", "Group_Fidelio", true},
        {"ICG", "Group_ICG", false},
        {"WINHMS", "Group_WINHMS", true},
        {"IDS-Micros", "Group_IDS_Micros", true},
        {"Opera XML-POS (IFC 5009-313)", "Group_Micros_XML", true},
        {"Comtrol Lodging Link (UHLL)", "Group_UHLL", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Choose(c.type);
        const QList<QGroupBox*> shown = VisibleGroups();
        // Has to stop the test on a mismatch, because front() below needs an entry.
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.front()->objectName(), c.group);
        EXPECT_EQ(Find<QLineEdit>("Edit_Addr")->isEnabled(), c.address);
    }
}

TEST_F(MainWindowSettings, EveryFieldShowsItsCaptionAndDefault)
{
    // No type is chosen here: the groups that are hidden at the start are checked as well, since a
    // hidden widget still has its text and value.
    for (const TGroupDef& group : TSettingsModel::Groups()) {
        auto* box = Find<QGroupBox>(group.name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->title(), group.caption);
        for (const TControlDef& control : group.controls) {
            SCOPED_TRACE(control.name.toStdString());
            // Searched inside the group's box, so a field placed in another group counts as
            // missing.
            auto* field = box->findChild<QWidget*>(control.name);
            ASSERT_NE(field, nullptr) << "not in " << group.name.toStdString();
            EXPECT_EQ(CaptionOf(field), control.label);
            EXPECT_EQ(ShownValue(field, control.kind), control.defaultValue);
        }
    }
    for (const TControlDef& control : TSettingsModel::CommonControls()) {
        SCOPED_TRACE(control.name.toStdString());
        auto* field = Find<QWidget>(control.name);
        ASSERT_NE(field, nullptr);
        // A common control may be defined without a label; its caption is then left unchecked.
        if (!control.label.isEmpty()) {
            EXPECT_EQ(CaptionOf(field), control.label);
        }
        EXPECT_EQ(ShownValue(field, control.kind), control.defaultValue);
    }
}

// The kinds that change how a field behaves, checked against the texts the operator sees.
TEST_F(MainWindowSettings, PasswordsAreMaskedAndTemplatesAndPathsReadOnly)
{
    // Edit_ClarityUser and Edit_KWXML_Port are the counterexamples: they would fail if the window
    // masked or locked all its edits.
    const struct {
        const char* control;
        QLineEdit::EchoMode echo;
        bool readOnly;
    } cases[] = {
        {"Edit_ClarityPass", QLineEdit::Password, false},
        {"Edit_FidelioPass", QLineEdit::Password, false},
        {"Edit_ICG_Pass", QLineEdit::Password, false},
        {"Edit_ClarityUser", QLineEdit::Normal, false},
        {"Edit_KWXMLVerify", QLineEdit::Normal, true},
        {"Edit_KWXMLPayment", QLineEdit::Normal, true},
        {"Edit_CMNET_Guest_File", QLineEdit::Normal, true},
        {"Edit_CMNET_PaymentFile", QLineEdit::Normal, true},
        {"Edit_KWXML_Port", QLineEdit::Normal, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        auto* edit = Find<QLineEdit>(c.control);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->echoMode(), c.echo);
        EXPECT_EQ(edit->isReadOnly(), c.readOnly);
    }
}

TEST_F(MainWindowSettings, TypedTextGoesIntoTheModel)
{
    // Nothing is saved in this test, so the values must reach the model through the typing and
    // clicking alone.
    Choose("Protel");
    Type("Edit_Port", "6001");
    Type("Combo_TaxClassification", "1");
    Click("Check_Letters");
    EXPECT_EQ(model().text("Edit_Port"), "6001");
    EXPECT_EQ(model().text("Combo_TaxClassification"), "1");
    EXPECT_TRUE(model().checked("Check_Letters"));
    // The code is not the list position: Protel stands at position 0 and has code 1.
    EXPECT_EQ(model().currentCode(), 1);
}

TEST_F(MainWindowSettings, MicrosComPortSwitchEnablesThePortListsInsteadOfTcp)
{
    Choose("Micros");
    auto* ports = Find<QComboBox>("ComCombo_MicrosPort");
    auto* bauds = Find<QComboBox>("ComCombo_MicrosBaudRate");
    ASSERT_TRUE(ports && bauds);
    QStringList portItems;
    for (int i = 0; i < ports->count(); ++i)
        portItems << ports->itemText(i);
    // The ports depend on the machine and there may be none, so they are compared with the model's
    // list and not with fixed names.
    EXPECT_EQ(portItems, model().serialPorts());
    // No port is preselected, even when the machine has some, while the baud rate starts at 9600.
    EXPECT_EQ(ports->currentIndex(), -1);
    EXPECT_EQ(bauds->currentText(), "9600");
    EXPECT_EQ(bauds->count(), TSettingsModel::Control("ComCombo_MicrosBaudRate")->items.size());

    const struct {
        bool serial;
    } steps[] = {{true}, {false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.serial);
        Click("Check_MicrosComPort");
        EXPECT_EQ(Find<QCheckBox>("Check_MicrosComPort")->isChecked(), step.serial);
        EXPECT_EQ(ports->isEnabled(), step.serial);
        EXPECT_EQ(bauds->isEnabled(), step.serial);
        EXPECT_EQ(Find<QLineEdit>("Edit_MicrosPort")->isEnabled(), !step.serial);
        // With a serial port the shared address field is disabled along with the Micros TCP port,
        // and both must come back afterwards.
        EXPECT_EQ(Find<QLineEdit>("Edit_Addr")->isEnabled(), !step.serial);
    }
}

TEST_F(MainWindowSettings, IcgTaxSwitchFollowsThePricesSwitch)
{
    Choose("ICG");
    auto* tax = Find<QCheckBox>("Check_ICG_HS_TAX");
    ASSERT_NE(tax, nullptr);
    // The starting state is checked first, so that the two clicks show a real change and its
    // reversal.
    EXPECT_TRUE(tax->isEnabled());
    Click("Check_ICG");
    EXPECT_FALSE(tax->isEnabled());
    Click("Check_ICG");
    EXPECT_TRUE(tax->isEnabled());
}

// The window and the daemon run one start-up: what a Save stored comes back into the widgets.
TEST_F(MainWindowSettings, StartUpShowsTheStoredTypeAndValues)
{
    Choose("WINHMS");
    Type("Edit_Addr", "10.0.0.7");
    Type("Edit_WINHMSPort", "1500");
    Type("Edit_WINHMSNaration", "Wifi");
    ASSERT_TRUE(ClickSave());
    // The window and gateway are destroyed but the temporary home stays, so the second gateway can
    // know these values only from what the save stored.
    CloseWindow();
    OpenWindow();
    EXPECT_EQ(Find<QComboBox>("Combo_API")->currentText(), "WINHMS");
    EXPECT_TRUE(Find<QGroupBox>("Group_WINHMS")->isVisible());
    EXPECT_EQ(Find<QLineEdit>("Edit_Addr")->text(), "10.0.0.7");
    EXPECT_EQ(Find<QLineEdit>("Edit_WINHMSPort")->text(), "1500");
    EXPECT_EQ(Find<QLineEdit>("Edit_WINHMSNaration")->text(), "Wifi");
    // WINHMS is the eleventh entry, at position 10, and its code is 11.
    EXPECT_EQ(m_gateway->state().InterfaceCode, 11);
}

} // namespace
