#pragma once
#include "engine/typemodule.h"

#include <QList>
#include <type_traits>
#include <variant>

// How a type module writes its binding table: each row names a window field, where it is stored, and
// the member of the type's settings struct it fills. From the table come the rows the settings code
// stores and loads, and the step that reads the struct back from any source.
namespace SettingsRows {

template <class C> struct TTypedRow {
    TBindingRow row;
    std::variant<std::monostate, QByteArray C::*, qint32 C::*, bool C::*> member;
};

template <class C> using TRows = QList<TTypedRow<C>>;

template <class C>
TTypedRow<C> Text(const char* control, TStorePlace place, const char* name, QByteArray C::*member,
                  TStoredForm form)
{
    return {{control, place, name, TValueKind::Text, form}, member};
}
template <class C>
TTypedRow<C> Number(const char* control, TStorePlace place, const char* name, qint32 C::*member)
{
    return {{control, place, name, TValueKind::Number, TStoredForm::AsTyped}, member};
}
template <class C>
TTypedRow<C> Flag(const char* control, TStorePlace place, const char* name, bool C::*member)
{
    return {{control, place, name, TValueKind::Boolean, TStoredForm::AsTyped}, member};
}
template <class C>
TTypedRow<C> Position(const char* control, TStorePlace place, const char* name, qint32 C::*member)
{
    return {{control, place, name, TValueKind::ListPosition, TStoredForm::AsTyped}, member};
}
// A value always stored empty.
template <class C> TTypedRow<C> StoredEmpty(TStorePlace place, const char* name)
{
    return {{nullptr, place, name, TValueKind::Text, TStoredForm::AsTyped}, std::monostate()};
}
template <class C> TTypedRow<C> Address(QByteArray C::*member)
{
    return {AddressBinding(), member};
}
// A value the engine takes from the window that no binding table stores.
template <class C> TTypedRow<C> WindowText(const char* control, QByteArray C::*member)
{
    return Text(control, TWindowOnly(), nullptr, member, TStoredForm::AsTyped);
}

template <class C> C Read(const TRows<C>& rows, const TBindingSource& source)
{
    C settings{};
    for (const TTypedRow<C>& typed : rows) {
        std::visit(
            [&](auto member) {
                if constexpr (!std::is_same_v<decltype(member), std::monostate>) {
                    using TValue = std::remove_reference_t<decltype(settings.*member)>;
                    settings.*member = source.Value(typed.row).template value<TValue>();
                }
            },
            typed.member);
    }
    return settings;
}

template <class C> QList<TBindingRow> Bindings(const TRows<C>& rows)
{
    QList<TBindingRow> bindings;
    for (const TTypedRow<C>& typed : rows)
        bindings.append(typed.row);
    return bindings;
}

template <class C> using TApply = TTypeConfiguration (*)(const C&, const TApplyContext&);

// The module's configure step: the struct read from the source, then turned into the configuration.
template <class C> TConfigureStep Step(const TRows<C>& rows, TApply<C> apply)
{
    return [rows, apply](const TBindingSource& source, const TApplyContext& context) {
        return apply(Read(rows, source), context);
    };
}

} // namespace SettingsRows
