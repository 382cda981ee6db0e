#pragma once
#include "engine/typemodule.h"

#include <QByteArray>

// The prototype's code: a free InterfaceID (codes 1 to 16 are taken).
inline constexpr int kPrototypeCode = 17;

// Everything the operator sets for the type, as its driver reads it.
struct TPrototypeSettings {
    QByteArray address;
};

TTypeModule PrototypeModule();
