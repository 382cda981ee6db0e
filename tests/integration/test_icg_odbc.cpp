// The ICG driver's real path: QtSql's ODBC driver with FreeTDS, against loopback servers that cannot be
// reached or fail the login; and, when ROOMGATE_ICG_TEST_CONNECTION holds a connection text, a real SQL
// Server.
#include "drivers/icg/icgdatabase.h"
#include "drivers/icg/icgdriver.h"
#include "drivers/icg/icgmodule.h"
#include "support/linkgatewayfixture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <memory>

namespace {

const QByteArray kMacA = "AA-00-00-00-00-01";

// A loopback server that answers a TDS client as SQL Server answers a wrong password: the pre-login
// (no encryption), then error 18456 for the login. The server was reached; only the login failed.
class LoginRefusingServer : public QTcpServer {
public:
    LoginRefusingServer()
    {
        // Runs in the test's thread, whose event loop turns while configure() waits; the driver
        // connects from its worker thread.
        QObject::connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                // One buffer for each connection. The lambda shares its ownership, so it lives as
                // long as the socket's connection to it.
                auto received = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, received] {
                    // TCP may deliver part of a packet or several at once, so the bytes are
                    // collected and only whole packets are taken out.
                    received->append(socket->readAll());
                    AnswerWholePackets(*socket, *received);
                });
            }
        });
    }

private:
    // TDS mixes byte orders: the fields of the error and done tokens are little-endian, the packet
    // length and the pre-login table big-endian. Hence the two helpers.
    template <class T> static void AppendLittle(QByteArray& to, T value)
    {
        value = qToLittleEndian(value);
        to.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    template <class T> static void AppendBig(QByteArray& to, T value)
    {
        value = qToBigEndian(value);
        to.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    static QByteArray Utf16(const QString& text)
    {
        // size() counts UTF-16 units of two bytes. The lengths written before such texts count
        // units, not bytes.
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }
    // A tabular-result packet, the last of its message.
    static QByteArray Packet(const QByteArray& payload)
    {
        // Type 4 and the end-of-message flag. The explicit sizes here and below keep zero bytes
        // that would otherwise end the literal.
        QByteArray packet("\x04\x01", 2);
        // The length in the header counts the eight header bytes as well.
        AppendBig<quint16>(packet, quint16(8 + payload.size()));
        packet.append("\x00\x00\x01\x00", 4);
        return packet + payload;
    }
    static QByteArray PreLoginAnswer()
    {
        // Each option is a token with its value. The thread id has no value but still needs its
        // entry in the table.
        const QList<std::pair<char, QByteArray>> options = {
            {0x00, QByteArray("\x0a\x00\x00\x00\x00\x00", 6)}, // version
            {0x01, QByteArray("\x02", 1)},                     // encryption not supported
            {0x02, QByteArray(1, 0)},                          // instance
            {0x03, QByteArray()},                              // thread id
            {0x04, QByteArray(1, 0)},                          // no MARS
        };
        QByteArray head, data;
        // Offsets count from the start of the payload. An entry takes five bytes (token, offset,
        // length) and one byte ends the table, so with five options the values start at 5 * 5 + 1
        // = 26: the version at 26, the encryption byte at 32, the instance at 33.
        const quint16 dataStart = quint16(options.size() * 5 + 1);
        for (const auto& [token, value] : options) {
            head.append(token);
            AppendBig<quint16>(head, quint16(dataStart + data.size()));
            AppendBig<quint16>(head, quint16(value.size()));
            data += value;
        }
        // The end mark of the table, already counted in dataStart.
        return head + '\xff' + data;
    }
    static QByteArray LoginRefusal()
    {
        const QString message = QStringLiteral("Login failed for user 'sa'.");
        const QString server = QStringLiteral("LOOPBACK");
        QByteArray error;
        // The order of the fields is fixed by the protocol: number, state, class, message, server
        // name, procedure name, line number.
        AppendLittle<qint32>(error, 18456);
        error.append("\x01\x0e", 2); // state 1, class 14
        // The message has 27 characters, so 27 is written here and 54 bytes follow. The server
        // name below has a one-byte length instead: 8, then 16 bytes.
        AppendLittle<quint16>(error, quint16(message.size()));
        error += Utf16(message);
        error += char(server.size()) + Utf16(server);
        error += char(0); // no procedure
        AppendLittle<qint32>(error, 1);
        QByteArray tokens("\xaa", 1);
        // The token is followed by the size of its body in bytes, which is why the body is built
        // first.
        AppendLittle<quint16>(tokens, quint16(error.size()));
        tokens += error;
        tokens += '\xfd';                      // done
        AppendLittle<quint16>(tokens, 0x0002); // with an error
        AppendLittle<quint16>(tokens, 0);
        AppendLittle<quint64>(tokens, 0);
        return tokens;
    }
    // Takes complete packets off the front of the buffer and answers the two messages a login
    // consists of. A partial packet stays in the buffer until the next readyRead brings the rest.
    static void AnswerWholePackets(QTcpSocket& socket, QByteArray& received)
    {
        while (received.size() >= 8) {
            const quint16 length = qFromBigEndian<quint16>(received.constData() + 2);
            // A length below the header's own size cannot be right, and a length of 0 would remove
            // nothing and keep the loop turning forever.
            if (length < 8 || received.size() < length)
                return;
            const char type = received.at(0);
            // Type and flags must be read before the packet is removed from the buffer.
            const bool lastOfMessage = (received.at(1) & 0x01) != 0;
            received.remove(0, length);
            // A message may span several packets; it is answered once, when its last packet has
            // come.
            if (!lastOfMessage)
                continue;
            // 0x12 is the client's pre-login and 0x10 its login.
            if (type == 0x12) {
                socket.write(Packet(PreLoginAnswer()));
            } else if (type == 0x10) {
                socket.write(Packet(LoginRefusal()));
                // Qt sends what was written before it closes the connection, so the client still
                // receives the refusal.
                socket.disconnectFromHost();
            }
        }
    }
};

// Fixture for the real ODBC path. It installs no database factory, so the connection text really
// leads to a server, and it configures nothing in advance: each test calls configure() with a text
// that points at its own loopback server, then reads the outcome from the log, the connection
// state and a verify.
class IcgOdbc : public LinkGatewayFixture {
protected:
    void configure(const QByteArray& connectionText)
    {
        ConfigureIcg(engine(), connectionText, true, true, true, "7");
        app->state().InterfaceCode = InterfaceCodes::Icg;
        // Much longer than a refused connection needs, because a server that never answers holds
        // the open until the login time-out.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !dynamic_cast<TIcgDriver*>(engine().driverFor(InterfaceCodes::Icg))->WorkPending();
            },
            15000));
    }
    // Only the port differs between tests. The password is a distinctive word so that the tests
    // can search the whole log for it.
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
        // Asks over HTTP as well, so that the hotspot's view is checked along with the engine's
        // state.
        EXPECT_EQ(description(verify(kMacA, "101", "john", "smith")), "Server Disconnected");
    }
};

// ROOMGATE_ICG_ODBC_DRIVER naming another driver while the object lives.
class ScopedOdbcDriver {
public:
    // Both members are read before the variable is overwritten, so they hold the outer value.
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
    // Needed because qgetenv gives an empty text both for an unset variable and for one set to
    // nothing; the destructor restores whichever it was.
    bool m_wasSet;
};

// Whatever way the server cannot be reached, the open is retried once and the reopen's lines are logged,
// as for a connection that broke.
TEST_F(IcgOdbc, ServerOutOfReachTakesTheReopenPath)
{
    // The failures come at different stages: the connection is refused, it closes before an
    // answer, the answer is not TDS, or the login runs into its time-out.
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
        // No port is given, so the system picks a free one.
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        // Listening first and then closing yields a port on which nothing answers.
        if (c.peer == Peer::NothingListening)
            server.close();
        // The silent server gets no handler: the connection is accepted but nobody replies.
        if (c.peer == Peer::ClosesAtOnce || c.peer == Peer::SpeaksGarbage) {
            const QByteArray reply =
                c.peer == Peer::SpeaksGarbage ? QByteArray("\x7fgarbage\r\n\x01\xff", 12) : QByteArray();
            // The reply is captured by value because it ends with this block, while connections
            // arrive later, during configure().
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
        // The entry with the connection string belongs to servers that answered; a server out of
        // reach must not produce it.
        EXPECT_TRUE(openFailure("FreeTDS").isEmpty()) << c.name;
        expectClosed();
    }
}

// A server that answers and refuses the login, and an ODBC driver that is not installed: logged with the
// connection string, without its password, and not retried.
TEST_F(IcgOdbc, OtherOpenFailureLogsTheConnectionString)
{
    {
        // Lives in its own block, so it is closed before the second half tries a driver that does
        // not exist.
        LoginRefusingServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        configure(TextFor(server.serverPort()));
        const QByteArray line = openFailure("FreeTDS");
        ASSERT_FALSE(line.isEmpty()) << app->log().lines().join('|').constData();
        EXPECT_TRUE(line.contains("Login failed for user 'sa'.")) << line.constData();
        EXPECT_TRUE(line.contains("SERVER={127.0.0.1};PORT=" + QByteArray::number(server.serverPort()) + ";"))
            << line.constData();
        EXPECT_TRUE(line.contains("UID={sa}")) << line.constData();
        EXPECT_FALSE(logHas("Secret99")) << "password logged";
        // The reopen path logs this text, so its absence shows that the refused login was not
        // tried again.
        EXPECT_FALSE(logHas("Database connection failed"));
        expectClosed();
    }
    app->log().Clear();
    // Must be set before configure(), which leads to the open that uses the name. The port in the
    // text does not matter, since no driver is there to connect to it.
    const ScopedOdbcDriver missing("Roomgate Test No Such Driver");
    configure(TextFor(1));
    const QByteArray line = openFailure("Roomgate Test No Such Driver");
    ASSERT_FALSE(line.isEmpty()) << app->log().lines().join('|').constData();
    EXPECT_TRUE(line.contains("SERVER={127.0.0.1,1};")) << line.constData();
    EXPECT_FALSE(logHas("Secret99")) << "password logged";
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
    // This runs the gateway's set-up on the named server, so the login needs the rights to create
    // its objects there if they are missing.
    configure(text);
    ASSERT_EQ(engine().ConnectionStates(), IcgStates::Open) << app->log().lines().join('\n').constData();
    EXPECT_FALSE(logHas("set-up failed"));
    // A room that cannot exist runs the whole verify query without depending on the server's
    // guests, and no charge is booked.
    EXPECT_EQ(description(verify(kMacA, "no-such-room", "john", "smith")), "Not Found");
    // The second pass meets objects that already exist, which set-up has to accept without an
    // error.
    configure(text);
    EXPECT_FALSE(logHas("set-up failed"));
}

} // namespace
