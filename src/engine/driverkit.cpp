/*
 * Provides the text helpers drivers share for building requests and reading answers: XML escaping,
 * searches that ignore ASCII case, an incremental search of a growing answer, and code page
 * conversion. TAnswerSearch remembers between calls how far it has looked, so one object serves
 * one text.
 */
#include "engine/driverkit.h"

#include "base/text8bit.h"
#include "engine/pmsengine.h"

#include <QString>
#include <algorithm>

QByteArray XmlEscaped(const QByteArray& value)
{
    QByteArray out;
    out.reserve(value.size());
    // Each input byte is handled once, so the "&" of an inserted entity is not escaped again: "<"
    // gives "&lt;", not "&amp;lt;".
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {
char AsciiLower(char c)
{
    // Folds only A to Z, so code page letters and UTF-8 bytes compare exactly.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
} // namespace

qsizetype IndexOfIgnoringCase(const QByteArray& haystack, const QByteArray& needle, qsizetype from)
{
    // A negative start counts from the end: -3 in ten bytes starts at 7, and -20 is held at 0.
    if (from < 0)
        from = qMax<qsizetype>(0, from + haystack.size());
    if (from > haystack.size())
        return -1;
    const auto same = [](char a, char b) { return AsciiLower(a) == AsciiLower(b); };
    const auto at =
        std::search(haystack.cbegin() + from, haystack.cend(), needle.cbegin(), needle.cend(), same);
    // An empty needle is found even at the very end, where a non-empty one can only mean no match.
    if (at == haystack.cend() && !needle.isEmpty())
        return -1;
    return at - haystack.cbegin();
}

TAnswerSearch::TAnswerSearch(QByteArray text, Qt::CaseSensitivity cs) : m_text(std::move(text)), m_cs(cs) {}

qsizetype TAnswerSearch::In(const TPmsEngine& engine, qsizetype from)
{
    return In(engine.Answer(), engine.AnswerRevision(), from);
}

qsizetype TAnswerSearch::In(const QByteArray& buffer, quint64 revision, qsizetype from)
{
    // A shrunken buffer also restarts the search, as the remembered places may lie beyond its end.
    // For a five-byte text after ten searched bytes, the next look starts at 6.
    if (revision != m_revision || from != m_from || buffer.size() < m_searchedTo) {
        m_revision = revision;
        m_from = from;
        m_searchedTo = from;
        m_found = -1;
    }
    if (m_found >= 0)
        return m_found; // the buffer only grew: the first place stays the first
    // A match may straddle the end of the last look: go back by one byte less than the text.
    const qsizetype start = qMax(from, m_searchedTo - m_text.size() + 1);
    m_found = m_cs == Qt::CaseSensitive ? buffer.indexOf(m_text, start)
                                        : IndexOfIgnoringCase(buffer, m_text, start);
    m_searchedTo = buffer.size();
    return m_found;
}

QByteArray CutAfterIgnoringCase(const QByteArray& text, const QByteArray& closingTag)
{
    const qsizetype at = IndexOfIgnoringCase(text, closingTag);
    return at < 0 ? text : text.left(at + closingTag.size());
}

QByteArray AmountText(TAmount amount)
{
    return amount.Text();
}

QByteArray CodePageField(const QByteArray& utf8, int width)
{
    // Cutting before the conversion counts characters, not UTF-8 bytes, so a multi-byte character
    // is not split.
    return toCodePage(QString::fromUtf8(utf8).left(width));
}
