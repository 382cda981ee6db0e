// The settings tables' CSV form: the exact bytes written and every reading rule.
#include "config/settingsschema.h"
#include "config/settingstable.h"
#include "engine/text8bit.h"

#include <gtest/gtest.h>

namespace {

const QByteArray kProtelExample =
    "\"@@FILE VERSION@@\",\"251\"\r\n"
    "\"@@TABLEDEF START@@\"\r\n"
    "\"InterfaceID=Integer,0,\"\"InterfaceID\"\",\"\"\"\",10,Data,\"\"\"\"\"\r\n"
    "\"Address=String,50,\"\"Address\"\",\"\"\"\",50,Data,\"\"\"\"\"\r\n"
    "\"Protel_Port=String,20,\"\"Protel_Port\"\",\"\"\"\",20,Data,\"\"\"\"\"\r\n"
    "\"Protel_Outlet=Integer,0,\"\"Protel_Outlet\"\",\"\"\"\",10,Data,\"\"\"\"\"\r\n"
    "\"Protel_User=Integer,0,\"\"Protel_User\"\",\"\"\"\",10,Data,\"\"\"\"\"\r\n"
    "\"Protel_TaxClassification=Integer,0,\"\"Protel_TaxClassification\"\",\"\"\"\",10,Data,\"\"\"\"\"\r\n"
    "\"Clarity_SSL=Boolean,0,\"\"Clarity_SSL\"\",\"\"\"\",5,Data,\"\"\"\"\"\r\n"
    "\"Clarity_User=String,50,\"\"Clarity_User\"\",\"\"\"\",50,Data,\"\"\"\"\"\r\n"
    "\"Clarity_Password=String,50,\"\"Clarity_Password\"\",\"\"\"\",50,Data,\"\"\"\"\"\r\n"
    "\"Clarity_wlapp=String,50,\"\"Clarity_wlapp\"\",\"\"\"\",50,Data,\"\"\"\"\"\r\n"
    "\"Clarity_SERVICE=String,50,\"\"Clarity_SERVICE\"\",\"\"\"\",50,Data,\"\"\"\"\"\r\n"
    "\"Clarity_MGWLPN=String,50,\"\"Clarity_MGWLPN\"\",\"\"\"\",50,Data,\"\"\"\"\"\r\n"
    "\"Product_Categ_Group=Integer,0,\"\"Product_Categ_Group\"\",\"\"\"\",10,Data,\"\"\"\"\"\r\n"
    "\"IQ_Port=String,20,\"\"IQ_Port\"\",\"\"\"\",20,Data,\"\"\"\"\"\r\n"
    "\"IQ_WorkStationNum=String,4,\"\"IQ_WorkStationNum\"\",\"\"\"\",4,Data,\"\"\"\"\"\r\n"
    "\"IQ_WorkStation=String,14,\"\"IQ_WorkStation\"\",\"\"\"\",14,Data,\"\"\"\"\"\r\n"
    "\"Micros_Port=String,20,\"\"Micros_Port\"\",\"\"\"\",20,Data,\"\"\"\"\"\r\n"
    "\"Micros_WorkStationNum=String,4,\"\"Micros_WorkStationNum\"\",\"\"\"\",4,Data,\"\"\"\"\"\r\n"
    "\"Micros_WorkStation=String,14,\"\"Micros_WorkStation\"\",\"\"\"\",14,Data,\"\"\"\"\"\r\n"
    "\"@@INDEXDEF START@@\"\r\n"
    "\"@@INDEXDEF END@@\"\r\n"
    "\"@@TABLEDEF END@@\"\r\n"
    "\"InterfaceID\",\"Address\",\"Protel_Port\",\"Protel_Outlet\",\"Protel_User\",\"Protel_TaxClassification\","
    "\"Clarity_SSL\",\"Clarity_User\",\"Clarity_Password\",\"Clarity_wlapp\",\"Clarity_SERVICE\",\"Clarity_MGWLPN\","
    "\"Product_Categ_Group\",\"IQ_Port\",\"IQ_WorkStationNum\",\"IQ_WorkStation\",\"Micros_Port\","
    "\"Micros_WorkStationNum\",\"Micros_WorkStation\",\r\n"
    "\"1\",\"127.0.0.1\",\"5006\",\"1\",\"1\",\"2\",,,,,,,\"1\",,,,,,,\r\n";

TSettingsTable Defined(TTableId id) { return TSettingsTable(TableFields(id)); }

TEST(ConfigTable, ProtelDefaultsWriteTheExampleByteForByte)
{
    TSettingsTable main = Defined(TTableId::Main);
    main.StoreRecord({{"InterfaceID", 1},
                      {"Address", QByteArray("127.0.0.1")},
                      {"Protel_Port", QByteArray("5006")},
                      {"Protel_Outlet", 1},
                      {"Protel_User", 1},
                      {"Protel_TaxClassification", 2},
                      {"Product_Categ_Group", 1}});
    EXPECT_EQ(main.ToCsv(), kProtelExample);
}

TEST(ConfigTable, ExampleReadsBackWithNeverSetValuesEmpty)
{
    const TSettingsTable t = TSettingsTable::FromCsv(kProtelExample, Defined(TTableId::Main));
    EXPECT_EQ(t.Integer("InterfaceID"), 1);
    EXPECT_EQ(t.String("Address"), "127.0.0.1");
    EXPECT_EQ(t.Integer("Protel_TaxClassification"), 2);
    EXPECT_FALSE(t.IsSet("Clarity_User"));
    EXPECT_EQ(t.String("Clarity_User"), "");
    EXPECT_FALSE(t.Boolean("Clarity_SSL"));
    EXPECT_EQ(t.ToCsv(), kProtelExample);
}

// Every table round-trips texts with the characters the format escapes or quotes, and values never set.
TEST(ConfigTable, EveryTableRoundTripsAwkwardTextsAndNeverSetValues)
{
    const QList<QByteArray> awkward = {"/verify?room=*%20x", "a\"b\"\"c", "line1\r\nline2", "cr\ronly",
                                       QByteArray("nul\0in", 6), "100%", "%c%n%0 literal", "comma,inside", ""};
    for (TTableId id : AllTables()) {
        for (int skip = 0; skip < 2; ++skip) {
            TSettingsTable t = Defined(id);
            QList<QPair<QByteArray, QVariant>> values;
            int n = 0;
            for (const TFieldDef& f : t.fields()) {
                if (n++ % 2 == skip)
                    continue; // leave every other field never set
                switch (f.type) {
                case TFieldDef::TType::Integer: values.append({f.name, -n * 1000}); break;
                case TFieldDef::TType::Boolean: values.append({f.name, n % 3 == 0}); break;
                case TFieldDef::TType::String:
                    values.append({f.name, cutTo(awkward[n % awkward.size()], f.size)});
                    break;
                }
            }
            t.StoreRecord(values);
            const TSettingsTable back = TSettingsTable::FromCsv(t.ToCsv(), Defined(id));
            ASSERT_EQ(back.RecordCount(), 1) << TableFileName(id).toStdString();
            for (const TFieldDef& f : t.fields()) {
                SCOPED_TRACE(TableFileName(id).toStdString() + " " + f.name.toStdString());
                EXPECT_EQ(back.IsSet(f.name), t.IsSet(f.name));
                EXPECT_EQ(back.Value(f.name), t.Value(f.name));
            }
            EXPECT_EQ(back.ToCsv(), t.ToCsv());
        }
    }
}

TEST(ConfigTable, EscapesAreWrittenAsTheFormatSays)
{
    TSettingsTable t(QList<TFieldDef>{TFieldDef::String("S", 100)});
    t.StoreRecord({{"S", QByteArray("a%20b\r\n\"q\"") + QByteArray(1, '\0')}});
    EXPECT_TRUE(t.ToCsv().endsWith("\"S\",\r\n\"a%%20b%c%n\"\"q\"\"%0\",\r\n"));
}

TEST(ConfigTable, LongTextsAreCutToTheFieldSize)
{
    TSettingsTable t = Defined(TTableId::Main);
    t.StoreRecord({{"IQ_WorkStationNum", QByteArray("123456")}});
    EXPECT_EQ(t.String("IQ_WorkStationNum"), "1234");
}

// Reading rules: separators, quoting, header matching, skipped columns, booleans, file definitions.
TEST(ConfigTable, ReadingRules)
{
    const QByteArray def = "\"@@FILE VERSION@@\",\"251\"\n\"@@TABLEDEF START@@\"\n"
                           "\"Port=String,10,\"\"Port\"\",\"\"\"\",10,Data,\"\"\"\"\"\n"
                           "\"Flag=Boolean,0,\"\"Flag\"\",\"\"\"\",5,REQ,RO,Data,\"\"\"\"\"\n"
                           "\"Num=Integer,0,\"\"Num\"\",\"\"\"\",10,Data,\"\"\"\"\"\n"
                           "\"@@INDEXDEF START@@\"\n\"@@INDEXDEF END@@\"\n\"@@TABLEDEF END@@\"\n";
    struct Case {
        const char* what;
        QByteArray body;
        QByteArray port;
        bool flag;
        qint32 num;
    } cases[] = {
        {"LF separators", "\"Port\",\"Flag\",\"Num\",\n\"85\",\"True\",\"7\",\n", "85", true, 7},
        {"CR separators and empty lines", "\r\r\"Port\",\"Flag\",\"Num\",\r\r\"85\",\"False\",\"7\",\r", "85", false, 7},
        {"NUL separators", QByteArray("\"Port\",\"Flag\",\"Num\",|\"85\",\"True\",\"-3\",").replace('|', '\0'), "85", true, -3},
        {"header in other case", "\"PORT\",\"flag\",\"nUm\",\r\n\"85\",\"True\",\"7\",\r\n", "85", true, 7},
        {"unknown column skipped", "\"Extra\",\"Port\",\"Flag\",\"Num\",\r\n\"zz\",\"85\",\"True\",\"7\",\r\n", "85", true, 7},
        {"columns in another order", "\"Num\",\"Port\",\r\n\"9\",\"85\",\r\n", "85", false, 9},
        {"boolean only for exact True", "\"Port\",\"Flag\",\"Num\",\r\n\"85\",\"true\",\"7\",\r\n", "85", false, 7},
        {"doubled quotes and comma inside", "\"Port\",\r\n\"a\"\"b,c\",\r\n", "a\"b,c", false, 0},
        {"no trailing comma", "\"Port\",\"Num\"\r\n\"85\",\"7\"\r\n", "85", false, 7},
        {"unquoted values", "Port,Num,\r\n85,7,\r\n", "85", false, 7},
        {"escapes", "\"Port\",\r\n\"%%1%c\",\r\n", "%1\r", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file's definition replaces the table's fields (here a table defined with none).
        const TSettingsTable t = TSettingsTable::FromCsv(def + c.body, TSettingsTable());
        ASSERT_EQ(t.fields().size(), 3);
        EXPECT_EQ(t.fields()[1].flags, (QList<QByteArray>{"REQ", "RO"}));
        EXPECT_EQ(t.String("Port"), c.port);
        EXPECT_EQ(t.Boolean("Flag"), c.flag);
        EXPECT_EQ(t.Integer("Num"), c.num);
    }
}

TEST(ConfigTable, AFileWithoutDefinitionKeepsTheTablesFields)
{
    const TSettingsTable t =
        TSettingsTable::FromCsv("\"KW_XML_Port\",\r\n\"86\",\r\n", Defined(TTableId::GenericXml));
    EXPECT_EQ(t.fields().size(), 3);
    EXPECT_EQ(t.String("KW_XML_Port"), "86");
    EXPECT_FALSE(t.IsSet("KW_XML_GVerify"));
}

TEST(ConfigTable, FailuresThrow)
{
    const QByteArray head = "\"@@TABLEDEF START@@\"\r\n\"N=Integer,0,\"\"N\"\",\"\"\"\",10,Data,\"\"\"\"\"\r\n"
                            "\"@@TABLEDEF END@@\"\r\n\"N\",\r\n";
    EXPECT_THROW(TSettingsTable::FromCsv(head + "\"12x\",\r\n", TSettingsTable()), std::runtime_error);
    EXPECT_THROW(TSettingsTable::FromCsv("\"@@TABLEDEF START@@\"\r\n\"D=Date,0,\"\"D\"\",\"\"\"\",10,Data,\"\"\"\"\"\r\n"
                                         "\"@@TABLEDEF END@@\"\r\n",
                                         TSettingsTable()),
                 std::runtime_error);
    const TSettingsTable t = TSettingsTable::FromCsv(head + "\"12\",\r\n", TSettingsTable());
    EXPECT_THROW(t.String("Address"), std::runtime_error); // a field start-up reads is missing
    TSettingsTable writable = t;
    EXPECT_THROW(writable.StoreRecord({{"Missing", 1}}), std::runtime_error);
    EXPECT_EQ(writable.Integer("N"), 12);
}

} // namespace
