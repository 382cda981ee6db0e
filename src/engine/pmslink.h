#pragma once
#include "engine/enginetypes.h"

#include <QByteArray>
#include <QHostInfo>
#include <QObject>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTimer>

// The PMS link shared by the TCP interface types: one TCP client socket (or, for Micros, a serial port),
// kept connected while it is wanted (a closed link is restarted after the reconnect interval).
// Everything is asynchronous on the caller's event loop: lookup, connect, receive and close arrive as
// notifications and are reported through the signals below.
class TPmsLink : public QObject {
    Q_OBJECT
public:
    explicit TPmsLink(QObject* parent = nullptr);
    ~TPmsLink() override;

    // Sets the address, marks the link wanted and starts the asynchronous lookup and connect.
    // A link that is open (or on its way) is closed first, so a new address takes effect at once.
    void StartTcp(const QByteArray& host, const QByteArray& port);
    // Sets the address and marks the link wanted without connecting (Micros over the serial port).
    void SetAddressOnly(const QByteArray& host, const QByteArray& port);
    // Opens (reopens) the serial port: name, baud-rate index of the window's list, 8N1, no flow control.
    // False when the port cannot be opened (serialError() tells why).
    bool OpenSerial(const QByteArray& portName, int baudRateIndex);
    // Closes the socket because the PMS did not answer in time; while the link is wanted it is restarted
    // after the reconnect interval.
    void CloseSocket();
    // No longer wanted: closes the socket, no reconnect. The serial port stays as it is.
    void Disconnect();
    // Sends over the serial port when it is in use, else the socket; false when neither is open.
    bool Send(const QByteArray& bytes);

    TConnEnumState State() const { return m_state; }
    bool LinkWanted() const { return m_wanted; }
    // The attempt under way is a reconnect after the link went down, not a new start.
    bool Retrying() const { return m_retrying; }
    bool UsesSerial() const { return m_serialInUse; }
    bool SerialOpen() const { return m_serial.isOpen(); }
    QString serialError() const { return m_serial.errorString(); }
    QByteArray Host() const { return m_host; }
    QByteArray Port() const { return m_port; }

    // Baud rate for an index of the window's list; 0 for index 0 ("custom") and unknown indexes.
    static qint32 BaudRateForIndex(int index);

signals:
    void stateChanged(TConnEnumState state); // the engine raises onConnState from it
    void started(); // StartTcp: a new address, a new story for the link-state reporter
    void connected();
    void closed();
    // Why the link is down, once per close: an open link that ended, or an attempt that never got there
    // (refused, unreachable, a name that does not resolve). Closes the gateway asked for report neither.
    void lost(const QString& cause);
    void unreachable(const QString& cause);
    // OpenSerial's outcome; a failure names the port and why ("PORT: cause").
    void serialOpened();
    void serialFailed(const QString& cause);
    void dataArrived(const QByteArray& bytes);

private slots:
    void OnLinkLookupDone(const QHostInfo& info);

private:
    void BeginLookup();
    void OnLinkConnected();
    void OnLinkClosed();
    void OnReconnectTimer();
    void OnSocketStateChanged(QAbstractSocket::SocketState state);
    void OnLinkData();
    void OnSerialData();
    void AbortLookup();
    void SetState(TConnEnumState state);
    void ReportClose(bool wasConnected);
    QString Target() const;
    void AbortQuietly();

    QTcpSocket m_socket;
    QSerialPort m_serial;
    QTimer m_reconnectTimer;
    int m_lookupId = -1;
    TConnEnumState m_state = TConnEnumState::disconnected;
    bool m_wanted = false;
    bool m_serialInUse = false;
    bool m_wasConnected = false;
    bool m_retrying = false;
    bool m_closeQuietly = false; // the gateway itself closes (new address, Disconnect)
    QString m_closeCause;        // the gateway itself closes for a reason worth telling
    QByteArray m_host;
    QByteArray m_port;
};
