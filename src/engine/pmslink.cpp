#include "engine/pmslink.h"

#include "base/timing.h"

#include <QHostAddress>
#include <utility>

TPmsLink::TPmsLink(QObject* parent) : QObject(parent)
{
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &TPmsLink::OnReconnectTimer);
    connect(&m_socket, &QTcpSocket::connected, this, &TPmsLink::OnLinkConnected);
    connect(&m_socket, &QTcpSocket::stateChanged, this, &TPmsLink::OnSocketStateChanged);
    connect(&m_socket, &QTcpSocket::readyRead, this, &TPmsLink::OnLinkData);
    connect(&m_serial, &QSerialPort::readyRead, this, &TPmsLink::OnSerialData);
}

TPmsLink::~TPmsLink()
{
    // Nothing may reach this object while its members are torn down.
    m_socket.disconnect(this);
    m_serial.disconnect(this);
    AbortLookup();
    m_socket.abort();
}

qint32 TPmsLink::BaudRateForIndex(int index)
{
    static const qint32 rates[] = {0,     110,   300,   600,   1200,  2400,   4800,   9600,
                                   14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
    if (index < 0 || index >= int(std::size(rates)))
        return 0;
    return rates[index];
}

void TPmsLink::SetAddressOnly(const QByteArray& host, const QByteArray& port)
{
    m_host = host;
    m_port = port;
    m_wanted = true;
}

void TPmsLink::StartTcp(const QByteArray& host, const QByteArray& port)
{
    SetAddressOnly(host, port);
    m_serialInUse = false;
    m_retrying = false;
    AbortLookup();
    // An open link keeps its old address otherwise; closing it reports "disconnected" and the
    // lookup below connects to the new address at once instead of after the reconnect interval.
    AbortQuietly();
    m_reconnectTimer.stop();
    emit started();
    BeginLookup();
}

void TPmsLink::BeginLookup()
{
    AbortLookup();
    // The slot named as text: Qt keeps a functor of a pending lookup alive (and leaks it) when the link
    // is destroyed first, while a named slot is simply disconnected.
    m_lookupId = QHostInfo::lookupHost(QString::fromLatin1(m_host), this, SLOT(OnLinkLookupDone(QHostInfo)));
}

void TPmsLink::AbortLookup()
{
    // Forgetting the id is enough: a result that still arrives is ignored.
    m_lookupId = -1;
}

void TPmsLink::OnLinkLookupDone(const QHostInfo& info)
{
    if (info.lookupId() != m_lookupId)
        return; // an aborted lookup that still delivered
    m_lookupId = -1;
    // A failed lookup leaves the link as it is; the next Configure operation tries again.
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        emit unreachable(Target() + QStringLiteral(": ") + info.errorString());
        return;
    }
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        return; // already connecting or connected
    // A name such as "localhost" often resolves to ::1 first while PMS interfaces listen on IPv4.
    QHostAddress address = info.addresses().constFirst();
    for (const QHostAddress& a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            address = a;
            break;
        }
    }
    SetState(TConnEnumState::connecting);
    m_socket.connectToHost(address, quint16(m_port.trimmed().toUInt()));
}

void TPmsLink::OnLinkConnected()
{
    m_wasConnected = true;
    m_retrying = false;
    SetState(TConnEnumState::connected);
    emit connected();
}

void TPmsLink::OnSocketStateChanged(QAbstractSocket::SocketState state)
{
    // A refused connect and a closed session both end in the unconnected state.
    if (state == QAbstractSocket::UnconnectedState)
        OnLinkClosed();
}

void TPmsLink::OnLinkClosed()
{
    const bool wasConnected = std::exchange(m_wasConnected, false);
    SetState(TConnEnumState::disconnected);
    m_reconnectTimer.start(timings().reconnectMs);
    emit closed();
    ReportClose(wasConnected);
}

void TPmsLink::ReportClose(bool wasConnected)
{
    const QString cause = std::exchange(m_closeCause, QString());
    if (std::exchange(m_closeQuietly, false))
        return;
    const QString why = cause.isEmpty() ? m_socket.errorString() : cause;
    if (wasConnected)
        emit lost(Target() + QStringLiteral(": ") + why);
    else
        emit unreachable(Target() + QStringLiteral(": ") + why);
}

QString TPmsLink::Target() const
{
    return QString::fromLatin1(m_host + ':' + m_port.trimmed());
}

void TPmsLink::AbortQuietly()
{
    if (m_socket.state() == QAbstractSocket::UnconnectedState)
        return;
    m_closeQuietly = true;
    m_socket.abort();
    m_closeQuietly = false; // in case the socket reported nothing
}

void TPmsLink::OnReconnectTimer()
{
    if (m_wanted && m_socket.state() == QAbstractSocket::UnconnectedState) {
        m_retrying = true;
        BeginLookup();
    }
}

void TPmsLink::SetState(TConnEnumState state)
{
    m_state = state;
    emit stateChanged(state);
}

void TPmsLink::OnLinkData()
{
    const QByteArray bytes = m_socket.readAll();
    if (!bytes.isEmpty())
        emit dataArrived(bytes);
}

void TPmsLink::OnSerialData()
{
    const QByteArray bytes = m_serial.readAll();
    if (!bytes.isEmpty())
        emit dataArrived(bytes);
}

bool TPmsLink::OpenSerial(const QByteArray& portName, int baudRateIndex)
{
    if (m_serial.isOpen())
        m_serial.close();
    m_serialInUse = true;
    m_serial.setPortName(QString::fromLatin1(portName));
    if (const qint32 rate = BaudRateForIndex(baudRateIndex); rate > 0)
        m_serial.setBaudRate(rate);
    m_serial.setDataBits(QSerialPort::Data8);
    m_serial.setParity(QSerialPort::NoParity);
    m_serial.setStopBits(QSerialPort::OneStop);
    m_serial.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_serial.open(QIODevice::ReadWrite)) {
        emit serialFailed(QString::fromLatin1(portName) + QStringLiteral(": ") + m_serial.errorString());
        return false;
    }
    emit serialOpened();
    return true;
}

void TPmsLink::CloseSocket()
{
    if (m_socket.state() == QAbstractSocket::UnconnectedState)
        return;
    m_closeCause = QStringLiteral("closed by the gateway (no answer in time)");
    m_socket.abort();
    m_closeCause.clear();
}

void TPmsLink::Disconnect()
{
    m_wanted = false;
    AbortLookup();
    m_reconnectTimer.stop();
    AbortQuietly();
}

bool TPmsLink::Send(const QByteArray& bytes)
{
    if (m_serialInUse) {
        if (!m_serial.isOpen())
            return false;
        return m_serial.write(bytes) == bytes.size();
    }
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return false;
    return m_socket.write(bytes) == bytes.size();
}
