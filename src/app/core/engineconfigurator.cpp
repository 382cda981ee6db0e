#include "app/core/engineconfigurator.h"

#include "engine/pmsengine.h"

void TPmsEngineConfigurator::ConfigureProtel(const QByteArray& address, const QByteArray& port,
                                             qint32 productGroup, qint32 taxClass, qint32 outlet, qint32 user,
                                             bool guestPays)
{
    m_engine.ConfigureProtel(address, port, productGroup, taxClass, outlet, user, guestPays);
}

void TPmsEngineConfigurator::ConfigureClarity(const QByteArray& address, bool ssl, qint32 category,
                                              const QByteArray& wlapp, const QByteArray& mgwlpn,
                                              const QByteArray& service, const QByteArray& user,
                                              const QByteArray& password, bool guestPays)
{
    m_engine.ConfigureClarity(address, ssl, category, wlapp, mgwlpn, service, user, password, guestPays);
}

void TPmsEngineConfigurator::ConfigureLogicsware(const QByteArray& address, bool guestPays)
{
    m_engine.ConfigureLogicsware(address, guestPays);
}

void TPmsEngineConfigurator::ConfigureMicros(int kind, const QByteArray& address, const QByteArray& port,
                                             const QByteArray& workstation, const QByteArray& workstationNum,
                                             bool guestPays, bool useComPort, const QByteArray& comPortName,
                                             int baudRateIndex)
{
    m_engine.ConfigureMicros(kind, address, port, workstation, workstationNum, guestPays, useComPort,
                             comPortName, baudRateIndex);
}

void TPmsEngineConfigurator::ConfigureGenericXml(const QByteArray& address, const QByteArray& port,
                                                 const QByteArray& verifyTemplate,
                                                 const QByteArray& paymentTemplate, bool guestPays)
{
    m_engine.ConfigureGenericXml(address, port, verifyTemplate, paymentTemplate, guestPays);
}

void TPmsEngineConfigurator::ConfigureCmnet(const QByteArray& guestFile, const QByteArray& paymentFile,
                                            bool guestPays)
{
    m_engine.ConfigureCmnet(guestFile, paymentFile, guestPays);
}

void TPmsEngineConfigurator::SetFidelioService(const QByteArray& location, const QByteArray& service,
                                               const QByteArray& port)
{
    // Service and port names come from the service description the driver reads.
    Q_UNUSED(service);
    Q_UNUSED(port);
    m_engine.SetFidelioService(location);
}

void TPmsEngineConfigurator::ConfigureFidelio(const QByteArray& departmentCode, bool guestPays,
                                              const QByteArray& user, const QByteArray& password,
                                              const QByteArray& currency, const QByteArray& description)
{
    m_engine.ConfigureFidelio(departmentCode, guestPays, user, password, currency, description);
}

void TPmsEngineConfigurator::ConfigureIcg(const QByteArray& connectionString, bool guestPays,
                                          bool pricesFromHotspot, bool taxIncluded,
                                          const QByteArray& articleCode)
{
    m_engine.ConfigureIcg(connectionString, guestPays, pricesFromHotspot, taxIncluded, articleCode);
}

void TPmsEngineConfigurator::ConfigureWinhms(const QByteArray& address, const QByteArray& port,
                                             const QByteArray& narration, const QByteArray& revenueId,
                                             bool guestPays)
{
    m_engine.ConfigureWinhms(address, port, narration, revenueId, guestPays);
}

void TPmsEngineConfigurator::ConfigureOperaXmlPos(const QByteArray& address, const QByteArray& port,
                                                  const QByteArray& workstationId,
                                                  const QByteArray& revenueCenter, const QByteArray& waiterId,
                                                  const QByteArray& paymentMethod, bool guestPays)
{
    m_engine.ConfigureOperaXmlPos(address, port, workstationId, revenueCenter, waiterId, paymentMethod,
                                  guestPays);
}

void TPmsEngineConfigurator::ConfigureUhll(const QByteArray& address, const QByteArray& port,
                                           const QByteArray& dmmId)
{
    m_engine.ConfigureUhll(address, port, dmmId);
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

void TPmsEngineConfigurator::SetClarityCaFile(const QByteArray& path)
{
    m_engine.SetClarityCaFile(path);
}

void TPmsEngineConfigurator::SetMicrosPaymentMethod(const QByteArray& method)
{
    m_engine.SetMicrosPaymentMethod(method);
}

void TPmsEngineConfigurator::DisconnectPms()
{
    m_engine.DisconnectPms();
}

TEngineConfigurator::TIcgStates TPmsEngineConfigurator::IcgConnectionStates() const
{
    return TIcgStates::fromInt(m_engine.ConnectionStates());
}

QByteArray TPmsEngineConfigurator::fidelioServiceLocation() const
{
    return m_engine.fidelio().ServiceLocation;
}
