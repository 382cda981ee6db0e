// The settings tables (the general reader and the store's strict one) and pmsini.ini: whatever is
// read, written again reads back the same.
#include "fuzzsupport.h"

#include "config/inidocument.h"
#include "config/plainfiles.h"
#include "config/settingsschema.h"
#include "config/settingstable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <stdexcept>

namespace {

void TableRoundTrip(const QByteArray& bytes, TTableId id)
{
    const TSettingsTable defined(TableFields(id));
    TSettingsTable table(TableFields(id));
    try {
        table = TSettingsTable::FromCsv(bytes, defined);
    } catch (const std::runtime_error&) {
        return;
    }
    const QByteArray written = table.ToCsv();
    TSettingsTable again(TableFields(id));
    try {
        again = TSettingsTable::FromCsv(written, defined);
    } catch (const std::runtime_error&) {
        std::abort(); // what we wrote must read back
    }
    if (again.ToCsv() != written)
        std::abort();
}

// The store's strict reader: what it accepts reads the same with the general reader, and written again
// it reads back byte for byte.
void StoredTableRoundTrip(const QByteArray& bytes, TTableId id)
{
    const TDefinitionRule rule = StoredDefinitionRule(id);
    TSettingsTable table;
    try {
        table = TSettingsTable::FromStoredCsv(bytes, TableFields(id), rule);
    } catch (const std::runtime_error&) {
        return;
    }
    const QByteArray written = table.ToCsv();
    try {
        if (TSettingsTable::FromCsv(bytes, TSettingsTable(TableFields(id))).ToCsv() != written)
            std::abort(); // the two readers disagree
        if (TSettingsTable::FromStoredCsv(written, TableFields(id), rule).ToCsv() != written)
            std::abort();
    } catch (const std::runtime_error&) {
        std::abort(); // what we wrote must read back
    }
}

void IniRoundTrip(const QByteArray& bytes)
{
    const QByteArray once = TIniDocument::Parse(bytes).ToBytes();
    if (TIniDocument::Parse(once).ToBytes() != once)
        std::abort();

    static QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(PlainFileNames::PmsIni);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        f.write(bytes);
    }
    TPmsIni ini;
    try {
        ini = ReadPmsIni(dir.path());
    } catch (const std::runtime_error&) {
        return;
    }
    WritePmsIni(dir.path(), ini);
    const TPmsIni back = ReadPmsIni(dir.path());
    if (back.checkLetters != ini.checkLetters || back.numLetters != ini.numLetters ||
        back.roomOnly != ini.roomOnly || back.settingsAllowList != ini.settingsAllowList)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TFuzzInput input(data, size);
    const int which = input.choice(int(AllTables().size()) + 1);
    const QByteArray bytes = input.rest();
    if (which == AllTables().size())
        IniRoundTrip(bytes);
    else {
        TableRoundTrip(bytes, AllTables().at(which));
        StoredTableRoundTrip(bytes, AllTables().at(which));
    }
    return 0;
}
