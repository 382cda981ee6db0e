// The settings tables' CSV form: the exact bytes written and every reading rule.
#include "base/text8bit.h"
#include "config/settingsschema.h"
#include "config/settingstable.h"
#include "test_config_example.h"

#include <QRandomGenerator>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A table with the schema's fields and no record yet, used both for StoreRecord and as the target
// that FromCsv reads into.
TSettingsTable Defined(TTableId id)
{
    return TSettingsTable(TableFields(id));
}

TEST(ConfigTable, ProtelDefaultsWriteTheExampleByteForByte)
{
    TSettingsTable main = Defined(TTableId::Main);
    // Only seven fields get a value. The others must come out as never set, which the format keeps
    // apart from an empty text, so the byte comparison also covers the fields left out.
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
        {TTableId::GenericXml,
         "RoomgateKestrowin.AConfig",
         {{"KW_XML_Port", "String", 20},
          {"KW_XML_GVerify", "String", 100},
          {"KW_XML_AddPayment", "String", 100}}},
        {TTableId::Cmnet,
         "RoomgateCMNET.AConfig",
         {{"GuestFile", "String", 255}, {"PaymentFile", "String", 255}}},
        {TTableId::Fidelio,
         "RoomgateFidelio.AConfig",
         {{"User", "String", 255},
          {"Pass", "String", 255},
          {"WebServicePath", "String", 255},
          {"DepartmentCode", "String", 255},
          {"Currency", "String", 10},
          {"Description", "String", 50}}},
        {TTableId::Icg,
         "RoomgateICG.AConfig",
         {{"SQLServer", "String", 255},
          {"Auth", "Integer", 0},
          {"Port", "String", 10},
          {"User", "String", 255},
          {"Pass", "String", 255},
          {"HSPricesCheked", "Boolean", 0},
          {"HSTaxCheked", "Boolean", 0},
          {"CodArt", "String", 255},
          {"Desc", "String", 255}}},
        {TTableId::Winhms,
         "RoomgateWINHMS.AConfig",
         {{"Port", "String", 10}, {"Naration", "String", 40}, {"RavenueID", "String", 3}}},
        {TTableId::OperaXmlPos,
         "RoomgateMicrosXML.AConfig",
         {{"Port", "String", 10},
          {"WorkstationID", "String", 20},
          {"RavenueCenter", "String", 10},
          {"WaiterID", "String", 10},
          {"PaymentMethod", "String", 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(TableFileName(c.id), QString::fromLatin1(c.file));
        QByteArray expected = "\"@@FILE VERSION@@\",\"251\"\r\n\"@@TABLEDEF START@@\"\r\n";
        QByteArray header;
        for (const Field& f : c.fields) {
            // The width follows from the type: a String uses its size, a Boolean 5 and an Integer
            // 10. So WorkstationID gets 20, HSPricesCheked 5 and Auth 10, although the last two
            // have size 0.
            const QByteArray width = QByteArray::number(f.size                            ? f.size
                                                        : qstrcmp(f.type, "Boolean") == 0 ? 5
                                                                                          : 10);
            // Each definition is one quoted value, so the quotes within it are doubled. Auth gives
            // the line "Auth=Integer,0,""Auth"","""",10,Data,""""".
            expected += QByteArray("\"") + f.name + "=" + f.type + "," + QByteArray::number(f.size) +
                        ",\"\"" + f.name + "\"\",\"\"\"\"," + width + ",Data,\"\"\"\"\"\r\n";
            header += QByteArray("\"") + f.name + "\",";
        }
        // With no record stored, the file ends after the header line. The header has a comma after
        // its last column too.
        expected +=
            "\"@@INDEXDEF START@@\"\r\n\"@@INDEXDEF END@@\"\r\n\"@@TABLEDEF END@@\"\r\n" + header + "\r\n";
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
    // Writing the table again must give the same bytes. If reading turned a value never set into
    // an empty text or 0, quotes would appear in the record.
    EXPECT_EQ(t.ToCsv(), kProtelExample);
}

// Every table round-trips texts with the characters the format escapes or quotes, and values never set.
TEST(ConfigTable, EveryTableRoundTripsAwkwardTextsAndNeverSetValues)
{
    // These hold the escape sign, CR, LF, NUL, quotes, the separator, and texts that look like
    // escapes. The NUL text gives its length of 6, since a plain literal would end at the NUL. The
    // last one is set but empty, which must read back apart from never set.
    const QList<QByteArray> awkward = {"/verify?room=*%20x",
                                       "a\"b\"\"c",
                                       "line1\r\nline2",
                                       "cr\ronly",
                                       QByteArray("nul\0in", 6),
                                       "100%",
                                       "%c%n%0 literal",
                                       "comma,inside",
                                       ""};
    for (TTableId id : AllTables()) {
        for (int skip = 0; skip < 2; ++skip) {
            TSettingsTable t = Defined(id);
            QList<QPair<QByteArray, QVariant>> values;
            int n = 0;
            for (const TFieldDef& f : t.fields()) {
                // n is raised after the test, so the first field is left out when skip is 0 and
                // set when skip is 1. Over both rounds each field is once set and once unset. In
                // the switch n counts from 1, so a first Integer gets -1000.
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
                // An unset text and an empty one both read as empty through String, so whether a
                // value is set is compared separately.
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
    // The percent sign is doubled, CR becomes %c, LF %n and NUL %0, and quotes are doubled as in
    // plain CSV. So %20 in the text becomes %%20 and is not taken for an escape. The NUL is added
    // on its own, because a literal would lose it.
    t.StoreRecord({{"S", QByteArray("a%20b\r\n\"q\"") + QByteArray(1, '\0')}});
    EXPECT_TRUE(t.ToCsv().endsWith("\"S\",\r\n\"a%%20b%c%n\"\"q\"\"%0\",\r\n"));
}

TEST(ConfigTable, LongTextsAreCutToTheFieldSize)
{
    TSettingsTable t = Defined(TTableId::Main);
    // The field holds four characters. The cut happens when the value is stored, so it shows in
    // memory before any file is written, and no error is raised.
    t.StoreRecord({{"IQ_WorkStationNum", QByteArray("123456")}});
    EXPECT_EQ(t.String("IQ_WorkStationNum"), "1234");
}

// Reading rules: separators, quoting, header matching, skipped columns, booleans, file definitions.
TEST(ConfigTable, ReadingRules)
{
    // All cases share these three fields. Flag carries two flags, REQ and RO, between the width
    // and Data, to show that the reader collects what stands there.
    const QByteArray def = "\"@@FILE VERSION@@\",\"251\"\n\"@@TABLEDEF START@@\"\n"
                           "\"Port=String,10,\"\"Port\"\",\"\"\"\",10,Data,\"\"\"\"\"\n"
                           "\"Flag=Boolean,0,\"\"Flag\"\",\"\"\"\",5,REQ,RO,Data,\"\"\"\"\"\n"
                           "\"Num=Integer,0,\"\"Num\"\",\"\"\"\",10,Data,\"\"\"\"\"\n"
                           "\"@@INDEXDEF START@@\"\n\"@@INDEXDEF END@@\"\n\"@@TABLEDEF END@@\"\n";
    // Each body is a header line and a record. A column that the header lacks leaves its field
    // unset, which reads as false or 0. Only the exact word True makes a Boolean true: "true"
    // reads as false, without an error. In the NUL case a bar marks the place and is replaced
    // afterwards, because the literal would end at a NUL.
    struct Case {
        const char* what;
        QByteArray body;
        QByteArray port;
        bool flag;
        qint32 num;
    } cases[] = {
        {"LF separators", "\"Port\",\"Flag\",\"Num\",\n\"85\",\"True\",\"7\",\n", "85", true, 7},
        {"CR separators and empty lines", "\r\r\"Port\",\"Flag\",\"Num\",\r\r\"85\",\"False\",\"7\",\r", "85",
         false, 7},
        {"NUL separators",
         QByteArray("\"Port\",\"Flag\",\"Num\",|\"85\",\"True\",\"-3\",").replace('|', '\0'), "85", true, -3},
        {"header in other case", "\"PORT\",\"flag\",\"nUm\",\r\n\"85\",\"True\",\"7\",\r\n", "85", true, 7},
        {"unknown column skipped",
         "\"Extra\",\"Port\",\"Flag\",\"Num\",\r\n\"zz\",\"85\",\"True\",\"7\",\r\n", "85", true, 7},
        {"columns in another order", "\"Num\",\"Port\",\r\n\"9\",\"85\",\r\n", "85", false, 9},
        {"boolean only for exact True", "\"Port\",\"Flag\",\"Num\",\r\n\"85\",\"true\",\"7\",\r\n", "85",
         false, 7},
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
    // The text has no definition block, so the fields passed in stay in force, and the header says
    // which one of them has a value.
    const TSettingsTable t =
        TSettingsTable::FromCsv("\"KW_XML_Port\",\r\n\"86\",\r\n", Defined(TTableId::GenericXml));
    EXPECT_EQ(t.fields().size(), 3);
    EXPECT_EQ(t.String("KW_XML_Port"), "86");
    EXPECT_FALSE(t.IsSet("KW_XML_GVerify"));
}

TEST(ConfigTable, FailuresThrow)
{
    // The text stops after the header, so the checks below can add a record line of their own.
    const QByteArray head =
        "\"@@TABLEDEF START@@\"\r\n\"N=Integer,0,\"\"N\"\",\"\"\"\",10,Data,\"\"\"\"\"\r\n"
        "\"@@TABLEDEF END@@\"\r\n\"N\",\r\n";
    // "12x" is refused as a whole, not read as 12.
    EXPECT_THROW(TSettingsTable::FromCsv(head + "\"12x\",\r\n", TSettingsTable()), std::runtime_error);
    // An unknown type is refused while the definition is read, even with no header or record after
    // it.
    EXPECT_THROW(TSettingsTable::FromCsv(
                     "\"@@TABLEDEF START@@\"\r\n\"D=Date,0,\"\"D\"\",\"\"\"\",10,Data,\"\"\"\"\"\r\n"
                     "\"@@TABLEDEF END@@\"\r\n",
                     TSettingsTable()),
                 std::runtime_error);
    const TSettingsTable t = TSettingsTable::FromCsv(head + "\"12\",\r\n", TSettingsTable());
    EXPECT_THROW(t.String("Address"), std::runtime_error); // a field start-up reads is missing
    // A copy, because StoreRecord needs a table that can change. The unknown field throws, and the
    // value 12 must survive the failed call.
    TSettingsTable writable = t;
    EXPECT_THROW(writable.StoreRecord({{"Missing", 1}}), std::runtime_error);
    EXPECT_EQ(writable.Integer("N"), 12);
}

} // namespace

namespace {

// Found by fuzzing: a file that defines a field twice read back differently after a rewrite.
TEST(ConfigTable, AFieldDefinedTwiceIsADamagedTable)
{
    // The table and its writer accept the double field; the refusal comes on reading, where a
    // value could belong to either one.
    TSettingsTable twice(QList<TFieldDef>{TFieldDef::String("User", 50), TFieldDef::String("Pass", 50),
                                          TFieldDef::String("User", 50)});
    twice.StoreRecord({{"Pass", QByteArray("p")}});
    const QByteArray bytes = twice.ToCsv();
    EXPECT_THROW(TSettingsTable::FromCsv(bytes, TSettingsTable(TableFields(TTableId::Fidelio))),
                 std::runtime_error);
    QByteArray differentCase = bytes;
    differentCase.replace("\"User=", "\"uSER=");
    EXPECT_THROW(TSettingsTable::FromCsv(differentCase, TSettingsTable(TableFields(TTableId::Fidelio))),
                 std::runtime_error);
}

// A definition block without a field holds nothing: the table is damaged (a rewrite would not read back).
TEST(ConfigTable, ADefinitionWithoutFieldsIsADamagedTable)
{
    // The header names columns that the ICG table has, yet the read throws. An empty definition
    // block is not treated like a missing one, where the table's own fields would be used.
    const QByteArray file = "\"@@FILE VERSION@@\",\"251\"\r\n\"@@TABLEDEF START@@\"\r\n"
                            "\"@@INDEXDEF START@@\"\r\n\"@@INDEXDEF END@@\"\r\n\"@@TABLEDEF END@@\"\r\n"
                            "\"SQLServer\",\"Auth\"\r\n\"db\",\"0\"\r\n";
    EXPECT_THROW(TSettingsTable::FromCsv(file, TSettingsTable(TableFields(TTableId::Icg))),
                 std::runtime_error);
}

// A definition whose flag or kind holds a comma or a quote (a hand-edited or damaged file) is written so
// that it reads back as it was, and a rewrite leaves the same bytes.
TEST(ConfigTable, DefinitionValuesWithCommasAndQuotesReadBackTheSame)
{
    // Flags are quoted twice: once inside the definition, and once because the definition is
    // itself a quoted value. ""q""""x"" loses the outer doubling to give "q""x", and that reads as
    // q"x.
    const QByteArray file =
        "\"@@FILE VERSION@@\",\"251\"\r\n"
        "\"@@TABLEDEF START@@\"\r\n"
        "\"Port=String,10,\"\"Port\"\",\"\"\"\",10,\"\"a,b\"\",\"\"q\"\"\"\"x\"\",Data,\"\"\"\"\"\r\n"
        "\"@@INDEXDEF START@@\"\r\n\"@@INDEXDEF END@@\"\r\n\"@@TABLEDEF END@@\"\r\n"
        "\"Port\",\r\n\"91\",\r\n";
    const TSettingsTable read = TSettingsTable::FromCsv(file, TSettingsTable());
    ASSERT_EQ(read.fields().size(), 1);
    EXPECT_EQ(read.fields().first().flags, QByteArrayList({"a,b", "q\"x"}));
    // The first rewrite is the yardstick: reading it and writing it again must change no byte, so
    // repeated saves do not alter the flags.
    const QByteArray written = read.ToCsv();
    const TSettingsTable again = TSettingsTable::FromCsv(written, TSettingsTable());
    EXPECT_EQ(again.fields().first().flags, read.fields().first().flags);
    EXPECT_EQ(again.ToCsv(), written);
}

} // namespace

namespace {

// ---- The store's reader: a table file exactly as the gateway writes it, or damaged ----

TSettingsTable ReadStored(const QByteArray& bytes, TTableId id)
{
    // The rule depends on the table. A main table may come with fewer fields than the schema
    // lists, while for Fidelio a missing field is damage.
    return TSettingsTable::FromStoredCsv(bytes, TableFields(id), StoredDefinitionRule(id));
}

// A table of `id` with a value in every field, as the gateway writes it.
QByteArray WrittenWithValues(TTableId id)
{
    TSettingsTable t = Defined(id);
    QList<QPair<QByteArray, QVariant>> values;
    int n = 0;
    for (const TFieldDef& f : t.fields()) {
        ++n;
        switch (f.type) {
        case TFieldDef::TType::Integer: values.append({f.name, n}); break;
        case TFieldDef::TType::Boolean: values.append({f.name, n % 2 == 0}); break;
        case TFieldDef::TType::String:
            // The uncut text holds a quote, a percent sign and a comma, so shortened files also
            // break off within doubled quotes and escapes. RavenueID, the third Winhms field with
            // size 3, gets v3 and a quote.
            values.append({f.name, cutTo("v" + QByteArray::number(n) + "\"q%,x", f.size)});
            break;
        }
    }
    t.StoreRecord(values);
    return t.ToCsv();
}

// The line of `file` that starts with `start`, with its line end.
QByteArray LineOf(const QByteArray& file, const QByteArray& start)
{
    // The line end before the text is part of the search, so only the start of a line matches, and
    // the 2 steps over it. The text must be there, and not in the first line, since no line end
    // precedes that one.
    const qsizetype from = file.indexOf("\r\n" + start) + 2;
    return file.mid(from, file.indexOf("\r\n", from) + 2 - from);
}

TEST(ConfigStoredTable, WhatTheGatewayWritesReadsBackAndEveryCutOfItIsDamaged)
{
    for (TTableId id : AllTables()) {
        SCOPED_TRACE(TableFileName(id).toStdString());
        const QByteArray file = WrittenWithValues(id);
        const TSettingsTable back = ReadStored(file, id);
        EXPECT_EQ(back.ToCsv(), file);
        EXPECT_EQ(back.fields().size(), TableFields(id).size());
        // Without its last line end the record is still whole; any shorter cut loses a part of the file.
        EXPECT_EQ(ReadStored(file.left(file.size() - 2), id).ToCsv(), file);
        // Starts with an empty file and goes up to the whole file less its last comma and line
        // end, so even a record that lacks just that comma is refused.
        for (qsizetype n = 0; n < file.size() - 2; ++n)
            EXPECT_THROW(ReadStored(file.left(n), id), std::runtime_error) << "cut to " << n << " bytes";
    }
    EXPECT_EQ(ReadStored(kProtelExample, TTableId::Main).ToCsv(), kProtelExample); // values never set
}

TEST(ConfigStoredTable, RandomBytesAreDamaged)
{
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator random(3000);
    for (int round = 0; round < 20; ++round) {
        QByteArray bytes(3000, '\0');
        for (char& c : bytes)
            c = char(random.bounded(256));
        for (TTableId id : AllTables())
            EXPECT_THROW(ReadStored(bytes, id), std::runtime_error) << TableFileName(id).toStdString();
    }
}

// One change to a file the gateway wrote: read as it was, or damaged.
TEST(ConfigStoredTable, ALayoutOtherThanTheTablesOwnIsDamaged)
{
    using TEdit = std::function<QByteArray(QByteArray)>;
    const auto replace = [](const QByteArray& from, const QByteArray& to) -> TEdit {
        // The texts are captured by value, because the edit runs after the arguments of this call
        // are gone.
        return [from, to](QByteArray file) {
            // An edit whose text is not found would hand over an unchanged file, and a case
            // expected to read would pass without testing anything. This check makes it fail.
            EXPECT_TRUE(file.contains(from)) << from.constData();
            return file.replace(from, to);
        };
    };
    TSettingsTable fidelio = Defined(TTableId::Fidelio);
    fidelio.StoreRecord({{"User", QByteArray("u")},
                         {"Pass", QByteArray("p")},
                         {"WebServicePath", QByteArray("/w")},
                         {"DepartmentCode", QByteArray("INT")},
                         {"Currency", QByteArray("EUR")},
                         {"Description", QByteArray("Internet")}});
    const QByteArray fidelioFile = fidelio.ToCsv();
    // These lines are taken from the written file with their line ends, so cases can remove,
    // double or swap them whole. The comma after "User" tells the header from the definition line,
    // where an equals sign follows the name.
    const QByteArray currency = LineOf(fidelioFile, "\"Currency=");
    const QByteArray description = LineOf(fidelioFile, "\"Description=");
    const QByteArray header = LineOf(fidelioFile, "\"User\",");
    const QByteArray record = LineOf(fidelioFile, "\"u\",");
    TSettingsTable icg = Defined(TTableId::Icg);
    // Supplies what the Fidelio table lacks, since that one has only texts: an Integer and a
    // Boolean of each value.
    icg.StoreRecord({{"Auth", 1}, {"HSPricesCheked", true}, {"HSTaxCheked", false}});
    struct Case {
        const char* what;
        TTableId id;
        TEdit edit;
        bool damaged;
    };
    // Sizes are tested at the limit: Currency holds 10 characters, so EURO-DOLLAR with 11 is
    // damage and EURO-DOLLA with 10 is read. An unset value is nothing between two commas; a
    // quoted empty one counts as given, and is no valid Integer. The case without a definition
    // skips 20 bytes, the closing definition line with its line end, and so leaves the header and
    // the record.
    const Case cases[] = {
        {"another field type", TTableId::Fidelio, replace("\"Currency=String,10,", "\"Currency=Integer,10,"),
         true},
        {"another field size", TTableId::Fidelio,
         replace("\"Currency=String,10,\"\"Currency\"\",\"\"\"\",10,",
                 "\"Currency=String,11,\"\"Currency\"\",\"\"\"\",11,"),
         true},
        {"another display width", TTableId::Fidelio, replace("\"\"\"\",10,Data", "\"\"\"\",12,Data"), true},
        {"another display name", TTableId::Fidelio, replace(",\"\"Currency\"\",", ",\"\"Money\"\","), true},
        {"a field flag", TTableId::Fidelio, replace("\"\"\"\",10,Data", "\"\"\"\",10,REQ,Data"), true},
        {"a field missing", TTableId::Fidelio, replace(currency, ""), true},
        {"a field the table lacks", TTableId::Fidelio,
         replace(description, description + QByteArray(description).replace("Description", "Remark")), true},
        {"two fields swapped", TTableId::Fidelio, replace(currency + description, description + currency),
         true},
        {"a field defined twice", TTableId::Fidelio, replace(currency, currency + currency), true},
        {"no version line", TTableId::Fidelio, replace("\"@@FILE VERSION@@\",\"251\"\r\n", ""), true},
        {"another version", TTableId::Fidelio, replace("\"251\"", "\"250\""), true},
        {"an index", TTableId::Fidelio,
         replace("\"@@INDEXDEF START@@\"\r\n", "\"@@INDEXDEF START@@\"\r\n\"I=User\"\r\n"), true},
        {"no definition", TTableId::Fidelio,
         [&](QByteArray file) { return file.mid(file.indexOf("\"@@TABLEDEF END@@\"\r\n") + 20); }, true},
        {"a header column missing", TTableId::Fidelio, replace("\"Description\",\r\n", "\r\n"), true},
        {"header columns swapped", TTableId::Fidelio,
         replace("\"Currency\",\"Description\",", "\"Description\",\"Currency\","), true},
        {"a header without its last comma", TTableId::Fidelio,
         replace("\"Description\",\r\n", "\"Description\"\r\n"), true},
        {"no record", TTableId::Fidelio, replace(record, ""), true},
        {"two records", TTableId::Fidelio, replace(record, record + record), true},
        {"a value too many", TTableId::Fidelio, replace("\"Internet\",", "\"Internet\",\"x\","), true},
        {"a value too few", TTableId::Fidelio, replace("\"Internet\",", ""), true},
        {"a text longer than its field", TTableId::Fidelio, replace("\"EUR\"", "\"EURO-DOLLAR\""), true},
        {"a quote that does not close", TTableId::Fidelio, replace("\"Internet\",", "\"Internet,"), true},
        {"text after a closing quote", TTableId::Fidelio, replace("\"EUR\",", "\"EUR\"x,"), true},
        {"a Boolean neither True nor False", TTableId::Icg, replace("\"True\"", "\"yes\""), true},
        {"a Boolean in another case", TTableId::Icg, replace("\"False\"", "\"false\""), true},
        {"an Integer that is no number", TTableId::Icg, replace("\"1\"", "\"one\""), true},
        {"an Integer never set but quoted", TTableId::Icg, replace("\"1\"", "\"\""), true},
        {"the header in other case", TTableId::Fidelio, replace(header, header.toUpper()), false},
        {"LF line ends", TTableId::Fidelio, replace("\r\n", "\n"), false},
        {"empty lines between", TTableId::Fidelio, replace("\r\n", "\r\n\r\n"), false},
        {"a value never set", TTableId::Fidelio, replace("\"EUR\",", ","), false},
        {"a text as long as its field", TTableId::Fidelio, replace("\"EUR\"", "\"EURO-DOLLA\""), false},
        {"unquoted values", TTableId::Fidelio, replace(record, "u,p,/w,INT,EUR,Internet,\r\n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray file = c.edit(c.id == TTableId::Fidelio ? fidelioFile : icg.ToCsv());
        if (c.damaged) {
            EXPECT_THROW(ReadStored(file, c.id), std::runtime_error);
            continue;
        }
        const TSettingsTable t = ReadStored(file, c.id);
        EXPECT_EQ(t.fields().size(), TableFields(c.id).size());
        // The cases that still read all use the Fidelio table, and none of their edits changes
        // these two values; the one left unset is Currency.
        EXPECT_EQ(t.String("User"), "u");
        EXPECT_EQ(t.String("Description"), "Internet");
    }
}

// Older versions wrote the main table with fewer fields: those read (start-up upgrades them), as long
// as each is one of the table's, defined as the table defines it, in its order.
TEST(ConfigStoredTable, AnOlderMainTableReadsWithItsFewerFields)
{
    const QList<TFieldDef> all = TableFields(TTableId::Main);
    // A list cut from the front keeps both the order and each definition, so only the number of
    // fields differs from the schema.
    TSettingsTable older(all.mid(0, 7));
    older.StoreRecord({{"InterfaceID", 1}, {"Address", QByteArray("pms")}});
    const QByteArray file = older.ToCsv();
    const TSettingsTable read = ReadStored(file, TTableId::Main);
    EXPECT_EQ(read.fields().size(), 7);
    EXPECT_EQ(read.String("Address"), "pms");
    EXPECT_FALSE(read.HasField("IQ_Port"));
    // The same bytes fail under the rule that asks for all fields, so it is the main table's own
    // rule that lets the short list through.
    EXPECT_THROW(TSettingsTable::FromStoredCsv(file, all, TDefinitionRule::AllFields), std::runtime_error);

    // Fewer fields alone would be accepted, so each list of two breaks one other condition. The
    // last has Address with size 40, where the table has 50. InterfaceID is in all three, which
    // the StoreRecord below needs.
    for (const QList<TFieldDef>& fields :
         {QList<TFieldDef>{all[1], all[0]},                        // out of order
          QList<TFieldDef>{all[0], TFieldDef::String("Extra", 5)}, // not the table's
          QList<TFieldDef>{all[0], TFieldDef::String("Address", 40)}}) {
        TSettingsTable other(fields);
        other.StoreRecord({{"InterfaceID", 1}});
        EXPECT_THROW(ReadStored(other.ToCsv(), TTableId::Main), std::runtime_error)
            << fields[1].name.toStdString();
    }
}

} // namespace
