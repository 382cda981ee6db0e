#pragma once
// The settings a type's driver was last configured with, for tests that check what a Configure
// operation handed over.
#include "engine/pmsengine.h"

#include <gtest/gtest.h>
#include <stdexcept>

template <class TDriver> const auto& DriverSettings(TPmsEngine& engine, int code)
{
    auto* driver = dynamic_cast<TDriver*>(engine.driverFor(code));
    if (!driver)
        throw std::logic_error("the type has no driver of the asked kind");
    return driver->settings();
}
