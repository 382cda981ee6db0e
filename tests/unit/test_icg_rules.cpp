// ICG rules outside the database: occupant names, charge prices, the ODBC connection string and the kinds of
// database failures.
#include "drivers/icg/icgconnection.h"
#include "drivers/icg/icgdatabase.h"
#include "drivers/icg/icgrules.h"

#include <gtest/gtest.h>

namespace {

TEST(IcgRules, OccupantNames)
{
    // The two readings of one text differ. IcgComparedName turns the comma into a space and keeps
    // the blank that followed it, hence two spaces here, while IcgReportedName splits at the comma
    // and trims both parts.
    EXPECT_EQ(IcgComparedName("SMITH, JOHN"), "SMITH  JOHN");
    EXPECT_EQ(IcgReportedName("SMITH, JOHN").firstName, "JOHN");
    EXPECT_EQ(IcgReportedName("SMITH, JOHN").surname, "SMITH");
    EXPECT_EQ(IcgComparedName("X;SMITH,JOHN"), "SMITH JOHN"); // no second ";": to the end
    EXPECT_EQ(IcgComparedName("X;SMITH,JOHN;Y"), "SMITH JOHN");
    // IcgReportedName gives ";" no meaning, so the prefix stays in the surname, where
    // IcgComparedName starts reading after the first ";".
    EXPECT_EQ(IcgReportedName("X;SMITH,JOHN").surname, "X;SMITH");
    EXPECT_EQ(IcgReportedName("X;SMITH,JOHN").firstName, "JOHN");
    // Without a comma there is nothing to split on: the whole text becomes the first name and the
    // surname stays empty.
    EXPECT_EQ(IcgReportedName("JOHN SMITH").firstName, "JOHN SMITH");
    EXPECT_EQ(IcgReportedName("JOHN SMITH").surname, "");
    // A second comma ends the first name, so "C" does not reach it.
    EXPECT_EQ(IcgReportedName("A, B, C").firstName, "B");
}

TEST(IcgRules, PricesOfEachRule)
{
    // The hotspot price 12.10 already holds 21 % tax, so the net price is 12.10 / 1.21 = 10. The
    // article price of 99 is far from both results, so using it by mistake would show.
    const TIcgChargePrices withTax = IcgChargePrices(TIcgChargeRule::HotspotPriceWithTax, 99, 21, 12.10);
    EXPECT_NEAR(withTax.precio, 10, 1e-12);
    EXPECT_NEAR(withTax.precioIva, 12.10, 1e-12);
    EXPECT_NEAR(withTax.importe, 10, 1e-12);
    EXPECT_NEAR(withTax.importeIva, 12.10, 1e-12);
    const TIcgChargePrices withoutTax = IcgChargePrices(TIcgChargeRule::HotspotPriceWithoutTax, 99, 21, 10);
    // Here 10 is the net hotspot price and the tax goes on top: 10 * 1.21 = 12.10.
    EXPECT_NEAR(withoutTax.precioIva, 12.10, 1e-12);
    // A tax percentage below 100 still counts (no integer division).
    const TIcgChargePrices article = IcgChargePrices(TIcgChargeRule::ArticlePrice, 10, 7, 55);
    // The article rule takes the 10 and leaves the hotspot price of 55 aside. The taxed amount is
    // 10 * 1.07 = 10.7; a factor of 7 / 100 in integers would be 0 and leave it at 10.
    EXPECT_NEAR(article.precio, 10, 1e-12);
    EXPECT_NEAR(article.importeIva, 10.7, 1e-12);
    // With the first flag false, a true second flag does not move the rule away from ArticlePrice.
    // The second flag picks between the two procedures below once the first is true.
    EXPECT_EQ(IcgChargeRuleFor(false, true), TIcgChargeRule::ArticlePrice);
    EXPECT_STREQ(IcgChargeProcedure(IcgChargeRuleFor(true, false)), "InsertCarrecsHabitacio2");
    EXPECT_STREQ(IcgChargeProcedure(IcgChargeRuleFor(true, true)), "InsertCarrecsHabitacio3");
}

TEST(IcgConnection, OdbcStringFromTheStoredText)
{
    // A stored value ends at the first ";", so the password read from this text is "p". The piece
    // "w}d" has no "=" and leaves no trace in the ODBC string.
    const QByteArray sqlAuth = "Provider=SQLOLEDB;Persist Security Info=False;User ID=hs;Password=p;w}d;"
                               "Data Source=db1,1444;Workstation ID=FRONT;Use Encryption for Data=False;";
    const TIcgConnectionSettings s = ParseIcgConnectionText(sqlAuth);
    // "db1,1444" is split at the comma, because the FreeTDS string carries the port under its own
    // PORT key.
    EXPECT_EQ(s.server, "db1");
    EXPECT_EQ(s.port, "1444");
    EXPECT_FALSE(s.windowsAuthentication);
    EXPECT_EQ(IcgOdbcConnectionString(s, QStringLiteral("FreeTDS")),
              "DRIVER={FreeTDS};SERVER={db1};PORT=1444;TDS_Version=7.3;ClientCharset=UTF-8;UID={hs};PWD={p};"
              "DATABASE=master;APP=Roomgate;WSID={FRONT};");

    // Integrated Security=SSPI selects Windows authentication, so Trusted_Connection=Yes takes the
    // place of UID and PWD. The text names no workstation, and WSID is then left out instead of
    // being written empty.
    const QByteArray windowsAuth =
        "Provider=SQLOLEDB;Integrated Security=SSPI;Persist Security Info=False;User ID=;"
        "Password=;Data Source=db1;";
    const QString windows = IcgOdbcConnectionString(ParseIcgConnectionText(windowsAuth),
                                                    QStringLiteral("ODBC Driver 18 for SQL Server"));
    EXPECT_EQ(windows,
              "DRIVER={ODBC Driver 18 for SQL Server};SERVER={db1};Encrypt=no;Trusted_Connection=Yes;"
              "DATABASE=master;APP=Roomgate;");
}

TEST(IcgConnection, PasswordLeftOutOfTheLog)
{
    TIcgConnectionSettings s;
    s.server = QStringLiteral("db1");
    s.user = QStringLiteral("hs");
    s.password = QStringLiteral("se;cr}et");
    const QString odbc = IcgOdbcConnectionString(s, QStringLiteral("FreeTDS"));
    // Braces keep the ";" inside the value, and a "}" within them is doubled so that it does not
    // end the value: se;cr}et becomes {se;cr}}et}.
    EXPECT_TRUE(odbc.contains(QStringLiteral("PWD={se;cr}}et}")));
    const QString logged = WithoutPassword(odbc);
    EXPECT_FALSE(logged.contains(QStringLiteral("se;cr"))) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("UID={hs}")));
    // The stored provider text, with its "Password" key and no braces, goes through the same
    // function. The key goes together with its value and ";", so the neighbouring pairs still join
    // up.
    EXPECT_EQ(WithoutPassword(QStringLiteral("Provider=SQLOLEDB;User ID=a;Password=b;Data Source=c;")),
              "Provider=SQLOLEDB;User ID=a;Data Source=c;");
}

TEST(IcgFailures, KindOfEachSqlState)
{
    // The call is part of the key because one state can mean two things: HYT00 is a lost link
    // while opening but a Timeout on a statement. The first two characters do not decide either,
    // since 08001 and 08004 share them and differ in kind.
    const struct {
        const char* state;
        TIcgCall call;
        TIcgFailure kind;
    } cases[] = {
        {"08001", TIcgCall::Open, TIcgFailure::LinkLost}, // could not connect
        {"08S01", TIcgCall::Open, TIcgFailure::LinkLost}, // link failed during the login
        {"HYT00", TIcgCall::Open, TIcgFailure::LinkLost}, // login time-out
        {"HYT01", TIcgCall::Open, TIcgFailure::LinkLost},
        {"08004", TIcgCall::Open, TIcgFailure::Other}, // the server refused the connection
        {"28000", TIcgCall::Open, TIcgFailure::Other}, // login failed
        {"42000", TIcgCall::Open, TIcgFailure::Other},
        {"01000", TIcgCall::Open, TIcgFailure::Other}, // driver manager: driver not found
        {"IM002", TIcgCall::Open, TIcgFailure::Other},
        {"", TIcgCall::Open, TIcgFailure::Other},
        {"08S01", TIcgCall::Statement, TIcgFailure::LinkLost},
        {"08003", TIcgCall::Statement, TIcgFailure::LinkLost},
        {"HYT00", TIcgCall::Statement, TIcgFailure::Timeout},
        {"HYT01", TIcgCall::Statement, TIcgFailure::Timeout},
        {"42S02", TIcgCall::Statement, TIcgFailure::Other},
        {"", TIcgCall::Statement, TIcgFailure::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IcgFailureForSqlState(QLatin1String(c.state), c.call), c.kind)
            << c.state << (c.call == TIcgCall::Open ? " on open" : " on a statement");
}

} // namespace
