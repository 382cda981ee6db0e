#pragma once
#include "gateway/httprequestparser.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <functional>
#include <memory>

class QTcpSocket;

// A small HTTP/1.1 listener for the test PMS: every request gets status 200 and the body its handler
// returns. Kept apart from the hotspot endpoint so the simulated PMS can run (and fail) on its own.
class TTestPmsHttpListener : public QObject {
    Q_OBJECT
public:
    // Request target in, answer body out.
    using THandler = std::function<QByteArray(const THttpRequest&)>;

    explicit TTestPmsHttpListener(THandler handler, QObject* parent = nullptr);
    ~TTestPmsHttpListener() override;

    // False (with errorString) when the port cannot be opened.
    bool listen(const QHostAddress& address, quint16 port);
    void close();
    bool isListening() const { return m_server.isListening(); }
    quint16 serverPort() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

private:
    void acceptConnections();
    void serve(QTcpSocket* socket);
    void drop(QTcpSocket* socket);

    THandler m_handler;
    QTcpServer m_server;
    QHash<QTcpSocket*, std::shared_ptr<THttpRequestParser>> m_parsers;
};
