#pragma once
#include <QByteArray>
#include <QList>
#include <QVariant>

// One field of a settings table, as its on-disk definition line spells it.
struct TFieldDef {
    enum class TType { Integer, String, Boolean };

    QByteArray name;
    TType type = TType::String;
    int size = 0;           // n of String(n); 0 for Integer and Boolean
    QByteArray displayName; // the header matches on this
    QByteArray editMask;
    int displayWidth = 0;
    QList<QByteArray> flags; // REQ, RO, INV; kept as read
    QByteArray kind = "Data";
    QByteArray defaultExpression;

    static TFieldDef Integer(const QByteArray& name) { return Make(name, TType::Integer, 0, 10); }
    static TFieldDef Boolean(const QByteArray& name) { return Make(name, TType::Boolean, 0, 5); }
    static TFieldDef String(const QByteArray& name, int size)
    {
        return Make(name, TType::String, size, size);
    }

private:
    static TFieldDef Make(const QByteArray& name, TType type, int size, int width);
};

// Which stored definitions a strict read accepts.
enum class TDefinitionRule {
    AllFields,         // every field of the table, in its order, each defined exactly as the table does
    SomeFieldsInOrder, // some of them (at least one), in that order, each defined exactly: older versions
                       // wrote fewer fields
};

// A settings table kept in memory: field definitions and records of typed values (an invalid
// QVariant is a value that was never set). The gateway's tables hold one record; the store
// operations work on the last one. Field lookups ignore case. Its CSV form carries its own
// definition, so a table read from a file takes that file's field list.
class TSettingsTable {
public:
    TSettingsTable() = default;
    explicit TSettingsTable(QList<TFieldDef> fields) : m_fields(std::move(fields)) {}

    const QList<TFieldDef>& fields() const { return m_fields; }
    bool HasField(const QByteArray& name) const { return FieldIndex(name) >= 0; }
    int RecordCount() const { return int(m_records.size()); }

    // Values of the last record. A missing field throws std::runtime_error; a missing record or a
    // never-set value reads as empty text, 0 or false.
    QByteArray String(const QByteArray& field) const;
    qint32 Integer(const QByteArray& field) const;
    bool Boolean(const QByteArray& field) const;
    bool IsSet(const QByteArray& field) const;
    QVariant Value(const QByteArray& field) const;

    // Changes the last record, or appends one to an empty table, setting the given fields (values
    // converted to the field's type; texts cut to the field's size). Other fields keep their values.
    void StoreRecord(const QList<QPair<QByteArray, QVariant>>& values);
    void AppendRecord(const QList<QPair<QByteArray, QVariant>>& values);

    // The CSV file form, byte for byte (CR LF line ends).
    QByteArray ToCsv() const;
    // Reads a CSV file. Its definition section, when present, replaces `defined`'s fields.
    // Throws std::runtime_error on an unknown type name or a non-number in an Integer column.
    static TSettingsTable FromCsv(const QByteArray& bytes, const TSettingsTable& defined);
    // Reads a table file as the gateway writes it, and nothing else: the version line, a definition
    // that matches `fields` by `rule`, the empty index section, a header naming the defined fields in
    // their order (case ignored), and exactly one record with one value per field, each a value of its
    // field's type that fits its size. Anything else throws std::runtime_error saying what is wrong.
    static TSettingsTable FromStoredCsv(const QByteArray& bytes, const QList<TFieldDef>& fields,
                                        TDefinitionRule rule);

private:
    using TRecord = QList<QVariant>;

    int FieldIndex(const QByteArray& name) const;
    int RequireField(const QByteArray& name) const;
    void SetInto(TRecord& record, const QList<QPair<QByteArray, QVariant>>& values) const;

    QList<TFieldDef> m_fields;
    QList<TRecord> m_records;
};
