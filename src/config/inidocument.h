#pragma once
#include <QByteArray>
#include <QList>
#include <optional>

// A small INI file kept as its lines, so keys the gateway does not know (and comments) survive a
// rewrite. Sections and keys match ignoring ASCII case, as the files written on Windows expect.
class TIniDocument {
public:
    static TIniDocument Parse(const QByteArray& text);

    std::optional<QByteArray> Value(const QByteArray& section, const QByteArray& key) const;
    // Integer value; the default when the key is absent or not a whole number.
    int IntValue(const QByteArray& section, const QByteArray& key, int fallback) const;
    // Replaces the key's value, or adds the key (and its section) at the end.
    void SetValue(const QByteArray& section, const QByteArray& key, const QByteArray& value);

    QByteArray ToBytes() const; // CR LF line ends

private:
    qsizetype SectionLine(const QByteArray& section) const;
    qsizetype SectionEnd(qsizetype sectionLine) const;
    qsizetype KeyLine(qsizetype sectionLine, const QByteArray& key) const;

    QList<QByteArray> m_lines;
};
