#include "drivers/icg/icgdatabase.h"

#include "drivers/icg/icgodbcdatabase.h"

#include <QFile>
#include <QMutex>
#include <QSqlError>

namespace {
QMutex g_factoryLock;
TIcgDatabaseFactory g_factory;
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
    m_db = QSqlDatabase();
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
}

void TIcgDatabase::Open()
{
    Close();
    if (!m_db.isValid()) {
        m_db = QSqlDatabase::addDatabase(QtDriver(), m_connectionName);
        ConfigureConnection(m_db);
    }
    SetStates(IcgStates::Connecting);
    try {
        BeforeOpen();
    } catch (...) {
        SetStates(IcgStates::Closed);
        throw;
    }
    const bool opened = m_db.open();
    SetStates(opened ? IcgStates::Open : IcgStates::Closed);
    if (!opened)
        Fail(m_db.lastError(), nullptr);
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

void TIcgDatabase::Fail(const QSqlError& error, QSqlQuery* query)
{
    const TIcgFailure kind = Classify(error, query);
    const QString text = error.text().trimmed();
    if (!IsOpen())
        SetStates(IcgStates::Closed);
    else
        SetStates(IcgStates::Open);
    throw TIcgDbError(kind, text.isEmpty() ? QStringLiteral("unknown database error") : text);
}

QSqlQuery TIcgDatabase::Exec(const QString& sql, const QVariantList& values)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        Fail(query.lastError(), &query);
    for (const QVariant& v : values)
        query.addBindValue(v);
    BeforeExec(query);
    SetStates(IcgStates::Open | IcgStates::Executing);
    if (!query.exec())
        Fail(query.lastError(), &query);
    SetStates(query.isSelect() ? IcgStates::Open | IcgStates::Fetching : IcgStates::Open);
    return query;
}

void TIcgDatabase::ExecBatch(const QString& sql)
{
    QSqlQuery query(m_db);
    SetStates(IcgStates::Open | IcgStates::Executing);
    if (!query.exec(sql))
        Fail(query.lastError(), &query);
    SetStates(IcgStates::Open);
}

QVariant TIcgDatabase::Scalar(const QString& sql, const QVariantList& values)
{
    QSqlQuery query = Exec(sql, values);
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
    if (!file.open(QIODevice::ReadOnly))
        throw TIcgDbError(TIcgFailure::Other,
                          QStringLiteral("SQL file %1 is missing from the program").arg(QLatin1String(name)));
    return QString::fromUtf8(file.readAll()).trimmed();
}
