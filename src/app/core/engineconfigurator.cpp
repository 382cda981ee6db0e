/*
 * Passes each settings operation on to the engine held by reference, which must outlive this
 * object.
 */
#include "app/core/engineconfigurator.h"

#include "engine/pmsengine.h"

void TPmsEngineConfigurator::Configure(const TTypeConfiguration& configuration)
{
    m_engine.Configure(configuration);
}

void TPmsEngineConfigurator::SetNameCheck(bool enabled, qint32 letters)
{
    m_engine.SetNameCheck(enabled, letters);
}

void TPmsEngineConfigurator::SetRoomOnlyVerification(bool allowed)
{
    m_engine.SetRoomOnlyVerification(allowed);
}

void TPmsEngineConfigurator::SetIgnoreAccents(bool on)
{
    m_engine.SetIgnoreAccents(on);
}

void TPmsEngineConfigurator::DisconnectPms()
{
    m_engine.DisconnectPms();
}

TEngineConfigurator::TIcgStates TPmsEngineConfigurator::IcgConnectionStates() const
{
    // The engine reports the states as one integer; its bits are kept, so 6 becomes stOpen |
    // stConnecting.
    return TIcgStates::fromInt(m_engine.ConnectionStates());
}
