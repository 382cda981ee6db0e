#include "drivers/link/pmslink.h"

// Transport skeleton: the socket and serial port handling are filled in by the link work.
TPmsLink::TPmsLink(QObject* parent) : QObject(parent) {}
TPmsLink::~TPmsLink() = default;

void TPmsLink::StartTcp(const QByteArray& host, const QByteArray& port)
{
    SetAddressOnly(host, port);
}

void TPmsLink::SetAddressOnly(const QByteArray& host, const QByteArray& port)
{
    m_host = host;
    m_port = port;
    m_wanted = true;
}

void TPmsLink::OpenSerial(const QByteArray&, int) { m_serialInUse = true; }
void TPmsLink::CloseSocket() {}
void TPmsLink::Disconnect() { m_wanted = false; }
bool TPmsLink::Send(const QByteArray&) { return false; }
