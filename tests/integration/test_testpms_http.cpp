// The test PMS on a real socket: start and stop, the port errors, and answers over HTTP.
#include "testserver/testpmsserver.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Returns the body, or "<no answer>" if the reply has not finished within 5 seconds. A refused
// connection does finish, with an error and an empty body, so callers can tell the two apart. A
// time-out leaves the caller's status as it was.
QByteArray httpGet(quint16 port, const QByteArray& pathAndQuery, int* status = nullptr)
{
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(
        QNetworkRequest(QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(port) + pathAndQuery)));
    // get() returns before the request completes, so a spy made here, before the event loop runs
    // again, cannot miss the signal.
    QSignalSpy done(reply, &QNetworkReply::finished);
    if (!done.wait(5000))
        return "<no answer>";
    if (status)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    delete reply;
    return body;
}

// A test PMS on a free loopback port, and a raw client socket for it.
class TestPmsHttp : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port; the tests read the real one from serverPort() once
    // the server runs.
    void SetUp() override { server.fields().setPort(QStringLiteral("0")); }

    void start()
    {
        server.Start(QHostAddress::LocalHost);
        ASSERT_TRUE(server.isRunning());
    }
    void connectSocket()
    {
        socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
        ASSERT_TRUE(socket.waitForConnected(2000));
    }

    TTestPmsServer server;
    QTcpSocket socket;
};

TEST_F(TestPmsHttp, AnswersOverHttpWhatEverThePath)
{
    // Attached before start() so that the change to running is counted.
    QSignalSpy running(&server, &TTestPmsServer::runningChanged);
    start();
    ASSERT_EQ(running.count(), 1);
    int status = 0;
    EXPECT_EQ(httpGet(server.serverPort(), "/verify?room=101", &status),
              "<Response><Status>Empty</Status><Room>101</Room></Response>");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(httpGet(server.serverPort(), "/anything/else?Room=100&Amount=1"),
              "<Response>Success</Response>");
}

TEST_F(TestPmsHttp, ServesSeveralRequestsOnOneConnection)
{
    start();
    connectSocket();
    // Both requests leave in one write, so the server has to find where the first ends and keep
    // the rest for a second answer.
    socket.write(
        "GET /verify?room=102 HTTP/1.1\r\nHost: x\r\n\r\nGET /verify?room=101 HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray received;
    const QByteArray second = "<Room>101</Room></Response>";
    QSignalSpy readable(&socket, &QTcpSocket::readyRead);
    while (!received.contains(second) && readable.wait(2000))
        received += socket.readAll();
    received += socket.readAll();
    EXPECT_TRUE(received.startsWith("HTTP/1.1 200 OK\r\n")) << received.constData();
    // The N/A body for room 102 is 57 bytes long; the Empty body for room 101 would be 59, so this
    // length belongs to the first answer.
    EXPECT_TRUE(received.contains("Content-Length: 57\r\n"));
    EXPECT_TRUE(
        received.contains("<Response><Status>N/A</Status><Room>102</Room></Response>HTTP/1.1 200 OK"));
    EXPECT_TRUE(received.endsWith(second));
}

TEST_F(TestPmsHttp, StopClosesTheListenerAndItsConnections)
{
    start();
    const quint16 port = server.serverPort();
    connectSocket();
    // Attached after start(), so the one change it records is the change to stopped.
    QSignalSpy running(&server, &TTestPmsServer::runningChanged);
    QSignalSpy gone(&socket, &QTcpSocket::disconnected);
    server.Stop();
    EXPECT_FALSE(server.isRunning());
    ASSERT_EQ(running.count(), 1);
    EXPECT_FALSE(running.at(0).at(0).toBool());
    // The disconnect may already have been recorded during Stop(); wait() alone would then look
    // for a further signal in vain.
    EXPECT_TRUE(gone.count() > 0 || gone.wait(2000));
    EXPECT_EQ(httpGet(port, "/verify?room=100"), "");
}

TEST_F(TestPmsHttp, BadPortFieldsRaiseAndLeaveTheServerStopped)
{
    QTcpServer occupier;
    ASSERT_TRUE(occupier.listen(QHostAddress::LocalHost));
    const QString inUse = QString::number(occupier.serverPort());
    // In turn: a word, an empty field, a fraction, a number above 65535, a negative number, and a
    // port that the occupier is listening on.
    for (const QString& port : {QStringLiteral("eighty"), QStringLiteral(""), QStringLiteral("85.5"),
                                QStringLiteral("70000"), QStringLiteral("-1"), inUse}) {
        TTestPmsServer fresh;
        fresh.fields().setPort(port);
        QSignalSpy running(&fresh, &TTestPmsServer::runningChanged);
        EXPECT_THROW(fresh.Start(QHostAddress::LocalHost), std::runtime_error) << port.toStdString();
        EXPECT_FALSE(fresh.isRunning());
        EXPECT_EQ(running.count(), 0);
    }
}

TEST_F(TestPmsHttp, PortFieldTakesEffectAtTheNextStart)
{
    // Finds a port number that is free at the moment, then gives it up so that the server can take
    // it at its second start.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 wanted = probe.serverPort();
    probe.close();
    start();
    server.fields().setPort(QString::number(wanted));
    EXPECT_NE(server.serverPort(), wanted);
    server.Stop();
    server.Start(QHostAddress::LocalHost);
    EXPECT_EQ(server.serverPort(), wanted);
}

TEST_F(TestPmsHttp, MalformedRequestGetsABadRequest)
{
    start();
    connectSocket();
    socket.write("NOT HTTP AT ALL\r\n\r\n");
    QSignalSpy gone(&socket, &QTcpSocket::disconnected);
    ASSERT_TRUE(gone.wait(2000));
    // What arrived before the server closed the connection can still be read after the disconnect.
    EXPECT_TRUE(socket.readAll().startsWith("HTTP/1.1 400 "));
    EXPECT_TRUE(server.logLines().isEmpty());
}

} // namespace
