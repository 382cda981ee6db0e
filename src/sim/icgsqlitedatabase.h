#pragma once
#include "drivers/icg/icgdatabase.h"

#include <QSqlDatabase>
#include <QString>
#include <atomic>
#include <memory>

// What the server's tests do to the network between the gateway and the stand-in.
struct TIcgSqliteLink {
    std::atomic<bool> down{false};
    std::atomic<int> opensToFail{0};
};

// A stand-in for the SQL Server behind an ICG PMS, on SQLite: one database file holds the icgHTM tables
// the gateway reads and writes, and the gateway's views (the same joins and conditions) and charge
// procedures (the same price rules and checks, run as statements inside a transaction). The driver
// reaches it through the same database interface as the real server.
class TIcgSqliteServer {
public:
    explicit TIcgSqliteServer(const QString& file);
    ~TIcgSqliteServer();

    const QString& file() const { return m_file; }
    // The icgHTM tables, empty (idempotent).
    void CreatePmsTables();
    // A sample hotel: room 101 SMITH, JOHN and room 102 JONES, MARY in house (state 3, with a charge
    // line each), room 103 whose stay ended yesterday, article 7 "Internet 24h" (PNETO 10, tax type 1 with
    // IVA 21) at rate 2.
    void AddSampleHotel();
    // One reservation line with a first charge line; arrival and departure relative to now.
    void AddStay(int reservation, const QString& room, const QString& occupant, int arrivalDays,
                 int departureDays, int state = 3);
    void AddArticle(int code, const QString& description, double listPrice, int taxType, double taxPercent);

    // Rows of a query on the server's own connection (for tests and the simulator).
    QList<QVariantMap> Rows(const QString& sql) const;
    void Exec(const QString& sql) const;
    // Holds a write lock from another connection: every statement of the gateway waits on it.
    void HoldLock();
    void ReleaseLock();
    // While down, opening fails as on a server that cannot be reached and every statement fails as a
    // broken connection would.
    void SetLinkDown(bool down) { m_link->down.store(down); }
    // The next count opens fail as on a server that cannot be reached; statements are not touched.
    void FailNextOpens(int count) { m_link->opensToFail.store(count); }

    TIcgDatabaseFactory Factory() const;

private:
    QString m_file;
    QString m_connectionName;
    std::shared_ptr<TIcgSqliteLink> m_link;
};

class TIcgSqliteDatabase : public TIcgDatabase {
public:
    TIcgSqliteDatabase(const QString& file, std::shared_ptr<TIcgSqliteLink> link, TIcgStateFlags states,
                       int statementTimeoutMs);

    int OccupiedLines(const QString& room) override;
    QStringList OccupantsInHouse(const QString& room) override;
    std::optional<int> Charge(TIcgChargeRule rule, const QString& room, const QString& articleCode,
                              double price) override;
    QString DescriptionForLog() const override { return QStringLiteral("SQLite ") + m_file; }

protected:
    bool GatewayDatabaseExists() override;
    void CreateGatewayDatabase() override;
    bool GatewayObjectExists(const QString& name) override;
    void CreateGatewayObject(const QString& name) override;
    QString QtDriver() const override { return QStringLiteral("QSQLITE"); }
    void ConfigureConnection(QSqlDatabase& db) override;
    TIcgFailure ClassifyOpenFailure(const QSqlError& error) override;
    TIcgFailure ClassifyStatementFailure(const QSqlError& error, QSqlQuery& query) override;
    void BeforeOpen() override;

private:
    void ThrowIfLinkDown();
    QString m_file;
    std::shared_ptr<TIcgSqliteLink> m_link;
};
