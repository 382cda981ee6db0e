// The settings tables' CSV form: the exact bytes written and every reading rule.
#include "config/settingsschema.h"
#include "config/settingstable.h"
#include "base/text8bit.h"
#include "test_config_example.h"

#include <gtest/gtest.h>

namespace {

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

// The other tables' files and field lists, in order, as their definition lines spell them.
TEST(ConfigTable, EveryTableDefinesItsFieldsInOrder)
{
    struct Field {
        const char* name;
        const char* type;
        int size;
    };
    struct Case {
        TTableId id;
        const char* file;
        QList<Field> fields;
    } cases[] = {
        {TTableId::GenericXml, "RoomgateKestrowin.AConfig",
         {{"KW_XML_Port", "String", 20}, {"KW_XML_GVerify", "String", 100}, {"KW_XML_AddPayment", "String", 100}}},
        {TTableId::Cmnet, "RoomgateCMNET.AConfig", {{"GuestFile", "String", 255}, {"PaymentFile", "String", 255}}},
        {TTableId::Fidelio, "RoomgateFidelio.AConfig",
         {{"User", "String", 255}, {"Pass", "String", 255}, {"WebServicePath", "String", 255},
          {"DepartmentCode", "String", 255}, {"Currency", "String", 10}, {"Description", "String", 50}}},
        {TTableId::Icg, "RoomgateICG.AConfig",
         {{"SQLServer", "String", 255}, {"Auth", "Integer", 0}, {"Port", "String", 10}, {"User", "String", 255},
          {"Pass", "String", 255}, {"HSPricesCheked", "Boolean", 0}, {"HSTaxCheked", "Boolean", 0},
          {"CodArt", "String", 255}, {"Desc", "String", 255}}},
        {TTableId::Winhms, "RoomgateWINHMS.AConfig",
         {{"Port", "String", 10}, {"Naration", "String", 40}, {"RavenueID", "String", 3}}},
        {TTableId::OperaXmlPos, "RoomgateMicrosXML.AConfig",
         {{"Port", "String", 10}, {"WorkstationID", "String", 20}, {"RavenueCenter", "String", 10},
          {"WaiterID", "String", 10}, {"PaymentMethod", "String", 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(TableFileName(c.id), QString::fromLatin1(c.file));
        QByteArray expected = "\"@@FILE VERSION@@\",\"251\"\r\n\"@@TABLEDEF START@@\"\r\n";
        QByteArray header;
        for (const Field& f : c.fields) {
            const QByteArray width = QByteArray::number(f.size ? f.size : qstrcmp(f.type, "Boolean") == 0 ? 5 : 10);
            expected += QByteArray("\"") + f.name + "=" + f.type + "," + QByteArray::number(f.size) + ",\"\"" + f.name +
                        "\"\",\"\"\"\"," + width + ",Data,\"\"\"\"\"\r\n";
            header += QByteArray("\"") + f.name + "\",";
        }
        expected += "\"@@INDEXDEF START@@\"\r\n\"@@INDEXDEF END@@\"\r\n\"@@TABLEDEF END@@\"\r\n" + header + "\r\n";
        EXPECT_EQ(Defined(c.id).ToCsv(), expected);
    }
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

namespace {

// Found by fuzzing: a file that defines a field twice read back differently after a rewrite.
TEST(ConfigTable, AFieldDefinedTwiceIsADamagedTable)
{
    TSettingsTable twice(QList<TFieldDef>{TFieldDef::String("User", 50), TFieldDef::String("Pass", 50),
                                          TFieldDef::String("User", 50)});
    twice.StoreRecord({{"Pass", QByteArray("p")}});
    const QByteArray bytes = twice.ToCsv();
    EXPECT_THROW(TSettingsTable::FromCsv(bytes, TSettingsTable(TableFields(TTableId::Fidelio))), std::runtime_error);
    QByteArray differentCase = bytes;
    differentCase.replace("\"User=", "\"uSER=");
    EXPECT_THROW(TSettingsTable::FromCsv(differentCase, TSettingsTable(TableFields(TTableId::Fidelio))),
                 std::runtime_error);
}

// A definition block without a field holds nothing: the table is damaged (a rewrite would not read back).
TEST(ConfigTable, ADefinitionWithoutFieldsIsADamagedTable)
{
    const QByteArray file = "\"@@FILE VERSION@@\",\"251\"\r\n\"@@TABLEDEF START@@\"\r\n"
                            "\"@@INDEXDEF START@@\"\r\n\"@@INDEXDEF END@@\"\r\n\"@@TABLEDEF END@@\"\r\n"
                            "\"SQLServer\",\"Auth\"\r\n\"db\",\"0\"\r\n";
    EXPECT_THROW(TSettingsTable::FromCsv(file, TSettingsTable(TableFields(TTableId::Icg))), std::runtime_error);
}

// A definition whose flag or kind holds a comma or a quote (a hand-edited or damaged file) is written so
// that it reads back as it was, and a rewrite leaves the same bytes.
TEST(ConfigTable, DefinitionValuesWithCommasAndQuotesReadBackTheSame)
{
    const QByteArray file = "\"@@FILE VERSION@@\",\"251\"\r\n"
                            "\"@@TABLEDEF START@@\"\r\n"
                            "\"Port=String,10,\"\"Port\"\",\"\"\"\",10,\"\"a,b\"\",\"\"q\"\"\"\"x\"\",Data,\"\"\"\"\"\r\n"
                            "\"@@INDEXDEF START@@\"\r\n\"@@INDEXDEF END@@\"\r\n\"@@TABLEDEF END@@\"\r\n"
                            "\"Port\",\r\n\"91\",\r\n";
    const TSettingsTable read = TSettingsTable::FromCsv(file, TSettingsTable());
    ASSERT_EQ(read.fields().size(), 1);
    EXPECT_EQ(read.fields().first().flags, QByteArrayList({"a,b", "q\"x"}));
    const QByteArray written = read.ToCsv();
    const TSettingsTable again = TSettingsTable::FromCsv(written, TSettingsTable());
    EXPECT_EQ(again.fields().first().flags, read.fields().first().flags);
    EXPECT_EQ(again.ToCsv(), written);
}

} // namespace
