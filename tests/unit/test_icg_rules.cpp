// ICG rules outside the database: occupant names, charge prices and the ODBC connection string.
#include "drivers/icg/icgconnection.h"
#include "drivers/icg/icgrules.h"

#include <gtest/gtest.h>

namespace {

TEST(IcgRules, OccupantNames)
{
    EXPECT_EQ(IcgComparedName("SMITH, JOHN"), "SMITH  JOHN");
    EXPECT_EQ(IcgReportedName("SMITH, JOHN").firstName, "JOHN");
    EXPECT_EQ(IcgReportedName("SMITH, JOHN").surname, "SMITH");
    EXPECT_EQ(IcgComparedName("X;SMITH,JOHN"), "SMITH JOHN"); // no second ";": to the end
    EXPECT_EQ(IcgComparedName("X;SMITH,JOHN;Y"), "SMITH JOHN");
    EXPECT_EQ(IcgReportedName("X;SMITH,JOHN").surname, "X;SMITH");
    EXPECT_EQ(IcgReportedName("X;SMITH,JOHN").firstName, "JOHN");
    EXPECT_EQ(IcgReportedName("JOHN SMITH").firstName, "JOHN SMITH");
    EXPECT_EQ(IcgReportedName("JOHN SMITH").surname, "");
    EXPECT_EQ(IcgReportedName("A, B, C").firstName, "B");
}

TEST(IcgRules, PricesOfEachRule)
{
    const TIcgChargePrices withTax = IcgChargePrices(TIcgChargeRule::HotspotPriceWithTax, 99, 21, 12.10);
    EXPECT_NEAR(withTax.precio, 10, 1e-12);
    EXPECT_NEAR(withTax.precioIva, 12.10, 1e-12);
    EXPECT_NEAR(withTax.importe, 10, 1e-12);
    EXPECT_NEAR(withTax.importeIva, 12.10, 1e-12);
    const TIcgChargePrices withoutTax = IcgChargePrices(TIcgChargeRule::HotspotPriceWithoutTax, 99, 21, 10);
    EXPECT_NEAR(withoutTax.precioIva, 12.10, 1e-12);
    // A tax percentage below 100 still counts (no integer division).
    const TIcgChargePrices article = IcgChargePrices(TIcgChargeRule::ArticlePrice, 10, 7, 55);
    EXPECT_NEAR(article.precio, 10, 1e-12);
    EXPECT_NEAR(article.importeIva, 10.7, 1e-12);
    EXPECT_EQ(IcgChargeRuleFor(false, true), TIcgChargeRule::ArticlePrice);
    EXPECT_STREQ(IcgChargeProcedure(IcgChargeRuleFor(true, false)), "InsertCarrecsHabitacio2");
    EXPECT_STREQ(IcgChargeProcedure(IcgChargeRuleFor(true, true)), "InsertCarrecsHabitacio3");
}

TEST(IcgConnection, OdbcStringFromTheStoredText)
{
    const QByteArray sqlAuth = "Provider=SQLOLEDB;Persist Security Info=False;User ID=hs;Password=p;w}d;"
                               "Data Source=db1,1444;Workstation ID=FRONT;Use Encryption for Data=False;";
    const TIcgConnectionSettings s = ParseIcgConnectionText(sqlAuth);
    EXPECT_EQ(s.server, "db1");
    EXPECT_EQ(s.port, "1444");
    EXPECT_FALSE(s.windowsAuthentication);
    EXPECT_EQ(IcgOdbcConnectionString(s, QStringLiteral("FreeTDS")),
              "DRIVER={FreeTDS};SERVER={db1};PORT=1444;TDS_Version=7.3;ClientCharset=UTF-8;UID={hs};PWD={p};"
              "DATABASE=master;APP=Roomgate;WSID={FRONT};");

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
    EXPECT_TRUE(odbc.contains(QStringLiteral("PWD={se;cr}}et}")));
    const QString logged = WithoutPassword(odbc);
    EXPECT_FALSE(logged.contains(QStringLiteral("se;cr"))) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("UID={hs}")));
    EXPECT_EQ(WithoutPassword(QStringLiteral("Provider=SQLOLEDB;User ID=a;Password=b;Data Source=c;")),
              "Provider=SQLOLEDB;User ID=a;Data Source=c;");
}

} // namespace
