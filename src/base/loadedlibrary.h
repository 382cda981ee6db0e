#pragma once
#include <QLibrary>

// A function of a library loaded at run time (QLibrary), typed as its header declares it; false when
// the library lacks it.
template <typename TFunction> bool ResolveFunction(QLibrary& library, const char* name, TFunction& function)
{
    function = reinterpret_cast<TFunction>(library.resolve(name));
    return function != nullptr;
}
