#pragma once
#include "engine/enginetypes.h"

#include <QByteArray>
#include <QObject>

// The PMS link shared by the TCP interface types: one TCP client socket (or, for Micros, a serial port),
// kept connected while it is wanted (a closed link is restarted after the reconnect interval).
class TPmsLink : public QObject {
    Q_OBJECT
public:
    explicit TPmsLink(QObject* parent = nullptr);
    ~TPmsLink() override;

    // Sets the address, marks the link wanted and starts the asynchronous lookup and connect.
    void StartTcp(const QByteArray& host, const QByteArray& port);
    // Sets the address and marks the link wanted without connecting (Micros over the serial port).
    void SetAddressOnly(const QByteArray& host, const QByteArray& port);
    // Opens (reopens) the serial port: name, baud-rate index of the window's list, 8N1.
    void OpenSerial(const QByteArray& portName, int baudRateIndex);
    // Closes the socket; while the link is wanted it is restarted after the reconnect interval.
    void CloseSocket();
    // No longer wanted: closes the socket, no reconnect. The serial port stays as it is.
    void Disconnect();
    // Sends over the serial port when it is in use, else the socket; false when neither is open.
    bool Send(const QByteArray& bytes);

    TConnEnumState State() const { return m_state; }
    bool LinkWanted() const { return m_wanted; }
    bool UsesSerial() const { return m_serialInUse; }

signals:
    void stateChanged(TConnEnumState state); // the engine raises onConnState from it
    void connected();
    void closed();
    void dataArrived(const QByteArray& bytes);

private:
    TConnEnumState m_state = TConnEnumState::disconnected;
    bool m_wanted = false;
    bool m_serialInUse = false;
    QByteArray m_host;
    QByteArray m_port;
};
