// The ICG driver's real path: QtSql's ODBC driver with FreeTDS, against loopback servers that cannot be
// reached or fail the login; and, when ROOMGATE_ICG_TEST_CONNECTION holds a connection text, a real SQL
// Server.
#include "drivers/icg/icgdatabase.h"
#include "drivers/icg/icgdriver.h"
#include "support/linkgatewayfixture.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

const QByteArray kMacA = "AA-00-00-00-00-01";

class IcgOdbc : public LinkGatewayFixture {
protected:
    void configure(const QByteArray& connectionText)
    {
        engine().ConfigureIcg(connectionText, true, true, true, "7");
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
    // The operator-log entry that reports a failed open of a server that answered.
    QByteArray openFailure(const QByteArray& driver) const
    {
        const QByteArray marker = " :\r\nDRIVER={" + driver + "}";
        const QList<QByteArray>& lines = app->log().lines();
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            if (const QByteArray& line = lines.at(i); line.contains(marker))
                return line;
        return {};
    }
    void expectClosed()
    {
        EXPECT_EQ(engine().ConnectionStates(), IcgStates::Closed);
        EXPECT_EQ(description(verify(kMacA, "101", "john", "smith")), "Server Disconnected");
    }
};

// ROOMGATE_ICG_ODBC_DRIVER naming another driver while the object lives.
class ScopedOdbcDriver {
public:
    explicit ScopedOdbcDriver(const QByteArray& name)
        : m_old(qgetenv(kVariable)), m_wasSet(qEnvironmentVariableIsSet(kVariable))
    {
        qputenv(kVariable, name);
    }
    ~ScopedOdbcDriver()
    {
        if (m_wasSet)
            qputenv(kVariable, m_old);
        else
            qunsetenv(kVariable);
    }

private:
    static constexpr const char* kVariable = "ROOMGATE_ICG_ODBC_DRIVER";
    QByteArray m_old;
    bool m_wasSet;
};

// Whatever way the server cannot be reached, the open is retried once and the reopen's lines are logged,
// as for a connection that broke.
TEST_F(IcgOdbc, ServerOutOfReachTakesTheReopenPath)
{
    enum class Peer { NothingListening, ClosesAtOnce, SpeaksGarbage, NeverAnswers };
    const struct {
        const char* name;
        Peer peer;
    } cases[] = {
        {"nothing listening", Peer::NothingListening},
        {"accepts and closes", Peer::ClosesAtOnce},
        {"answers garbage", Peer::SpeaksGarbage},
        {"accepts and stays silent (login time-out)", Peer::NeverAnswers},
    };
    for (const auto& c : cases) {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        if (c.peer == Peer::NothingListening)
            server.close();
        if (c.peer == Peer::ClosesAtOnce || c.peer == Peer::SpeaksGarbage) {
            const QByteArray reply =
                c.peer == Peer::SpeaksGarbage ? QByteArray("\x7fgarbage\r\n\x01\xff", 12) : QByteArray();
            QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, reply] {
                while (QTcpSocket* s = server.nextPendingConnection()) {
                    if (!reply.isEmpty())
                        s->write(reply);
                    s->disconnectFromHost();
                }
            });
        }
        app->log().Clear();
        configure(TextFor(port));
        EXPECT_EQ(logCount("Database connection failed permanently.  Please, retry later\r\nError message: "),
                  1)
            << c.name << ": " << app->log().lines().join('|').constData();
        EXPECT_FALSE(logHas("Secret99")) << "password logged: " << c.name;
        EXPECT_TRUE(openFailure("FreeTDS").isEmpty()) << c.name;
        expectClosed();
    }
}

// A failure of another kind (here the ODBC driver is not installed) is logged with the connection string,
// without its password, and not retried.
TEST_F(IcgOdbc, OtherOpenFailureLogsTheConnectionString)
{
    const ScopedOdbcDriver missing("Roomgate Test No Such Driver");
    configure(TextFor(1));
    const QByteArray line = openFailure("Roomgate Test No Such Driver");
    ASSERT_FALSE(line.isEmpty()) << app->log().lines().join('|').constData();
    EXPECT_TRUE(line.contains("SERVER={127.0.0.1,1};")) << line.constData();
    EXPECT_TRUE(line.contains("UID={sa}")) << line.constData();
    EXPECT_FALSE(line.contains("Secret99")) << "password logged: " << line.constData();
    EXPECT_FALSE(logHas("Database connection failed"));
    expectClosed();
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
