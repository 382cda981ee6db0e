/*
 * Builds the descriptions of settings fields from plain literals, fixing the control kind and the
 * type of the default value for each sort of field. The port and address variants start from Edit
 * and then set a text rule; the other builders leave the rule at Any.
 */
#include "engine/typesettings.h"

namespace Controls {

TControlDef Edit(const char* name, const char* label, const char* def, bool numeric)
{
    // Values go to the members of TControlDef by position, so a change of member order there must
    // be followed in each of these lists.
    return {QString::fromLatin1(name),
            QString::fromLatin1(label),
            TControlKind::Edit,
            QByteArray(def),
            {},
            numeric};
}

TControlDef PortEdit(const char* name, const char* label, const char* def)
{
    // The numeric flag stays false here; the range of a port is expressed by the rule alone.
    TControlDef c = Edit(name, label, def);
    c.rule = TTextRule::Port;
    return c;
}

TControlDef AddressEdit(const char* name, const char* label, const char* def)
{
    TControlDef c = Edit(name, label, def);
    c.rule = TTextRule::Address;
    return c;
}

TControlDef Password(const char* name, const char* label)
{
    // The default is fixed as empty, so no caller can preset a password.
    return {QString::fromLatin1(name),
            QString::fromLatin1(label),
            TControlKind::Password,
            QByteArray(),
            {},
            false};
}

TControlDef ReadOnly(const char* name, const char* label, const char* def)
{
    return {QString::fromLatin1(name),
            QString::fromLatin1(label),
            TControlKind::ReadOnlyEdit,
            QByteArray(def),
            {},
            false};
}

TControlDef Check(const char* name, const char* label, bool def)
{
    return {QString::fromLatin1(name), QString::fromLatin1(label), TControlKind::Check, def, {}, false};
}

TControlDef List(const char* name, const char* label, QStringList items, int def)
{
    return {QString::fromLatin1(name), QString::fromLatin1(label),
            TControlKind::List,        def,
            std::move(items),          false};
}

} // namespace Controls

const TBindingRow& AddressBinding()
{
    // One row, built at the first call and shared from then on, so the returned reference stays
    // valid for callers that keep it.
    static const TBindingRow address{"Edit_Addr", TTableId::Main, "Address", TValueKind::Text,
                                     TStoredForm::Trimmed};
    return address;
}
