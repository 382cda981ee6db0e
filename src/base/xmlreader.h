#pragma once
#include <QString>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

// The kinds of document part the drivers act on. Other is the state before the first Scan and after
// the scan has ended; Scan never reports it, because declarations, comments, processing instructions,
// document type declarations and whitespace-only text are passed over.
enum class TXmlPart { StartTag, EmptyTag, EndTag, Content, Other };

// A pull reader over one decoded XML answer. Parts come strictly in document order; an empty-element
// tag such as <a x="1"/> is one EmptyTag part (no EndTag follows it). Names are reported as written,
// prefixes included, and are never compared here. Entity and character references are resolved;
// CDATA sections are content.
//
// Answers may end early (cut mid-tag, mid-text, or after the document element): the reader reports
// every complete part up to the cut and then ends the scan. Text cut by the end of the buffer is not
// reported, since its value may be incomplete. Malformed input ends the scan the same way, quietly.
class TXmlPullReader {
public:
    // Takes a new answer; nothing of an earlier answer is kept. The scan starts at its beginning.
    void Load(const QString& text);
    // Starts the scan at the beginning of the loaded answer again.
    void Rewind();
    // Advances to the next part; false when the answer is exhausted, cut or malformed.
    bool Scan();

    TXmlPart CurPartType() const { return m_part; }
    QString CurName() const { return m_name; }
    QString CurContent() const { return m_content; }
    int AttrCount() const { return int(m_attributes.size()); }
    QString AttrName(int index) const;
    QString AttrValue(int index) const;

    // Why the last scan ended early; empty after a complete document.
    QString ErrorString() const { return m_reader.hasError() ? m_reader.errorString() : QString(); }

private:
    void clearPart();
    // Advances to the next element or text token; false at the end or at an error.
    bool readToken();
    // The token read ahead but not yet reported, else the next one.
    bool currentOrNextToken();
    void takeStartTag();
    // False when the text is whitespace only.
    bool takeContent();

    QString m_text;
    QXmlStreamReader m_reader;
    bool m_ended = false;
    // The reader's current token was read ahead (to fold <a/>, or to end a text) and is still to report.
    bool m_pending = false;

    TXmlPart m_part = TXmlPart::Other;
    QString m_name;
    QString m_content;
    QXmlStreamAttributes m_attributes;
};
