/*
 * Imitates the hotel server's SQL database with a SQLite file, seen from two sides.
 * TIcgSqliteServer fills the tables, can lock the file and hands out a factory; TIcgSqliteDatabase
 * is the gateway's connection, which creates the views and procedure records, looks up rooms and
 * books charges. Both share a TIcgSqliteLink, whose down flag and opensToFail counter make calls
 * fail on demand. CreateGatewayDatabase has to run before CreateGatewayObject can record a
 * procedure, and Charge needs the hotel tables, the room and article views and that record.
 */
#include "sim/icgsqlitedatabase.h"

#include "base/clock.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>

namespace {

// Numbers the connection names, because Qt keeps connections in one process-wide list and a
// repeated name would replace the earlier connection.
std::atomic<int> g_serverConnections{0};

// Dates are text with the largest unit first and fixed widths, so SQLite's text comparison puts
// them in time order: '2024-03-09 23:00:00' sorts before '2024-03-10 01:00:00'. OccupantsInHouse
// relies on this, so DaysFromNow must keep the same format.
QString ServerNow()
{
    return TClock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
QString DaysFromNow(int days)
{
    return TClock::now().addDays(days).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Column order matters: Charge inserts its 58 values into HRESERVASCARGOS by position, and AddStay
// and AddArticle fill the other tables by position too. A column added, dropped or moved here
// needs the same change there.
const char* const kPmsTables[] = {
    "CREATE TABLE IF NOT EXISTS HRESERVAS (IDHOTEL INTEGER, SERIE TEXT, IDRESERVA INTEGER, IDLINEA INTEGER, "
    "HABITACION TEXT, FECHAENTRADA TEXT, FECHASALIDA TEXT, ESTADO INTEGER)",
    "CREATE TABLE IF NOT EXISTS HOCUPANTESRESERVA (IDHOTEL INTEGER, SERIE TEXT, IDRESERVA INTEGER, IDLINEA "
    "INTEGER, "
    "nompersona TEXT)",
    "CREATE TABLE IF NOT EXISTS ARTICULOS (CODARTICULO INTEGER, DESCRIPCION TEXT, TIPOIMPUESTO INTEGER, "
    "REFPROVEEDOR TEXT)",
    "CREATE TABLE IF NOT EXISTS IMPUESTOS (TIPOIVA INTEGER, IVA REAL, REQ REAL)",
    "CREATE TABLE IF NOT EXISTS PRECIOSVENTA (CODARTICULO INTEGER, PNETO REAL, IDTARIFAV INTEGER)",
    "CREATE TABLE IF NOT EXISTS HRESERVASCARGOS (IDHOTEL INTEGER, SERIE TEXT, IDRESERVA INTEGER, IDLINEA "
    "INTEGER, "
    "IDPERIODO INTEGER, DESDE TEXT, IDLIN INTEGER, TIPOARTICULO TEXT, CODARTICULO INTEGER, TALLA TEXT, COLOR "
    "TEXT, "
    "REFERENCIA TEXT, DESCRIPCION TEXT, UNIDADES REAL, IDTARIFAV INTEGER, CODTEMPORADA INTEGER, PRECIO REAL, "
    "PRECIOIVA REAL, PRECIODEFECTO REAL, FACTORMONEDA REAL, DTO REAL, TIPOIMPUESTO INTEGER, IVA REAL, REQ "
    "REAL, "
    "IMPORTE REAL, IMPORTEIVA REAL, CODMONEDA INTEGER, SERIEFAC TEXT, NUMEROFAC INTEGER, NFAC TEXT, SERIEALB "
    "TEXT, "
    "NUMEROALB INTEGER, NALB TEXT, NUMLINALB INTEGER, FECHAFAC TEXT, CODCLIENTE INTEGER, CODPERSONA INTEGER, "
    "FACTURADO INTEGER, REGIMENNEN TEXT, CERRADO TEXT, REGIMENBEBE TEXT, SUPLEMENTO TEXT, CODALMACEN TEXT, "
    "PRECIOBASE REAL, SERIERES TEXT, NUMERORES INTEGER, NRES TEXT, AFECTACOCINA TEXT, IDHOTELOCUPANTE TEXT, "
    "SERIEOCUPANTE TEXT, IDRESERVAOCUPANTE TEXT, IDLINEAOCUPANTE TEXT, ORDENOCUPANTE TEXT, IDPERIODOREL "
    "TEXT, "
    "IDLINREL TEXT, IDOCUPANTE INTEGER, ESPAQUETE TEXT, VISIBLE TEXT)",
};

// The gateway's views, as on the real server (SQLite spelling).
QString ViewSql(const QString& name)
{
    // A row is a charge line of a reservation in state 3, not a stay, so a reservation without
    // charge lines is absent. IDLINASS is the number that follows this line: IDLIN 1 gives 2.
    if (name == QLatin1String("HABITACIONES_OCUPADAS"))
        return QStringLiteral(
            "CREATE VIEW HABITACIONES_OCUPADAS AS SELECT R.HABITACION, C.IDHOTEL, C.SERIE, C.IDRESERVA, "
            "C.IDLINEA, "
            "C.IDLIN, C.IDLIN + 1 AS IDLINASS, R.FECHAENTRADA, R.FECHASALIDA FROM HRESERVASCARGOS AS C "
            "INNER JOIN HRESERVAS AS R ON C.IDHOTEL = R.IDHOTEL AND C.SERIE = R.SERIE AND C.IDRESERVA = "
            "R.IDRESERVA "
            "AND C.IDLINEA = R.IDLINEA WHERE C.IDHOTEL = 1 AND R.ESTADO = 3");
    if (name == QLatin1String("OCUPANTSRESERVA"))
        return QStringLiteral(
            "CREATE VIEW OCUPANTSRESERVA AS SELECT R.FECHAENTRADA, R.FECHASALIDA, R.HABITACION, O.nompersona "
            "FROM HRESERVAS AS R INNER JOIN HOCUPANTESRESERVA AS O ON R.IDHOTEL = O.IDHOTEL AND R.SERIE = "
            "O.SERIE "
            "AND R.IDRESERVA = O.IDRESERVA AND R.IDLINEA = O.IDLINEA");
    // The condition on P.IDTARIFAV drops rows where the outer join found no price, so an article
    // needs a price in tariff 2, and its tax type in IMPUESTOS, to appear.
    if (name == QLatin1String("ARTICLES"))
        return QStringLiteral(
            "CREATE VIEW ARTICLES AS SELECT A.CODARTICULO, A.DESCRIPCION, A.TIPOIMPUESTO, I.IVA, I.REQ, "
            "P.PNETO, "
            "A.REFPROVEEDOR, P.IDTARIFAV FROM ARTICULOS AS A INNER JOIN IMPUESTOS AS I ON A.TIPOIMPUESTO = "
            "I.TIPOIVA "
            "LEFT OUTER JOIN PRECIOSVENTA AS P ON A.CODARTICULO = P.CODARTICULO WHERE P.IDTARIFAV = 2");
    return {};
}

// Counts one down unless it is already zero; whether there was one to take.
bool TakeOne(std::atomic<int>& count)
{
    // A failed exchange reloads n, so the loop tests the fresh value and stops when another thread
    // took the last one. A count of 2 gives true, true, then false, and stays at 0.
    int n = count.load();
    while (n > 0 && !count.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0;
}

} // namespace

// ---------------------------------------------------------------- the server side

TIcgSqliteServer::TIcgSqliteServer(const QString& file)
    : m_file(file), m_connectionName(QStringLiteral("icg-sqlite-server-%1").arg(++g_serverConnections)),
      m_link(std::make_shared<TIcgSqliteLink>())
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(file);
    db.open();
}

TIcgSqliteServer::~TIcgSqliteServer()
{
    {
        // The handle lives in its own block because removeDatabase must run after the last
        // QSqlDatabase copy is gone; false keeps the lookup from reopening the connection.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

void TIcgSqliteServer::Exec(const QString& sql) const
{
    QSqlQuery q(QSqlDatabase::database(m_connectionName));
    if (!q.exec(sql))
        throw std::runtime_error(("stand-in: " + sql + ": " + q.lastError().text()).toStdString());
}

QList<QVariantMap> TIcgSqliteServer::Rows(const QString& sql) const
{
    QSqlQuery q(QSqlDatabase::database(m_connectionName));
    if (!q.exec(sql))
        throw std::runtime_error(("stand-in: " + sql + ": " + q.lastError().text()).toStdString());
    QList<QVariantMap> rows;
    while (q.next()) {
        QVariantMap row;
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            row.insert(r.fieldName(i), r.value(i));
        rows << row;
    }
    return rows;
}

void TIcgSqliteServer::CreatePmsTables()
{
    for (const char* sql : kPmsTables)
        Exec(QLatin1String(sql));
}

// Adds a stay with one occupant and a first charge line. Days count from now, so -2 and 3 mean
// arrived two days ago and leaving in three. The charge line is needed because
// HABITACIONES_OCUPADAS joins through charge lines: without it the room would not appear there,
// whatever its state.
void TIcgSqliteServer::AddStay(int reservation, const QString& room, const QString& occupant, int arrivalDays,
                               int departureDays, int state)
{
    Exec(QStringLiteral("INSERT INTO HRESERVAS VALUES (1, 'A', %1, 1, '%2', '%3', '%4', %5)")
             .arg(reservation)
             .arg(room, DaysFromNow(arrivalDays), DaysFromNow(departureDays))
             .arg(state));
    // The name is bound as a value, so an apostrophe in it does not end the SQL text.
    QSqlQuery q(QSqlDatabase::database(m_connectionName));
    q.prepare(QStringLiteral("INSERT INTO HOCUPANTESRESERVA VALUES (1, 'A', ?, 1, ?)"));
    q.addBindValue(reservation);
    q.addBindValue(occupant);
    q.exec();
    Exec(
        QStringLiteral("INSERT INTO HRESERVASCARGOS (IDHOTEL, SERIE, IDRESERVA, IDLINEA, IDLIN, DESCRIPCION) "
                       "VALUES (1, 'A', %1, 1, 1, 'Room')")
            .arg(reservation));
}

void TIcgSqliteServer::AddArticle(int code, const QString& description, double listPrice, int taxType,
                                  double taxPercent)
{
    Exec(QStringLiteral("INSERT INTO ARTICULOS VALUES (%1, '%2', %3, 'REF%1')")
             .arg(code)
             .arg(description)
             .arg(taxType));
    // A second row for a tax type would double its articles in ARTICLES. The percentage given
    // first therefore stays, and a later one for the same type is ignored.
    if (Rows(QStringLiteral("SELECT 1 FROM IMPUESTOS WHERE TIPOIVA = %1").arg(taxType)).isEmpty())
        Exec(QStringLiteral("INSERT INTO IMPUESTOS VALUES (%1, %2, 0)").arg(taxType).arg(taxPercent));
    // The list price goes to tariff 2, the one ARTICLES selects, and twice that to tariff 1. The
    // sample article has 10 and 20, so a lookup in the wrong tariff would show.
    Exec(QStringLiteral("INSERT INTO PRECIOSVENTA VALUES (%1, %2, 2)").arg(code).arg(listPrice));
    Exec(QStringLiteral("INSERT INTO PRECIOSVENTA VALUES (%1, %2, 1)").arg(code).arg(listPrice * 2));
}

void TIcgSqliteServer::AddSampleHotel()
{
    CreatePmsTables();
    AddStay(1001, QStringLiteral("101"), QStringLiteral("SMITH, JOHN"), -2, 3);
    AddStay(1002, QStringLiteral("102"), QStringLiteral("JONES, MARY"), -1, 1);
    // This departure was yesterday, so OccupantsInHouse returns nobody for room 103.
    AddStay(1003, QStringLiteral("103"), QStringLiteral("BROWN, PETER"), -5, -1);
    AddArticle(7, QStringLiteral("Internet 24h"), 10, 1, 21);
}

// Locks the file on the server's connection until ReleaseLock commits. With SQLite's default
// rollback journal, the gateway's statements then wait out their busy time-out and fail as HYT00.
// The two calls must alternate: a second HoldLock fails inside the open transaction, and Exec
// throws.
void TIcgSqliteServer::HoldLock()
{
    Exec(QStringLiteral("BEGIN EXCLUSIVE"));
}
void TIcgSqliteServer::ReleaseLock()
{
    Exec(QStringLiteral("COMMIT"));
}

TIcgDatabaseFactory TIcgSqliteServer::Factory() const
{
    // The path and the shared link are captured instead of this, so databases from the factory
    // stay usable after the server object is gone. The byte array argument is ignored.
    const QString file = m_file;
    const auto link = m_link;
    return [file, link](const QByteArray&, TIcgStateFlags states,
                        int timeoutMs) -> std::unique_ptr<TIcgDatabase> {
        return std::make_unique<TIcgSqliteDatabase>(file, link, std::move(states), timeoutMs);
    };
}

// ---------------------------------------------------------------- the gateway side

TIcgSqliteDatabase::TIcgSqliteDatabase(const QString& file, std::shared_ptr<TIcgSqliteLink> link,
                                       TIcgStateFlags states, int statementTimeoutMs)
    : TIcgDatabase(std::move(states), statementTimeoutMs), m_file(file), m_link(std::move(link))
{}

void TIcgSqliteDatabase::ConfigureConnection(QSqlDatabase& db)
{
    // A file in a missing folder cannot be opened: a server that is not there.
    db.setDatabaseName(QFileInfo(m_file).dir().exists() ? m_file : m_file + QStringLiteral("/unreachable"));
    // A statement waits for a lock at most its time-out, as a query time-out would end it.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(statementTimeoutMs()));
}

// The stand-in reports its failures as the SQLSTATEs the ODBC driver gives for the same conditions, so the
// driver sorts them by the same rules.
TIcgFailure TIcgSqliteDatabase::ClassifyOpenFailure(const QSqlError& error)
{
    // SQLITE_CANTOPEN: the file's folder is missing, the stand-in's server that is not there.
    const bool unreachable = error.nativeErrorCode() == QLatin1String("14");
    return IcgFailureForSqlState(unreachable ? QStringLiteral("08001") : QString(), TIcgCall::Open);
}

TIcgFailure TIcgSqliteDatabase::ClassifyStatementFailure(const QSqlError& error, QSqlQuery&)
{
    // The down flag is tested first, so a lock error while the link is down counts as a lost link.
    // Other errors pass on with an empty state.
    QString state;
    if (m_link->down.load())
        state = QStringLiteral("08S01");
    // SQLITE_BUSY and SQLITE_LOCKED: the statement gave up waiting.
    else if (error.nativeErrorCode() == QLatin1String("5") || error.nativeErrorCode() == QLatin1String("6"))
        state = QStringLiteral("HYT00");
    return IcgFailureForSqlState(state, TIcgCall::Statement);
}

void TIcgSqliteDatabase::BeforeOpen()
{
    // TakeOne stands first, so a planned failure is used up even while the link is down. With
    // opensToFail at 2 and the link up, two opens throw and the third goes ahead.
    if (TakeOne(m_link->opensToFail) || m_link->down.load())
        throw TIcgDbError(IcgFailureForSqlState(QStringLiteral("08001"), TIcgCall::Open),
                          QStringLiteral("stand-in: the server does not answer"));
}

// The SQLite file stays readable whatever the flag says, so a lost connection has to be raised by
// hand before a statement runs.
void TIcgSqliteDatabase::ThrowIfLinkDown()
{
    if (m_link->down.load())
        throw TIcgDbError(TIcgFailure::LinkLost,
                          QStringLiteral("stand-in: the connection to the server was lost"));
}

// The gateway database is no file of its own here: the options table, the first thing
// CreateGatewayDatabase makes, stands for it.
bool TIcgSqliteDatabase::GatewayDatabaseExists()
{
    ThrowIfLinkDown();
    return Scalar(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?"),
                  {QStringLiteral("KESTROWIN_OPTIONS")})
        .isValid();
}

void TIcgSqliteDatabase::CreateGatewayDatabase()
{
    ExecBatch(QStringLiteral("CREATE TABLE KESTROWIN_OPTIONS (name TEXT, value TEXT)"));
    ExecBatch(QStringLiteral("INSERT INTO KESTROWIN_OPTIONS VALUES ('RECOVERY', 'SIMPLE')"));
    ExecBatch(QStringLiteral("CREATE TABLE KESTROWIN_PROCEDURES (name TEXT PRIMARY KEY)"));
}

// SQLite has no stored procedures, so they exist as names in a table, while views are looked up in
// SQLite's own catalogue.
bool TIcgSqliteDatabase::GatewayObjectExists(const QString& name)
{
    ThrowIfLinkDown();
    const bool view = !ViewSql(name).isEmpty();
    return Scalar(view ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'view' AND name = ?")
                       : QStringLiteral("SELECT name FROM KESTROWIN_PROCEDURES WHERE name = ?"),
                  {name})
        .isValid();
}

void TIcgSqliteDatabase::CreateGatewayObject(const QString& name)
{
    const QString view = ViewSql(name);
    if (!view.isEmpty())
        ExecBatch(view);
    else
        Exec(QStringLiteral("INSERT INTO KESTROWIN_PROCEDURES VALUES (?)"), {name});
}

// Counts charge lines, not stays or guests: a room with one new stay in state 3 gives 1, and after
// one charge 2. At zero, Charge would find no line and return 1.
int TIcgSqliteDatabase::OccupiedLines(const QString& room)
{
    ThrowIfLinkDown();
    return Scalar(QStringLiteral("SELECT COUNT(*) FROM HABITACIONES_OCUPADAS WHERE HABITACION = ?"), {room})
        .toInt();
}

QStringList TIcgSqliteDatabase::OccupantsInHouse(const QString& room)
{
    ThrowIfLinkDown();
    // One timestamp serves both limits, which are inclusive. The dates alone decide, as
    // OCUPANTSRESERVA does not look at ESTADO.
    const QString now = ServerNow();
    QSqlQuery q = Exec(QStringLiteral("SELECT NOMPERSONA FROM OCUPANTSRESERVA WHERE HABITACION = ? AND "
                                      "FECHAENTRADA <= ? AND FECHASALIDA >= ?"),
                       {room, now, now});
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    SetStates(IcgStates::Open);
    return names;
}

// Does the work of the stored procedure that belongs to the rule. It returns 0 when booked, 1 when
// the room has no occupied line, 2 when the article is not found and 3 when the insert did not add
// exactly one row. A lost link or a procedure that was not recorded throws instead.
std::optional<int> TIcgSqliteDatabase::Charge(TIcgChargeRule rule, const QString& room,
                                              const QString& articleCode, double price)
{
    ThrowIfLinkDown();
    const QString procedure = QLatin1String(IcgChargeProcedure(rule));
    if (!Scalar(QStringLiteral("SELECT name FROM KESTROWIN_PROCEDURES WHERE name = ?"), {procedure})
             .isValid())
        throw TIcgDbError(TIcgFailure::Other,
                          QStringLiteral("Could not find stored procedure '%1'.").arg(procedure));

    QSqlQuery line =
        Exec(QStringLiteral("SELECT IDHOTEL, SERIE, IDRESERVA, IDLINEA, IDLINASS FROM "
                            "HABITACIONES_OCUPADAS WHERE HABITACION = ? ORDER BY IDLIN DESC LIMIT 1"),
             {room});
    if (!line.next())
        return 1;
    // The code arrives as text and SQLite's cast reads its leading digits: '7' and '007' both find
    // article 7, while text without leading digits becomes 0.
    QSqlQuery article =
        Exec(QStringLiteral("SELECT CODARTICULO, DESCRIPCION, TIPOIMPUESTO, IVA, REQ, PNETO, "
                            "REFPROVEEDOR FROM ARTICLES WHERE CODARTICULO = CAST(? AS INTEGER) LIMIT 1"),
             {articleCode});
    if (!article.next())
        return 2;
    const TIcgChargePrices p =
        IcgChargePrices(rule, article.value(5).toDouble(), article.value(3).toDouble(), price);

    // One value per column of HRESERVASCARGOS, in table order, as the insert names no columns; a
    // count that differs from the table's makes SQLite refuse it. UNIDADES is 1 and IDTARIFAV 2,
    // the tariff whose price ARTICLES returned.
    const QVariantList values{line.value(0),
                              line.value(1),
                              line.value(2),
                              line.value(3),
                              1,
                              ServerNow(),
                              line.value(4),
                              "A",
                              article.value(0),
                              ".",
                              ".",
                              article.value(6),
                              article.value(1),
                              1,
                              2,
                              -1,
                              p.precio,
                              p.precioIva,
                              0,
                              1,
                              0,
                              article.value(2),
                              article.value(3),
                              article.value(4),
                              p.importe,
                              p.importeIva,
                              1,
                              "",
                              -1,
                              "B",
                              "",
                              -1,
                              "B",
                              -1,
                              "",
                              0,
                              0,
                              0,
                              "F",
                              "F",
                              "F",
                              "False",
                              "A1",
                              0,
                              "",
                              0,
                              "",
                              "False",
                              "",
                              "",
                              "",
                              "",
                              "",
                              "",
                              "",
                              0,
                              "False",
                              "True"};
    QString markers;
    for (qsizetype i = 0; i < values.size(); ++i)
        markers += i ? QStringLiteral(", ?") : QStringLiteral("?");
    db().transaction();
    try {
        QSqlQuery insert =
            Exec(QStringLiteral("INSERT INTO HRESERVASCARGOS VALUES (%1)").arg(markers), values);
        if (insert.numRowsAffected() != 1) {
            db().rollback();
            return 3;
        }
    } catch (...) {
        // Rolls back before passing the error on, so the connection is not left inside a
        // transaction for the next call.
        db().rollback();
        throw;
    }
    db().commit();
    SetStates(IcgStates::Open);
    return 0;
}
