#include "drivers/icg/icgodbcdatabase.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>
#include <sql.h>
#include <sqlext.h>

namespace {

// The ODBC handle QtSql keeps behind a query or a connection; null when it has none.
SQLHANDLE HandleOf(const QVariant& v)
{
    if (!v.isValid() || qstrcmp(v.typeName(), "SQLHANDLE") != 0)
        return nullptr;
    return *static_cast<SQLHANDLE const*>(v.constData());
}

QString SqlState(SQLSMALLINT handleType, SQLHANDLE handle)
{
    if (!handle)
        return {};
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[8] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(
            SQLGetDiagRecA(handleType, handle, 1, state, &native, message, sizeof message, &length)))
        return {};
    return QString::fromLatin1(reinterpret_cast<const char*>(state), 5);
}

bool ConnectionDead(SQLHANDLE dbc)
{
    if (!dbc)
        return false;
    SQLUINTEGER dead = SQL_CD_FALSE;
    return SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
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
    if (SQLHANDLE statement = HandleOf(query.result()->handle()))
        SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(SQLULEN(TimeoutSeconds())), 0);
}

TIcgFailure TIcgOdbcDatabase::Classify(const QSqlError&, QSqlQuery* query)
{
    const QString state = query ? SqlState(SQL_HANDLE_STMT, HandleOf(query->result()->handle())) : QString();
    if (state == QLatin1String("HYT00") || state == QLatin1String("HYT01"))
        return TIcgFailure::Timeout;
    if (state.startsWith(QLatin1String("08")) || (query && ConnectionDead(HandleOf(db().driver()->handle()))))
        return TIcgFailure::LinkLost;
    return TIcgFailure::Other;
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
