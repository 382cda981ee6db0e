#include "base/xmlreader.h"

void TXmlPullReader::Load(const QString& text)
{
    m_text = text;
    Rewind();
}

void TXmlPullReader::Rewind()
{
    m_reader.clear();
    // Prefixes stay part of the names; an answer with an undeclared prefix is still read.
    m_reader.setNamespaceProcessing(false);
    m_reader.addData(m_text);
    m_ended = false;
    m_pending = false;
    clearPart();
}

void TXmlPullReader::clearPart()
{
    m_part = TXmlPart::Other;
    m_name.clear();
    m_content.clear();
    m_attributes.clear();
}

QString TXmlPullReader::AttrName(int index) const
{
    if (index < 0 || index >= m_attributes.size())
        return {};
    return m_attributes.at(index).qualifiedName().toString();
}

QString TXmlPullReader::AttrValue(int index) const
{
    if (index < 0 || index >= m_attributes.size())
        return {};
    return m_attributes.at(index).value().toString();
}

bool TXmlPullReader::readToken()
{
    while (!m_reader.atEnd()) {
        switch (m_reader.readNext()) {
        case QXmlStreamReader::StartElement:
        case QXmlStreamReader::EndElement:
        case QXmlStreamReader::Characters: return true;
        case QXmlStreamReader::Invalid: return false;
        default: break; // declarations, comments, processing instructions, DTD, unresolved entity references
        }
    }
    return false;
}

bool TXmlPullReader::currentOrNextToken()
{
    if (m_pending) {
        m_pending = false;
        return true;
    }
    return readToken();
}

bool TXmlPullReader::Scan()
{
    if (m_ended)
        return false;
    clearPart();
    while (currentOrNextToken()) {
        switch (m_reader.tokenType()) {
        case QXmlStreamReader::StartElement: takeStartTag(); return true;
        case QXmlStreamReader::EndElement:
            m_part = TXmlPart::EndTag;
            m_name = m_reader.qualifiedName().toString();
            return true;
        default:
            if (takeContent())
                return true;
            break;
        }
    }
    m_ended = true;
    clearPart();
    return false;
}

void TXmlPullReader::takeStartTag()
{
    m_part = TXmlPart::StartTag;
    m_name = m_reader.qualifiedName().toString();
    m_attributes = m_reader.attributes();
    const qint64 endOfTag = m_reader.characterOffset();
    // The reader reports <a/> as a start and an end element; the end element of <a/> takes no
    // characters of its own, the end tag of <a></a> does.
    if (!readToken())
        return;
    if (m_reader.tokenType() == QXmlStreamReader::EndElement && m_reader.characterOffset() == endOfTag)
        m_part = TXmlPart::EmptyTag;
    else
        m_pending = true;
}

bool TXmlPullReader::takeContent()
{
    // Text, references and CDATA sections next to each other are one value.
    QString text = m_reader.text().toString();
    bool whitespaceOnly = m_reader.isWhitespace();
    while (readToken()) {
        if (m_reader.tokenType() != QXmlStreamReader::Characters) {
            m_pending = true;
            break;
        }
        text += m_reader.text();
        whitespaceOnly = whitespaceOnly && m_reader.isWhitespace();
    }
    // The stream reader hands out text only once markup ends it, so text cut by the end of the buffer
    // never gets here; text ended by a broken tag is complete and is reported.
    if (whitespaceOnly)
        return false;
    m_part = TXmlPart::Content;
    m_content = text;
    return true;
}
