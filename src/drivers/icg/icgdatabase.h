#pragma once
#include "drivers/icg/icgrules.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// How a database call failed; the driver answers each kind differently.
enum class TIcgFailure {
    LinkLost, // the connection broke or the server could not be reached: reconnect
    Timeout,  // the statement ran past its time-out
    Other,    // anything else the server or the driver reported
};

class TIcgDbError : public std::runtime_error {
public:
    TIcgDbError(TIcgFailure kind, const QString& text) : std::runtime_error(text.toStdString()), m_kind(kind)
    {}
    TIcgFailure kind() const { return m_kind; }
    QString text() const { return QString::fromStdString(what()); }

private:
    TIcgFailure m_kind;
};

// Which call failed: opening the connection or a statement on it.
enum class TIcgCall { Open, Statement };

// The kind of a failure by the SQLSTATE of its first diagnostic record. An open that could not reach the
// server (08001, 08S01, a login time-out) is a lost link; one the server answered and refused is not.
// Statements: a time-out (HYT00, HYT01) is Timeout, any 08xxx a lost link.
TIcgFailure IcgFailureForSqlState(const QString& sqlState, TIcgCall call);

// Connection state flags, as ConnectionStates reports them.
namespace IcgStates {
constexpr int Closed = 1, Open = 2, Connecting = 4, Executing = 8, Fetching = 16;
}
using TIcgStateFlags = std::shared_ptr<std::atomic<int>>;

// What the ICG driver asks of the SQL Server holding icgHTM and the gateway's own database. Used on
// the driver's worker thread only (a QSqlDatabase belongs to the thread that opened it). Every call
// throws TIcgDbError when the database fails.
class TIcgDatabase {
public:
    TIcgDatabase(TIcgStateFlags states, int statementTimeoutMs);
    virtual ~TIcgDatabase();
    TIcgDatabase(const TIcgDatabase&) = delete;
    TIcgDatabase& operator=(const TIcgDatabase&) = delete;

    void Open();
    // After a broken connection: closes it (errors ignored) and opens it again. A failure is not
    // classified again: the link is known to be down.
    void Reopen();
    void Close();
    bool IsOpen() const;

    // Creates whatever of the gateway's own database is missing, on every configuration, so a set-up
    // that failed part-way is completed later; the database options are set only when the database
    // itself is created.
    struct TPrepared {
        bool databaseCreated = false;
        QStringList objectsCreated;
    };
    TPrepared PrepareGatewayDatabase();
    // The views and procedures of the gateway's database, in the order they are created.
    static const QStringList& GatewayObjects();
    // Reservation lines of hotel 1 in state 3 for the room (one per charge line).
    virtual int OccupiedLines(const QString& room) = 0;
    // Stored names of the room's occupants whose stay includes the server's current time.
    virtual QStringList OccupantsInHouse(const QString& room) = 0;
    // Runs the rule's charge procedure; its return value (nullopt when it gave none).
    virtual std::optional<int> Charge(TIcgChargeRule rule, const QString& room, const QString& articleCode,
                                      double price) = 0;

    // The connection as the log may show it (no password).
    virtual QString DescriptionForLog() const = 0;
    int statementTimeoutMs() const { return m_statementTimeoutMs; }

protected:
    virtual bool GatewayDatabaseExists() = 0;
    virtual void CreateGatewayDatabase() = 0; // with its options
    virtual bool GatewayObjectExists(const QString& name) = 0;
    virtual void CreateGatewayObject(const QString& name) = 0;

    // The QtSql driver ("QODBC") and the set-up of the connection before it is first opened.
    virtual QString QtDriver() const = 0;
    virtual void ConfigureConnection(QSqlDatabase& db) = 0;
    // Map a failed open and a failed statement to their kind.
    virtual TIcgFailure ClassifyOpenFailure(const QSqlError& error) = 0;
    virtual TIcgFailure ClassifyStatementFailure(const QSqlError& error, QSqlQuery& query) = 0;
    // Called before the connection opens; may throw TIcgDbError.
    virtual void BeforeOpen() {}
    // Called after prepare and before exec: the place to give the statement its time-out.
    virtual void BeforeExec(QSqlQuery&) {}

    // One parameterised statement; throws on failure. Rows are read by the caller while the fetching flag is
    // set.
    QSqlQuery Exec(const QString& sql, const QVariantList& values = {});
    // A batch without parameters (set-up scripts).
    void ExecBatch(const QString& sql);
    // The first column of the first row, invalid when there is no row.
    QVariant Scalar(const QString& sql, const QVariantList& values = {});
    [[noreturn]] void Fail(TIcgFailure kind, const QSqlError& error);
    [[noreturn]] void FailStatement(QSqlQuery& query);
    void SetStates(int flags) { m_states->store(flags); }
    QSqlDatabase& db() { return m_db; }

private:
    bool OpenConnection();

    TIcgStateFlags m_states;
    int m_statementTimeoutMs;
    QString m_connectionName;
    QSqlDatabase m_db;
};

// Creates the database of a stored connection text, on the calling thread.
using TIcgDatabaseFactory = std::function<std::unique_ptr<TIcgDatabase>(const QByteArray& connectionText,
                                                                        TIcgStateFlags, int timeoutMs)>;
// Production always uses ODBC; tests put the SQLite stand-in in its place (an empty one restores ODBC).
void SetIcgDatabaseFactoryForTests(TIcgDatabaseFactory factory);
std::unique_ptr<TIcgDatabase> CreateIcgDatabase(const QByteArray& connectionText, TIcgStateFlags states,
                                                int statementTimeoutMs);

// The text of one of the driver's SQL files (":/icg/sql/NAME").
QString IcgSql(const char* name);
