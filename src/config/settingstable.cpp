/*
 * Turns settings tables into CSV text and back, and gives typed access to the last record. ToCsv
 * writes a version line, quoted field definitions, an empty index section, a header and the
 * records. There are two ways back: FromCsv walks the lines with a section state and adopts the
 * file's own field list, while FromStoredCsv takes the lines in one fixed order and throws at the
 * first that differs. Both readers share the line splitter, the CSV splitter and the percent
 * escapes with the writer's format, so a change to the written form must be matched in both.
 */
#include "config/settingstable.h"

#include "base/text8bit.h"

#include <optional>
#include <stdexcept>

namespace {

// The strict reader compares these byte for byte, so changing a marker or the version makes files
// already stored count as damaged.
const QByteArray kVersionMarker = "@@FILE VERSION@@";
const QByteArray kVersion = "251";
const QByteArray kTableDefStart = "@@TABLEDEF START@@";
const QByteArray kTableDefEnd = "@@TABLEDEF END@@";
const QByteArray kIndexDefStart = "@@INDEXDEF START@@";
const QByteArray kIndexDefEnd = "@@INDEXDEF END@@";
const QByteArray kLineEnd = "\r\n";

// Being noreturn, it lets a function such as TypeFromName end with a call to it and no return
// value.
[[noreturn]] void Fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

// Inner quotes are doubled, so a"b becomes "a""b"; SplitCsvLine turns each pair back into one.
QByteArray Quote(const QByteArray& text)
{
    QByteArray out = text;
    out.replace('"', "\"\"");
    return '"' + out + '"';
}

// SplitFileLines cuts at CR, LF and NUL even inside quotes, so a text value holding one of them
// must not reach the file raw. Doubling the percent sign keeps a literal %n apart from an escaped
// line feed: it is written as %%n.
QByteArray Escape(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '%': out += "%%"; break;
        case '\r': out += "%c"; break;
        case '\n': out += "%n"; break;
        case '\0': out += "%0"; break;
        default: out += c;
        }
    }
    return out;
}

// Reads left to right in a single pass, so %%n gives the two characters %n and not a percent sign
// with a line feed. A percent sign at the very end has nothing to escape and stays.
QByteArray Unescape(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '%' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const char next = text.at(i + 1);
        switch (next) {
        case '%': out += '%'; break;
        case 'c': out += '\r'; break;
        case 'n': out += '\n'; break;
        case '0': out += '\0'; break;
        default: out += c; continue; // not an escape: keep the percent sign and read on
        }
        // Steps over the character after the percent sign. The default case has already left by
        // continue, so there that character is read again as ordinary text.
        ++i;
    }
    return out;
}

// Splits one line into values at commas outside quotes. A value without quotes that is empty was
// never set (nullopt); a comma at the end of the line ends the last value. `wellFormed`, when given,
// turns false for a quote that does not close or text between a closing quote and the next comma.
QList<std::optional<QByteArray>> SplitCsvLine(const QByteArray& line, bool* wellFormed = nullptr)
{
    QList<std::optional<QByteArray>> values;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        QByteArray value;
        bool quoted = false;
        bool closed = false;
        // A quote opens a quoted value only as its first character; in ab"c it is plain text.
        if (line.at(i) == '"') {
            quoted = true;
            ++i;
            while (i < n) {
                if (line.at(i) == '"') {
                    if (i + 1 < n && line.at(i + 1) == '"') {
                        value += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += line.at(i++);
            }
        }
        if (wellFormed && quoted && (!closed || (i < n && line.at(i) != ',')))
            *wellFormed = false;
        // Reads a whole unquoted value, and also joins text after a closing quote to the value:
        // "ab"c gives abc. Only a caller that passes `wellFormed` learns of the latter.
        while (i < n && line.at(i) != ',')
            value += line.at(i++);
        // The line "a",,"" gives a, nullopt and an empty text. This difference is what keeps a
        // value stored as empty apart from one never set.
        values.append(quoted || !value.isEmpty() ? std::optional<QByteArray>(value) : std::nullopt);
        if (i < n)
            ++i; // the comma; at the end of the line it ends the last value
    }
    return values;
}

// The LF of a CR LF pair finds `current` empty and adds nothing, so blank lines vanish and the
// readers never meet an empty line. The split knows nothing of quotes, which is why values are
// escaped before they are written.
QList<QByteArray> SplitFileLines(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    QByteArray current;
    for (const char c : bytes) {
        if (c == '\r' || c == '\n' || c == '\0') {
            if (!current.isEmpty())
                lines.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        lines.append(current);
    return lines;
}

QByteArray TypeName(TFieldDef::TType type)
{
    switch (type) {
    case TFieldDef::TType::Integer: return "Integer";
    case TFieldDef::TType::Boolean: return "Boolean";
    case TFieldDef::TType::String: break;
    }
    return "String";
}

TFieldDef::TType TypeFromName(const QByteArray& name, const QByteArray& field)
{
    if (asciiEqualsIgnoreCase(name, "Integer"))
        return TFieldDef::TType::Integer;
    if (asciiEqualsIgnoreCase(name, "String"))
        return TFieldDef::TType::String;
    if (asciiEqualsIgnoreCase(name, "Boolean"))
        return TFieldDef::TType::Boolean;
    Fail(QStringLiteral("Unknown field type '%1' of field '%2' in a settings table")
             .arg(QString::fromLatin1(name), QString::fromLatin1(field)));
}

// Empty text is not a number and throws too. ReadValue tests for it beforehand; StoredValue lets
// it fail.
int ToInt(const QByteArray& text, const QByteArray& what)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok)
        Fail(QStringLiteral("'%1' is not a valid integer value for '%2'")
                 .arg(QString::fromLatin1(text), QString::fromLatin1(what)));
    return v;
}

// A definition value as the definition line needs it: quoted only when it would otherwise split or lose
// its quotes, so every definition the program writes keeps its usual bytes.
QByteArray DefinitionValue(const QByteArray& value)
{
    return value.contains(',') || value.contains('"') ? Quote(value) : value;
}

// An Integer field named Port gives Port=Integer,0,"Port","",10,Data,"" here. DefinedField
// compares stored lines with this text byte for byte, so a change in order, quoting or number form
// makes existing files fail the strict read.
QByteArray DefinitionText(const TFieldDef& f)
{
    QByteArray text = f.name + '=' + TypeName(f.type) + ',' + QByteArray::number(f.size) + ',' +
                      Quote(f.displayName) + ',' + Quote(f.editMask) + ',' +
                      QByteArray::number(f.displayWidth);
    for (const QByteArray& flag : f.flags)
        text += ',' + DefinitionValue(flag);
    text += ',' + DefinitionValue(f.kind) + ',' + Quote(f.defaultExpression);
    return text;
}

// The reverse of DefinitionText, used by the lenient reader only; the strict one compares texts
// and does not parse them.
TFieldDef ParseDefinition(const QByteArray& text)
{
    const qsizetype eq = text.indexOf('=');
    if (eq <= 0)
        Fail(QStringLiteral("Bad field definition '%1' in a settings table").arg(QString::fromLatin1(text)));
    TFieldDef f;
    f.name = text.left(eq);
    QList<QByteArray> parts;
    for (const auto& v : SplitCsvLine(text.mid(eq + 1)))
        parts.append(v.value_or(QByteArray()));
    // Five values stand before the flags and two after them, so seven is the least, with no flags
    // at all.
    if (parts.size() < 7)
        Fail(QStringLiteral("Bad field definition '%1' in a settings table").arg(QString::fromLatin1(text)));
    f.type = TypeFromName(parts[0], f.name);
    f.size = ToInt(parts[1], f.name + " size");
    f.displayName = parts[2];
    f.editMask = parts[3];
    f.displayWidth = ToInt(parts[4], f.name + " width");
    // The flags are whatever lies between the fixed ends. With nine parts, two are taken from
    // index 5, then the kind is at 7 and the default expression at 8.
    f.flags = parts.mid(5, parts.size() - 7);
    f.kind = parts[parts.size() - 2];
    f.defaultExpression = parts.last();
    return f;
}

// Brings a value to the field's type before it enters a record. An invalid value stays invalid, so
// storing one makes the field never set again.
QVariant Converted(const TFieldDef& f, const QVariant& v)
{
    if (!v.isValid())
        return {};
    switch (f.type) {
    case TFieldDef::TType::Integer: return QVariant(qint32(v.toInt()));
    case TFieldDef::TType::Boolean: return QVariant(v.toBool());
    case TFieldDef::TType::String: break;
    }
    const QByteArray text = v.toByteArray();
    // A size of 0 means no limit.
    return QVariant(f.size > 0 ? cutTo(text, f.size) : text);
}

// The lenient counterpart of StoredValue: an empty number or boolean counts as never set, any
// other boolean text than True is false, and a text that is too long is cut instead of refused.
QVariant ReadValue(const TFieldDef& f, const std::optional<QByteArray>& raw)
{
    if (!raw)
        return {};
    switch (f.type) {
    case TFieldDef::TType::Integer:
        return raw->isEmpty() ? QVariant() : QVariant(qint32(ToInt(*raw, f.name)));
    case TFieldDef::TType::Boolean: return raw->isEmpty() ? QVariant() : QVariant(*raw == "True");
    case TFieldDef::TType::String: break;
    }
    // Unescaping comes first, so the size limit counts the real characters and a cut cannot split
    // an escape.
    return Converted(f, Unescape(*raw));
}

// A never-set value leaves nothing between its commas, while an empty text is written as a pair of
// quotes; SplitCsvLine tells the two apart. The text 50% is written as "50%%".
QByteArray WriteValue(const TFieldDef& f, const QVariant& v)
{
    if (!v.isValid())
        return {};
    switch (f.type) {
    case TFieldDef::TType::Integer: return Quote(QByteArray::number(v.toInt()));
    case TFieldDef::TType::Boolean: return Quote(v.toBool() ? "True" : "False");
    case TFieldDef::TType::String: break;
    }
    return Quote(Escape(v.toByteArray()));
}

// Quoted in a failure message: a damaged file may hold anything, so only a short piece of it.
QString Shown(const QByteArray& text)
{
    return QString::fromLatin1(cutTo(text, 40));
}

// The lines of a stored table file, taken in the order the layout has them. Each take names what the
// layout needs there, so a failure says what is missing or wrong.
class TStoredLines {
public:
    explicit TStoredLines(const QByteArray& bytes) : m_lines(SplitFileLines(bytes)) {}

    bool AtEnd() const { return m_next >= m_lines.size(); }
    // The values of the next line, which must be well formed.
    QList<std::optional<QByteArray>> Take(const char* expected)
    {
        if (AtEnd())
            Fail(QStringLiteral("it ends before %1").arg(QLatin1String(expected)));
        // Kept before any check, because the failure messages and RequireClosingComma look at the
        // raw line after it was split.
        m_last = m_lines[m_next++];
        bool wellFormed = true;
        auto values = SplitCsvLine(m_last, &wellFormed);
        if (!wellFormed)
            Fail(QStringLiteral("%1 has a quote out of place").arg(QLatin1String(expected)));
        return values;
    }
    // The next line, which must hold exactly one set value.
    QByteArray TakeOne(const char* expected)
    {
        const auto values = Take(expected);
        // A line of one comma also splits into one value, but an unset one, so the count alone is
        // not enough.
        if (values.size() != 1 || !values.first())
            Fail(QStringLiteral("'%1' stands where %2 belongs").arg(Shown(m_last), QLatin1String(expected)));
        return *values.first();
    }
    void TakeMarker(const QByteArray& marker)
    {
        // The quotes serve the message only; TakeOne returns the value without them, and that is
        // compared with the bare marker.
        const QByteArray expected = '"' + marker + '"';
        if (TakeOne(expected.constData()) != marker)
            Fail(
                QStringLiteral("'%1' stands where \"%2\" belongs").arg(Shown(m_last), QLatin1String(marker)));
    }
    // The header and record lines end with one more comma after their last value.
    void RequireClosingComma(const char* what) const
    {
        // Splitting gives the same two values for "1","2" and "1","2", with a last comma, so only
        // the raw line can show that its end is there.
        if (!m_last.endsWith(','))
            Fail(QStringLiteral("%1 does not end with its comma (it was cut)").arg(QLatin1String(what)));
    }

private:
    QList<QByteArray> m_lines;
    qsizetype m_next = 0;
    QByteArray m_last;
};

void TakeVersionLine(TStoredLines& lines)
{
    const auto values = lines.Take("the version line");
    // An unset value equals neither constant, so it fails here without a test of its own.
    if (values.size() != 2 || values[0] != kVersionMarker || values[1] != kVersion)
        Fail(QStringLiteral("it does not begin with the version line"));
}

// The field of `fields` whose definition line is exactly `text`: only the one at `from` may be (all
// fields) or any from there on (some fields in order). -1 when none is.
qsizetype DefinedField(const QList<TFieldDef>& fields, qsizetype from, const QByteArray& text,
                       TDefinitionRule rule)
{
    // With AllFields the range is the single index `from`. That can be one past the end when the
    // file defines more fields than the table has, hence the second bound in the loop.
    const qsizetype last = rule == TDefinitionRule::AllFields ? from : fields.size() - 1;
    for (qsizetype i = from; i <= last && i < fields.size(); ++i)
        if (DefinitionText(fields[i]) == text)
            return i;
    return -1;
}

// The definition lines up to the index section: each one exactly the definition of a field of
// `fields`, in their order; by `rule`, all of them or some.
QList<TFieldDef> TakeDefinition(TStoredLines& lines, const QList<TFieldDef>& fields, TDefinitionRule rule)
{
    QList<TFieldDef> defined;
    qsizetype next = 0;
    for (;;) {
        // The index start marker is taken here as the end of the list, so the caller goes on with
        // the index end marker.
        const QByteArray text = lines.TakeOne("a field definition or \"@@INDEXDEF START@@\"");
        if (text == kIndexDefStart)
            break;
        const qsizetype field = DefinedField(fields, next, text, rule);
        if (field < 0)
            Fail(QStringLiteral("its definition of '%1' is not the table's field in its place")
                     .arg(Shown(text.left(text.indexOf('=')))));
        defined.append(fields[field]);
        // Moving past the match enforces the order. With fields A, B, C and only some required,
        // the lines A and C leave `next` at 3, and a B after them is refused.
        next = field + 1;
    }
    // With AllFields the matches have no gaps, so the number found is also the index of the first
    // missing field.
    if (rule == TDefinitionRule::AllFields && defined.size() < fields.size())
        Fail(QStringLiteral("its definition lacks field '%1'")
                 .arg(QString::fromLatin1(fields[defined.size()].name)));
    if (defined.isEmpty())
        Fail(QStringLiteral("its definition holds no field"));
    return defined;
}

void TakeHeader(TStoredLines& lines, const QList<TFieldDef>& fields)
{
    const auto names = lines.Take("the header line");
    lines.RequireClosingComma("the header line");
    bool same = names.size() == fields.size();
    // The sizes were compared first, so fields[i] exists, and an unset name is caught before it is
    // dereferenced.
    for (qsizetype i = 0; same && i < names.size(); ++i)
        same = names[i] && asciiEqualsIgnoreCase(*names[i], fields[i].displayName);
    if (!same)
        Fail(QStringLiteral("the header line does not name the defined fields in their order"));
}

// Never set is accepted for each type, but a value that is present must fit exactly: a quoted
// empty number throws, and so does True in another case.
QVariant StoredValue(const TFieldDef& f, const std::optional<QByteArray>& raw)
{
    if (!raw)
        return {};
    switch (f.type) {
    case TFieldDef::TType::Integer: return QVariant(qint32(ToInt(*raw, f.name)));
    case TFieldDef::TType::Boolean:
        if (*raw != "True" && *raw != "False")
            Fail(QStringLiteral("'%1' is neither True nor False for '%2'")
                     .arg(Shown(*raw), QString::fromLatin1(f.name)));
        return QVariant(*raw == "True");
    case TFieldDef::TType::String: break;
    }
    const QByteArray text = Unescape(*raw);
    // The length is taken after unescaping: a%b is stored as the four bytes a%%b and still fits a
    // size of 3.
    if (f.size > 0 && text.size() > f.size)
        Fail(QStringLiteral("the value of '%1' is longer than its %2 characters")
                 .arg(QString::fromLatin1(f.name))
                 .arg(f.size));
    return QVariant(text);
}

QList<QVariant> TakeRecord(TStoredLines& lines, const QList<TFieldDef>& fields)
{
    const auto values = lines.Take("its record");
    lines.RequireClosingComma("the record line");
    // Unset values count as well, because each has its comma: "1",, gives two values.
    if (values.size() != fields.size())
        Fail(QStringLiteral("its record has %1 values for %2 fields").arg(values.size()).arg(fields.size()));
    QList<QVariant> record;
    for (qsizetype i = 0; i < fields.size(); ++i)
        record.append(StoredValue(fields[i], values[i]));
    // Blank lines were dropped when the file was split, so whatever is left here is real content.
    if (!lines.AtEnd())
        Fail(QStringLiteral("it holds more than one record"));
    return record;
}

} // namespace

// The display name repeats the name, so the header shows the field names. Flags, edit mask and
// default expression stay empty, and the kind keeps its initial Data.
TFieldDef TFieldDef::Make(const QByteArray& name, TType type, int size, int width)
{
    TFieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    f.displayName = name;
    f.displayWidth = width;
    return f;
}

// The first match wins when several names differ only in case.
int TSettingsTable::FieldIndex(const QByteArray& name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (asciiEqualsIgnoreCase(m_fields[i].name, name))
            return i;
    return -1;
}

int TSettingsTable::RequireField(const QByteArray& name) const
{
    const int i = FieldIndex(name);
    if (i < 0)
        Fail(QStringLiteral("Field '%1' not found in a settings table").arg(QString::fromLatin1(name)));
    return i;
}

// The field is looked up before the records, so an unknown name throws even on a table without
// records.
QVariant TSettingsTable::Value(const QByteArray& field) const
{
    const int i = RequireField(field);
    if (m_records.isEmpty())
        return {};
    return m_records.last().value(i);
}

// The typed getters return the same empty text, 0 or false for a stored value and for a missing
// one; this tells them apart.
bool TSettingsTable::IsSet(const QByteArray& field) const
{
    return Value(field).isValid();
}
QByteArray TSettingsTable::String(const QByteArray& field) const
{
    return Value(field).toByteArray();
}
qint32 TSettingsTable::Integer(const QByteArray& field) const
{
    return Value(field).toInt();
}
bool TSettingsTable::Boolean(const QByteArray& field) const
{
    return Value(field).toBool();
}

void TSettingsTable::SetInto(TRecord& record, const QList<QPair<QByteArray, QVariant>>& values) const
{
    // Gives a new record an invalid value for each field and keeps the values of an existing one.
    record.resize(m_fields.size());
    for (const auto& [name, value] : values) {
        // May throw after earlier values were set, so callers pass a record that is not yet part
        // of the table.
        const int i = RequireField(name);
        record[i] = Converted(m_fields[i], value);
    }
}

void TSettingsTable::StoreRecord(const QList<QPair<QByteArray, QVariant>>& values)
{
    if (m_records.isEmpty()) {
        AppendRecord(values);
        return;
    }
    TRecord record = m_records.last();
    SetInto(record, values); // throws before anything changes
    m_records.last() = record;
}

// The record is complete before it is appended, so a failure leaves the table without a
// half-filled one.
void TSettingsTable::AppendRecord(const QList<QPair<QByteArray, QVariant>>& values)
{
    TRecord record;
    SetInto(record, values);
    m_records.append(record);
}

QByteArray TSettingsTable::ToCsv() const
{
    QByteArray out;
    out += Quote(kVersionMarker) + ',' + Quote(kVersion) + kLineEnd;
    out += Quote(kTableDefStart) + kLineEnd;
    // The whole definition becomes one quoted value, its inner quotes doubled, so both readers get
    // it back as the single value of its line.
    for (const TFieldDef& f : m_fields)
        out += Quote(DefinitionText(f)) + kLineEnd;
    out += Quote(kIndexDefStart) + kLineEnd;
    out += Quote(kIndexDefEnd) + kLineEnd;
    out += Quote(kTableDefEnd) + kLineEnd;
    // Each value is followed by a comma, the last one too; RequireClosingComma depends on that
    // here and in the record lines.
    for (const TFieldDef& f : m_fields)
        out += Quote(f.displayName) + ',';
    out += kLineEnd;
    for (const TRecord& record : m_records) {
        for (int i = 0; i < m_fields.size(); ++i)
            out += WriteValue(m_fields[i], record.value(i)) + ',';
        out += kLineEnd;
    }
    return out;
}

// A file without a definition section is read with the fields of `defined`: its first line after
// any version line is then the header.
TSettingsTable TSettingsTable::FromCsv(const QByteArray& bytes, const TSettingsTable& defined)
{
    enum class TSection { Start, Definitions, Indexes, Header, Records };
    TSettingsTable table(defined.m_fields);
    QList<TFieldDef> fileFields;
    QList<int> columnField; // header column -> field index, -1 when it matches none
    TSection section = TSection::Start;

    for (const QByteArray& line : SplitFileLines(bytes)) {
        const auto values = SplitCsvLine(line);
        // A line that begins with an unset value gives empty text here, which equals no marker.
        const QByteArray first = values.isEmpty() ? QByteArray() : values.first().value_or(QByteArray());
        if (section == TSection::Start && first == kVersionMarker)
            continue;
        // Also accepted after a finished definition, as long as no header has come; the later
        // definition then replaces the earlier one.
        if ((section == TSection::Start || section == TSection::Header) && first == kTableDefStart) {
            section = TSection::Definitions;
            fileFields.clear();
            continue;
        }
        if (section == TSection::Definitions) {
            if (first == kIndexDefStart)
                section = TSection::Indexes;
            else if (first == kTableDefEnd) {
                // Two fields of one name cannot both be read back: the header would bind both columns
                // to the first, and a rewrite would lose the value.
                for (int i = 0; i < fileFields.size(); ++i)
                    for (int j = 0; j < i; ++j)
                        if (asciiEqualsIgnoreCase(fileFields[i].name, fileFields[j].name) ||
                            asciiEqualsIgnoreCase(fileFields[i].displayName, fileFields[j].displayName))
                            Fail(QStringLiteral("Field '%1' is defined twice in a settings table")
                                     .arg(QString::fromLatin1(fileFields[i].name)));
                // A definition without fields holds nothing, and its records would not read back.
                if (fileFields.isEmpty())
                    Fail(QStringLiteral("A settings table defines no fields"));
                // The fields are replaced only once the definition is complete and checked.
                table.m_fields = fileFields;
                section = TSection::Header;
            } else
                fileFields.append(ParseDefinition(first));
            continue;
        }
        if (section == TSection::Indexes) {
            // The index section lies inside the definition, so its end leads back there and the
            // table end marker closes both. Lines between the index markers are skipped.
            if (first == kIndexDefEnd)
                section = TSection::Definitions;
            continue;
        }
        if (section == TSection::Start || section == TSection::Header) {
            // Binds columns by display name, so their order is free. With fields A and B, the
            // header B,X,A gives 1, -1, 0, and the values under X are ignored.
            for (const auto& name : values) {
                int match = -1;
                for (int i = 0; i < table.m_fields.size() && name && match < 0; ++i)
                    if (asciiEqualsIgnoreCase(table.m_fields[i].displayName, *name))
                        match = i;
                columnField.append(match);
            }
            section = TSection::Records;
            continue;
        }
        // Starts with a never-set value for each field, which is what a field without a column, or
        // a short line, keeps.
        TRecord record(table.m_fields.size());
        for (int col = 0; col < values.size() && col < columnField.size(); ++col)
            if (const int f = columnField[col]; f >= 0)
                record[f] = ReadValue(table.m_fields[f], values[col]);
        table.m_records.append(record);
    }
    return table;
}

// Each step consumes its lines, so the order of the calls is the file layout itself.
// TakeDefinition has already taken the index start marker; requiring the end marker next is what
// keeps the index section empty.
TSettingsTable TSettingsTable::FromStoredCsv(const QByteArray& bytes, const QList<TFieldDef>& fields,
                                             TDefinitionRule rule)
{
    TStoredLines lines(bytes);
    TakeVersionLine(lines);
    lines.TakeMarker(kTableDefStart);
    // Holds only the fields the file defines. With SomeFieldsInOrder that can be fewer than
    // `fields`, and the header and record are then checked against this shorter list.
    TSettingsTable table(TakeDefinition(lines, fields, rule));
    lines.TakeMarker(kIndexDefEnd);
    lines.TakeMarker(kTableDefEnd);
    TakeHeader(lines, table.m_fields);
    table.m_records.append(TakeRecord(lines, table.m_fields));
    return table;
}
