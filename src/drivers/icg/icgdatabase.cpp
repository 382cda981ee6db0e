/*
 * Runs one named Qt SQL connection for the ICG driver, publishes its state at each step and turns
 * failures into TIcgDbError. Open and Reopen share OpenConnection, and statements go through Exec,
 * Scalar or ExecBatch, whose errors all end in Fail. Driver name, connection options, error
 * classification and the creation of gateway objects come from the derived class.
 * CreateIcgDatabase picks that class, or a factory set beforehand.
 */
#include "drivers/icg/icgdatabase.h"

#include "drivers/icg/icgodbcdatabase.h"

#include <QFile>
#include <QMutex>
#include <QSqlError>

namespace {
QMutex g_factoryLock;
TIcgDatabaseFactory g_factory;
// Qt keeps connections by name, and adding one under a name in use replaces the old one, so each
// object takes a new number.
std::atomic<int> g_connectionCount{0};
} // namespace

TIcgDatabase::TIcgDatabase(TIcgStateFlags states, int statementTimeoutMs)
    : m_states(std::move(states)), m_statementTimeoutMs(statementTimeoutMs),
      m_connectionName(QStringLiteral("roomgate-icg-%1").arg(++g_connectionCount))
{
    SetStates(IcgStates::Closed);
}

TIcgDatabase::~TIcgDatabase()
{
    Close();
    // The handle must be released before removeDatabase, which expects no QSqlDatabase object to
    // be using the connection any more.
    m_db = QSqlDatabase();
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
}

// The same SQLSTATE can mean different things by call: HYT00 is LinkLost while opening but Timeout
// for a statement. While opening, only the two timeouts, 08001 and 08S01 count as a lost link, so
// a refused login (28000) is Other; for a statement the whole 08 class does.
TIcgFailure IcgFailureForSqlState(const QString& sqlState, TIcgCall call)
{
    const bool timeout = sqlState == QLatin1String("HYT00") || sqlState == QLatin1String("HYT01");
    if (call == TIcgCall::Open) {
        const bool unreachable =
            timeout || sqlState == QLatin1String("08001") || sqlState == QLatin1String("08S01");
        return unreachable ? TIcgFailure::LinkLost : TIcgFailure::Other;
    }
    if (timeout)
        return TIcgFailure::Timeout;
    return sqlState.startsWith(QLatin1String("08")) ? TIcgFailure::LinkLost : TIcgFailure::Other;
}

bool TIcgDatabase::OpenConnection()
{
    Close();
    // The connection is registered and configured only once; later calls reopen it with the same
    // options.
    if (!m_db.isValid()) {
        m_db = QSqlDatabase::addDatabase(QtDriver(), m_connectionName);
        ConfigureConnection(m_db);
    }
    SetStates(IcgStates::Connecting);
    try {
        BeforeOpen();
    } catch (...) {
        // Without this the published state would stay at Connecting after a failed preparation.
        SetStates(IcgStates::Closed);
        throw;
    }
    const bool opened = m_db.open();
    SetStates(opened ? IcgStates::Open : IcgStates::Closed);
    return opened;
}

void TIcgDatabase::Open()
{
    if (!OpenConnection())
        Fail(ClassifyOpenFailure(m_db.lastError()), m_db.lastError());
}

void TIcgDatabase::Reopen()
{
    // Unlike Open, does not classify the error: any database error here counts as a lost link.
    if (!OpenConnection())
        Fail(TIcgFailure::LinkLost, m_db.lastError());
}

void TIcgDatabase::Close()
{
    if (m_db.isValid() && m_db.isOpen())
        m_db.close();
    SetStates(IcgStates::Closed);
}

bool TIcgDatabase::IsOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

// Does not return: callers such as Exec carry on after the call as if success were certain. The
// state is settled before the throw, so Executing does not linger.
void TIcgDatabase::Fail(TIcgFailure kind, const QSqlError& error)
{
    const QString text = error.text().trimmed();
    if (!IsOpen())
        SetStates(IcgStates::Closed);
    else
        SetStates(IcgStates::Open);
    throw TIcgDbError(kind, text.isEmpty() ? QStringLiteral("unknown database error") : text);
}

void TIcgDatabase::FailStatement(QSqlQuery& query)
{
    Fail(ClassifyStatementFailure(query.lastError(), query), query.lastError());
}

QSqlQuery TIcgDatabase::Exec(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(m_db);
    // Rows can be read only once, from first to last, which spares Qt from caching them; it has to
    // be set before the query runs.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        FailStatement(query);
    // Values are bound by position, so their order must be that of the placeholders in the SQL.
    for (const QVariant& v : values)
        query.addBindValue(v);
    BeforeExec(query);
    SetStates(IcgStates::Open | IcgStates::Executing);
    if (!query.exec())
        FailStatement(query);
    // A select stays in Fetching because the caller still has to read the rows; Scalar sets Open
    // again itself.
    SetStates(query.isSelect() ? IcgStates::Open | IcgStates::Fetching : IcgStates::Open);
    return query;
}

void TIcgDatabase::ExecBatch(const QString& sql)
{
    QSqlQuery query(m_db);
    SetStates(IcgStates::Open | IcgStates::Executing);
    // Sends the text without preparing it, so it takes no bound values, and BeforeExec is not
    // called.
    if (!query.exec(sql))
        FailStatement(query);
    SetStates(IcgStates::Open);
}

QVariant TIcgDatabase::Scalar(const QString& sql, const QVariantList& values)
{
    QSqlQuery query = Exec(sql, values);
    // No row gives an invalid QVariant; rows after the first are ignored.
    const QVariant value = query.next() ? query.value(0) : QVariant();
    SetStates(IcgStates::Open);
    return value;
}

const QStringList& TIcgDatabase::GatewayObjects()
{
    static const QStringList names = {
        QStringLiteral("HABITACIONES_OCUPADAS"),
        QStringLiteral("OCUPANTSRESERVA"),
        QStringLiteral("ARTICLES"),
        QStringLiteral("ValidacioClientHabitacio"),
        QStringLiteral("InsertCarrecsHabitacio"),
        QStringLiteral("InsertCarrecsHabitacio2"),
        QStringLiteral("InsertCarrecsHabitacio3"),
    };
    return names;
}

TIcgDatabase::TPrepared TIcgDatabase::PrepareGatewayDatabase()
{
    TPrepared prepared;
    prepared.databaseCreated = !GatewayDatabaseExists();
    if (prepared.databaseCreated)
        CreateGatewayDatabase();
    // Checked even when the database already existed, so a set left incomplete is filled up on the
    // next run. Objects already present are not touched, and missing ones are created in list
    // order.
    for (const QString& name : GatewayObjects()) {
        if (GatewayObjectExists(name))
            continue;
        CreateGatewayObject(name);
        prepared.objectsCreated << name;
    }
    SetStates(IcgStates::Open);
    return prepared;
}

void SetIcgDatabaseFactoryForTests(TIcgDatabaseFactory factory)
{
    QMutexLocker lock(&g_factoryLock);
    g_factory = std::move(factory);
}

std::unique_ptr<TIcgDatabase> CreateIcgDatabase(const QByteArray& connectionText, TIcgStateFlags states,
                                                int statementTimeoutMs)
{
    // The factory is copied under the lock but called outside it, so it may take its time or set
    // another factory without blocking on this mutex.
    TIcgDatabaseFactory factory;
    {
        QMutexLocker lock(&g_factoryLock);
        factory = g_factory;
    }
    if (factory)
        return factory(connectionText, std::move(states), statementTimeoutMs);
    return std::make_unique<TIcgOdbcDatabase>(connectionText, std::move(states), statementTimeoutMs);
}

QString IcgSql(const char* name)
{
    QFile file(QStringLiteral(":/icg/sql/") + QLatin1String(name));
    // A missing resource throws instead of yielding empty SQL that would fail later with a less
    // clear message.
    if (!file.open(QIODevice::ReadOnly))
        throw TIcgDbError(TIcgFailure::Other,
                          QStringLiteral("SQL file %1 is missing from the program").arg(QLatin1String(name)));
    return QString::fromUtf8(file.readAll()).trimmed();
}
