/*
 * Looks up and edits INI values directly in the list of text lines, with no separate key table.
 * Value and SetValue first find the section's header line, then the key between it and the next
 * header, so a change touches one line and the rest keep their order and text. Positions are
 * searched afresh on each call, because an insert shifts the lines after it.
 */
#include "config/inidocument.h"

#include "base/text8bit.h"
#include "config/atomicfile.h"

namespace {

bool IsSectionHeader(const QByteArray& line)
{
    const QByteArray t = line.trimmed();
    return t.startsWith('[') && t.endsWith(']');
}

QByteArray SectionName(const QByteArray& line)
{
    const QByteArray t = line.trimmed();
    return t.mid(1, t.size() - 2).trimmed();
}

QByteArray KeyOf(const QByteArray& line)
{
    // A commented-out "; KeepDays=3" gives the key "; KeepDays", which does not match KeepDays. A
    // line without '=' gives an empty key, which KeyLine skips.
    const qsizetype eq = line.indexOf('=');
    return eq < 0 ? QByteArray() : line.left(eq).trimmed();
}

} // namespace

TIniDocument TIniDocument::Parse(const QByteArray& text)
{
    TIniDocument doc;
    doc.m_lines = SplitTextLines(text);
    return doc;
}

qsizetype TIniDocument::SectionLine(const QByteArray& section) const
{
    // The first matching header wins; a repeated section further down is not searched.
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        if (IsSectionHeader(m_lines[i]) && asciiEqualsIgnoreCase(SectionName(m_lines[i]), section))
            return i;
    return -1;
}

qsizetype TIniDocument::SectionEnd(qsizetype sectionLine) const
{
    qsizetype i = sectionLine + 1;
    while (i < m_lines.size() && !IsSectionHeader(m_lines[i]))
        ++i;
    return i;
}

qsizetype TIniDocument::KeyLine(qsizetype sectionLine, const QByteArray& key) const
{
    const qsizetype end = SectionEnd(sectionLine);
    for (qsizetype i = sectionLine + 1; i < end; ++i) {
        const QByteArray k = KeyOf(m_lines[i]);
        if (!k.isEmpty() && asciiEqualsIgnoreCase(k, key))
            return i;
    }
    return -1;
}

std::optional<QByteArray> TIniDocument::Value(const QByteArray& section, const QByteArray& key) const
{
    const qsizetype s = SectionLine(section);
    if (s < 0)
        return std::nullopt;
    const qsizetype k = KeyLine(s, key);
    if (k < 0)
        return std::nullopt;
    const QByteArray& line = m_lines[k];
    // Cuts at the first '=', so a value may itself contain '='.
    return line.mid(line.indexOf('=') + 1).trimmed();
}

int TIniDocument::IntValue(const QByteArray& section, const QByteArray& key, int fallback) const
{
    const auto text = Value(section, key);
    if (!text)
        return fallback;
    bool ok = false;
    const int v = text->toInt(&ok);
    return ok ? v : fallback;
}

void TIniDocument::SetValue(const QByteArray& section, const QByteArray& key, const QByteArray& value)
{
    const QByteArray line = key + '=' + value;
    qsizetype s = SectionLine(section);
    if (s < 0) {
        m_lines.append('[' + section + ']');
        m_lines.append(line);
        return;
    }
    const qsizetype k = KeyLine(s, key);
    if (k >= 0) {
        // The whole line is replaced: "keepdays = 3" set to 5 through the key KeepDays becomes
        // "KeepDays=5".
        m_lines[k] = line;
        return;
    }
    // After the section's last non-empty line, so a blank separator line stays where it was.
    qsizetype at = SectionEnd(s);
    // With the lines [A], x=1, blank, [B], the section end is 3 and steps back to 2, so the new
    // key lands between x=1 and the blank line. The bound s keeps it below the header.
    while (at - 1 > s && m_lines[at - 1].trimmed().isEmpty())
        --at;
    m_lines.insert(at, line);
}

QByteArray TIniDocument::ToBytes() const
{
    QByteArray out;
    for (const QByteArray& line : m_lines)
        out += line + "\r\n";
    return out;
}
