// The ICG driver's real path: QtSql's ODBC driver with FreeTDS, against loopback servers that refuse or
// fail the login; and, when ROOMGATE_ICG_TEST_CONNECTION holds a connection text, a real SQL Server.
#include "drivers/icg/icgdatabase.h"
#include "drivers/icg/icgdriver.h"
#include "drivers/icg/icgmodule.h"
#include "support/linkgatewayfixture.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

const QByteArray kMacA = "AA-00-00-00-00-01";

class IcgOdbc : public LinkGatewayFixture {
protected:
    void configure(const QByteArray& connectionText)
    {
        ConfigureIcg(engine(), connectionText, true, true, true, "7");
        app->state().InterfaceCode = InterfaceCodes::Icg;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !dynamic_cast<TIcgDriver*>(engine().driverFor(InterfaceCodes::Icg))->WorkPending();
            },
            15000));
    }
    static QByteArray TextFor(quint16 port)
    {
        return "Provider=SQLOLEDB;Persist Security Info=False;User ID=sa;Password=Secret99;Data "
               "Source=127.0.0.1," +
               QByteArray::number(port) + ";Workstation ID=FRONT;";
    }
    // The operator-log entry that reports the failed open.
    QByteArray openFailure() const
    {
        const QList<QByteArray>& lines = app->log().lines();
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            if (const QByteArray& line = lines.at(i); line.contains(" :\r\nDRIVER={FreeTDS}"))
                return line;
        return {};
    }
    void expectRefused()
    {
        const QByteArray line = openFailure();
        ASSERT_FALSE(line.isEmpty());
        EXPECT_TRUE(line.contains("SERVER={127.0.0.1};PORT=")) << line.constData();
        EXPECT_TRUE(line.contains("UID={sa}")) << line.constData();
        EXPECT_FALSE(line.contains("Secret99")) << "password logged: " << line.constData();
        EXPECT_EQ(engine().ConnectionStates(), IcgStates::Closed);
        EXPECT_EQ(description(verify(kMacA, "101", "john", "smith")), "Server Disconnected");
    }
};

TEST_F(IcgOdbc, ClosedPortLeavesTheConnectionClosed)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    configure(TextFor(port));
    expectRefused();
}

TEST_F(IcgOdbc, ServerThatClosesOrSpeaksGarbageFailsTheLogin)
{
    for (const QByteArray& reply : {QByteArray(), QByteArray("\x7fgarbage\r\n\x01\xff", 12)}) {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, reply] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                if (!reply.isEmpty())
                    s->write(reply);
                s->disconnectFromHost();
            }
        });
        configure(TextFor(server.serverPort()));
        expectRefused();
    }
}

// Set ROOMGATE_ICG_TEST_CONNECTION to a stored-form connection text of a server holding icgHTM, e.g.
// "Provider=SQLOLEDB;User ID=sa;Password=...;Data Source=127.0.0.1,1433;".
TEST_F(IcgOdbc, RealServerWhenOneIsNamed)
{
    const QByteArray text = qgetenv("ROOMGATE_ICG_TEST_CONNECTION");
    if (text.isEmpty())
        GTEST_SKIP() << "ROOMGATE_ICG_TEST_CONNECTION is not set";
    configure(text);
    ASSERT_EQ(engine().ConnectionStates(), IcgStates::Open) << app->log().lines().join('\n').constData();
    EXPECT_FALSE(logHas("set-up failed"));
    EXPECT_EQ(description(verify(kMacA, "no-such-room", "john", "smith")), "Not Found");
    configure(text);
    EXPECT_FALSE(logHas("set-up failed"));
}

} // namespace
