/*
 * Supplies the SQL Server side of the base class: the queries and charge call, the connection
 * set-up, the statement time-out and the SQLSTATE-based sorting of failures, with one connection
 * string serving both the opening and the extra attempt that classifies a failed one.
 */
#pragma once
#include "drivers/icg/icgconnection.h"
#include "drivers/icg/icgdatabase.h"

// SQL Server through QtSql's ODBC driver: the real path.
class TIcgOdbcDatabase : public TIcgDatabase {
public:
    TIcgOdbcDatabase(const QByteArray& connectionText, TIcgStateFlags states, int statementTimeoutMs);

    int OccupiedLines(const QString& room) override;
    QStringList OccupantsInHouse(const QString& room) override;
    std::optional<int> Charge(TIcgChargeRule rule, const QString& room, const QString& articleCode,
                              double price) override;
    QString DescriptionForLog() const override { return WithoutPassword(m_connectionString); }
    // Still contains the password; logs take DescriptionForLog instead.
    const QString& connectionString() const { return m_connectionString; }

protected:
    bool GatewayDatabaseExists() override;
    void CreateGatewayDatabase() override;
    bool GatewayObjectExists(const QString& name) override;
    void CreateGatewayObject(const QString& name) override;
    QString QtDriver() const override { return QStringLiteral("QODBC"); }
    void ConfigureConnection(QSqlDatabase& db) override;
    TIcgFailure ClassifyOpenFailure(const QSqlError& error) override;
    TIcgFailure ClassifyStatementFailure(const QSqlError& error, QSqlQuery& query) override;
    void BeforeExec(QSqlQuery& query) override;

private:
    // Rounds up, as ODBC counts whole seconds: 1500 ms becomes 2. Never below 1, because 0 would
    // mean no time-out.
    int TimeoutSeconds() const;
    QString m_connectionString;
};
