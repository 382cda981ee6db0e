#include "drivers/icg/icgodbcdatabase.h"

#include "base/loadedlibrary.h"

#include <QLibrary>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>
#include <optional>
#include <sql.h>
#include <sqlext.h>

namespace {

// The ODBC calls of our own, from libodbc loaded with the first of them instead of with the program: only
// an ICG gateway needs it (QtSql's ODBC plugin, which loads it too, is loaded on the first open as well).
struct TOdbcLibrary {
    decltype(&::SQLGetDiagRecA) SQLGetDiagRecA;
    decltype(&::SQLAllocHandle) SQLAllocHandle;
    decltype(&::SQLFreeHandle) SQLFreeHandle;
    decltype(&::SQLSetEnvAttr) SQLSetEnvAttr;
    decltype(&::SQLSetConnectAttr) SQLSetConnectAttr;
    decltype(&::SQLDriverConnectW) SQLDriverConnectW;
    decltype(&::SQLDisconnect) SQLDisconnect;
    decltype(&::SQLGetConnectAttr) SQLGetConnectAttr;
    decltype(&::SQLSetStmtAttr) SQLSetStmtAttr;
};

constexpr int kOdbcSoVersion = 2; // libodbc.so.2, unixODBC

std::optional<TOdbcLibrary> LoadOdbc()
{
    static QLibrary library(QStringLiteral("odbc"), kOdbcSoVersion); // never unloaded
    TOdbcLibrary o{};
    const bool loaded = library.load() && ResolveFunction(library, "SQLGetDiagRecA", o.SQLGetDiagRecA) &&
                        ResolveFunction(library, "SQLAllocHandle", o.SQLAllocHandle) &&
                        ResolveFunction(library, "SQLFreeHandle", o.SQLFreeHandle) &&
                        ResolveFunction(library, "SQLSetEnvAttr", o.SQLSetEnvAttr) &&
                        ResolveFunction(library, "SQLSetConnectAttr", o.SQLSetConnectAttr) &&
                        ResolveFunction(library, "SQLDriverConnectW", o.SQLDriverConnectW) &&
                        ResolveFunction(library, "SQLDisconnect", o.SQLDisconnect) &&
                        ResolveFunction(library, "SQLGetConnectAttr", o.SQLGetConnectAttr) &&
                        ResolveFunction(library, "SQLSetStmtAttr", o.SQLSetStmtAttr);
    return loaded ? std::optional<TOdbcLibrary>(o) : std::nullopt;
}

// Null when libodbc cannot be loaded: what the calls would have found out is then not known.
const TOdbcLibrary* Odbc()
{
    static const std::optional<TOdbcLibrary> loaded = LoadOdbc();
    return loaded ? &*loaded : nullptr;
}

// The ODBC handle QtSql keeps behind a query or a connection; null when it has none.
SQLHANDLE HandleOf(const QVariant& v)
{
    if (!v.isValid() || qstrcmp(v.typeName(), "SQLHANDLE") != 0)
        return nullptr;
    return *static_cast<SQLHANDLE const*>(v.constData());
}

QString SqlState(SQLSMALLINT handleType, SQLHANDLE handle)
{
    if (!handle || !Odbc())
        return {};
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[8] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(
            Odbc()->SQLGetDiagRecA(handleType, handle, 1, state, &native, message, sizeof message, &length)))
        return {};
    return QString::fromLatin1(reinterpret_cast<const char*>(state), 5);
}

// An ODBC handle freed when it goes out of scope.
class TOdbcHandle {
public:
    TOdbcHandle(SQLSMALLINT type, SQLHANDLE parent) : m_type(type)
    {
        if (!Odbc() || !SQL_SUCCEEDED(Odbc()->SQLAllocHandle(type, parent, &m_handle)))
            m_handle = SQL_NULL_HANDLE;
    }
    ~TOdbcHandle()
    {
        if (m_handle)
            Odbc()->SQLFreeHandle(m_type, m_handle);
    }
    TOdbcHandle(const TOdbcHandle&) = delete;
    TOdbcHandle& operator=(const TOdbcHandle&) = delete;
    SQLHANDLE get() const { return m_handle; }

private:
    SQLSMALLINT m_type;
    SQLHANDLE m_handle = SQL_NULL_HANDLE;
};

// Connects once through ODBC directly, with the login time-outs QtSql is given, and returns the SQLSTATE
// of the failure (empty when it connected or no handle could be had).
QString ConnectFailureSqlState(const QString& connectionString, int timeoutSeconds)
{
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "ODBC wide characters are UTF-16");
    const TOdbcHandle env(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    if (!env.get())
        return {};
    Odbc()->SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION,
                          reinterpret_cast<SQLPOINTER>(SQLULEN(SQL_OV_ODBC3)), 0);
    const TOdbcHandle dbc(SQL_HANDLE_DBC, env.get());
    if (!dbc.get())
        return {};
    const auto timeout = reinterpret_cast<SQLPOINTER>(SQLULEN(timeoutSeconds));
    Odbc()->SQLSetConnectAttr(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT, timeout, 0);
    Odbc()->SQLSetConnectAttr(dbc.get(), SQL_ATTR_CONNECTION_TIMEOUT, timeout, 0);
    QString text = connectionString;
    const SQLRETURN r =
        Odbc()->SQLDriverConnectW(dbc.get(), nullptr, reinterpret_cast<SQLWCHAR*>(text.data()),
                                  SQLSMALLINT(text.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(r))
        return SqlState(SQL_HANDLE_DBC, dbc.get());
    Odbc()->SQLDisconnect(dbc.get());
    return {};
}

bool ConnectionDead(SQLHANDLE dbc)
{
    if (!dbc || !Odbc())
        return false;
    SQLUINTEGER dead = SQL_CD_FALSE;
    return SQL_SUCCEEDED(Odbc()->SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
           dead == SQL_CD_TRUE;
}

} // namespace

TIcgOdbcDatabase::TIcgOdbcDatabase(const QByteArray& connectionText, TIcgStateFlags states,
                                   int statementTimeoutMs)
    : TIcgDatabase(std::move(states), statementTimeoutMs),
      m_connectionString(
          IcgOdbcConnectionString(ParseIcgConnectionText(connectionText), DefaultIcgOdbcDriver()))
{}

int TIcgOdbcDatabase::TimeoutSeconds() const
{
    return qMax(1, (statementTimeoutMs() + 999) / 1000);
}

void TIcgOdbcDatabase::ConfigureConnection(QSqlDatabase& db)
{
    db.setDatabaseName(m_connectionString);
    // No login prompt ever: QODBC connects without a window. The login waits no longer than a statement.
    db.setConnectOptions(
        QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1").arg(TimeoutSeconds()));
}

void TIcgOdbcDatabase::BeforeExec(QSqlQuery& query)
{
    if (SQLHANDLE statement = HandleOf(query.result()->handle()); statement && Odbc())
        Odbc()->SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT,
                               reinterpret_cast<SQLPOINTER>(SQLULEN(TimeoutSeconds())), 0);
}

TIcgFailure TIcgOdbcDatabase::ClassifyOpenFailure(const QSqlError&)
{
    // QtSql frees the connection handle of a failed open and keeps only the driver's native error numbers
    // (FreeTDS: 20009 for any server it cannot reach), so the SQLSTATE comes from one more attempt of our
    // own. It costs a second login wait only when the server does not answer at all.
    return IcgFailureForSqlState(ConnectFailureSqlState(m_connectionString, TimeoutSeconds()),
                                 TIcgCall::Open);
}

TIcgFailure TIcgOdbcDatabase::ClassifyStatementFailure(const QSqlError&, QSqlQuery& query)
{
    const TIcgFailure kind = IcgFailureForSqlState(
        SqlState(SQL_HANDLE_STMT, HandleOf(query.result()->handle())), TIcgCall::Statement);
    if (kind == TIcgFailure::Other && ConnectionDead(HandleOf(db().driver()->handle())))
        return TIcgFailure::LinkLost;
    return kind;
}

bool TIcgOdbcDatabase::GatewayDatabaseExists()
{
    return Scalar(IcgSql("database_exists.sql"), {QStringLiteral("KESTROWIN")}).isValid();
}

void TIcgOdbcDatabase::CreateGatewayDatabase()
{
    ExecBatch(IcgSql("create_database.sql"));
    ExecBatch(IcgSql("database_options.sql"));
}

bool TIcgOdbcDatabase::GatewayObjectExists(const QString& name)
{
    return !Scalar(IcgSql("object_exists.sql"), {QStringLiteral("KESTROWIN.dbo.") + name}).isNull();
}

void TIcgOdbcDatabase::CreateGatewayObject(const QString& name)
{
    // CREATE VIEW and CREATE PROCEDURE must start their batch; the session options are stored with them.
    ExecBatch(QStringLiteral("USE [KESTROWIN]"));
    ExecBatch(QStringLiteral("SET ANSI_NULLS ON"));
    ExecBatch(QStringLiteral("SET QUOTED_IDENTIFIER ON"));
    const QString prefix =
        name.startsWith(QLatin1String("Insert")) || name.startsWith(QLatin1String("Validacio"))
            ? QStringLiteral("proc_")
            : QStringLiteral("view_");
    const QByteArray file = (prefix + name.toLower() + QStringLiteral(".sql")).toLatin1();
    try {
        ExecBatch(IcgSql(file.constData()));
    } catch (...) {
        ExecBatch(QStringLiteral("USE [master]"));
        throw;
    }
    ExecBatch(QStringLiteral("USE [master]"));
}

int TIcgOdbcDatabase::OccupiedLines(const QString& room)
{
    return Scalar(IcgSql("select_occupied_lines.sql"), {room}).toInt();
}

QStringList TIcgOdbcDatabase::OccupantsInHouse(const QString& room)
{
    QSqlQuery query = Exec(IcgSql("select_occupants_in_house.sql"), {room});
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    SetStates(IcgStates::Open);
    return names;
}

std::optional<int> TIcgOdbcDatabase::Charge(TIcgChargeRule rule, const QString& room,
                                            const QString& articleCode, double price)
{
    const bool withPrice = rule != TIcgChargeRule::ArticlePrice;
    const QString sql = IcgSql("call_charge.sql")
                            .arg(QLatin1String(IcgChargeProcedure(rule)),
                                 withPrice ? QStringLiteral("?, ?, ?") : QStringLiteral("?, ?"));
    QVariantList values{room, articleCode};
    if (withPrice)
        values << price;
    const QVariant result = Scalar(sql, values);
    if (!result.isValid() || result.isNull())
        return std::nullopt;
    bool ok = false;
    const int value = result.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}
