/*
 * Checks a pull reader that steps through XML text one part at a time. A helper turns a whole scan
 * into a list of short texts, so that most tests can compare the complete order of parts at once.
 * Load or Rewind sets the start, Scan moves to the next part, and the name, attributes and content
 * then describe that part until the next Scan. Broken or cut-off text is not reported as an error:
 * the scan simply ends after the parts that were complete.
 */
#include "base/xmlreader.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The parts of a scan, one text each: "<a x=1>", "<a/>", "</a>", "'text'".
QStringList scanAll(TXmlPullReader& reader)
{
    QStringList parts;
    // Scan returns false both at a proper end and at broken text, so the list alone shows how far
    // the reader came.
    while (reader.Scan()) {
        QString attributes;
        // Both values go into one arg call, which fills them in a single pass; with chained calls,
        // a %2 inside a name would be replaced too.
        for (int i = 0; i < reader.AttrCount(); ++i)
            attributes += QStringLiteral(" %1=%2").arg(reader.AttrName(i), reader.AttrValue(i));
        switch (reader.CurPartType()) {
        case TXmlPart::StartTag: parts << "<" + reader.CurName() + attributes + ">"; break;
        case TXmlPart::EmptyTag: parts << "<" + reader.CurName() + attributes + "/>"; break;
        case TXmlPart::EndTag: parts << "</" + reader.CurName() + ">"; break;
        case TXmlPart::Content: parts << "'" + reader.CurContent() + "'"; break;
        // No expected list holds this mark, so a part of an unknown kind makes the comparison fail
        // instead of vanishing.
        case TXmlPart::Other: parts << "?"; break;
        }
    }
    return parts;
}

QStringList scanText(const QString& text)
{
    TXmlPullReader reader;
    reader.Load(text);
    return scanAll(reader);
}

// The declaration, the document type, the comment, the processing instruction inside the response
// and the indentation are all there to be left out of the scan.
const char* const kAnswer = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE response>
<!-- guest answer -->
<response status="ok">
  <?app hint?>
  <guest id="7" room="101">
    <lastname>Smith</lastname>
    <firstname>John</firstname>
    <flag/>
  </guest>
</response>
)";

TEST(XmlPullReader, DocumentOrderWithoutDeclarationsCommentsOrBlankText)
{
    const QStringList expected{"<response status=ok>",
                               "<guest id=7 room=101>",
                               "<lastname>",
                               "'Smith'",
                               "</lastname>",
                               "<firstname>",
                               "'John'",
                               "</firstname>",
                               "<flag/>",
                               "</guest>",
                               "</response>"};
    EXPECT_EQ(scanText(QString::fromUtf8(kAnswer)), expected);
}

// An empty tag is one part, while a start tag directly followed by its end tag stays two. Text
// made only of blanks is dropped elsewhere, but blanks around real text are kept. A CDATA section
// joins its neighbours: a, <b> and c arrive as the single value a<b>c.
TEST(XmlPullReader, Tags)
{
    const struct {
        const char* name;
        QString text;
        QStringList parts;
    } cases[] = {
        {"empty tag with attributes is one part",
         R"(<r><a x="1" y='two'/></r>)",
         {"<r>", "<a x=1 y=two/>", "</r>"}},
        {"empty tag with blank before the slash", "<r><a  /></r>", {"<r>", "<a/>", "</r>"}},
        {"start and end tag without content stay two", "<r><a></a></r>", {"<r>", "<a>", "</a>", "</r>"}},
        {"empty document element", "<r/>", {"<r/>"}},
        {"empty tags in a row", "<r><a/><b/><c></c></r>", {"<r>", "<a/>", "<b/>", "<c>", "</c>", "</r>"}},
        {"text after an end tag", "<r><a>1</a>tail</r>", {"<r>", "<a>", "'1'", "</a>", "'tail'", "</r>"}},
        {"names as written, prefix and case kept",
         R"(<S:Env xmlns:S="urn:x"><s:Body Mixed="1"/></S:Env>)",
         {"<S:Env xmlns:S=urn:x>", "<s:Body Mixed=1/>", "</S:Env>"}},
        {"undeclared prefix is fine",
         "<ns:r><ns:a>1</ns:a></ns:r>",
         {"<ns:r>", "<ns:a>", "'1'", "</ns:a>", "</ns:r>"}},
        {"references are resolved",
         "<r a=\"&lt;&quot;\">A &amp; B &#233;&#x20AC;</r>",
         {"<r a=<\">", QString::fromUtf8("'A & B é€'"), "</r>"}},
        {"text and CDATA next to each other are one value",
         "<r>a<![CDATA[<b>]]>c</r>",
         {"<r>", "'a<b>c'", "</r>"}},
        {"blanks around text are kept", "<r>  x y \n</r>", {"<r>", "'  x y \n'", "</r>"}},
        {"non-ASCII content",
         QString::fromUtf8("<n>Müller</n>"),
         {"<n>", QString::fromUtf8("'Müller'"), "</n>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scanText(c.text), c.parts);
    }
}

TEST(XmlPullReader, AttributesOfTheCurrentTag)
{
    TXmlPullReader reader;
    reader.Load(R"(<r><item Name="A" VALUE="1"/>text</r>)");
    // The first part is the outer <r>, which has no attributes; the second Scan reaches the item.
    ASSERT_TRUE(reader.Scan());
    EXPECT_EQ(reader.AttrCount(), 0);
    ASSERT_TRUE(reader.Scan());
    ASSERT_EQ(reader.CurPartType(), TXmlPart::EmptyTag);
    // A wrong count ends the test here, before the reads by index below. Attribute names keep
    // their case, so VALUE is not turned into lower case.
    ASSERT_EQ(reader.AttrCount(), 2);
    EXPECT_EQ(reader.AttrName(1), QStringLiteral("VALUE"));
    EXPECT_EQ(reader.AttrValue(1), QStringLiteral("1"));
    // Valid indexes are 0 and 1 here. An index past the end or below zero gives an empty string.
    EXPECT_EQ(reader.AttrName(2), QString());
    EXPECT_EQ(reader.AttrValue(-1), QString());
    ASSERT_TRUE(reader.Scan());
    EXPECT_EQ(reader.CurPartType(), TXmlPart::Content);
    EXPECT_EQ(reader.AttrCount(), 0); // attributes belong to their tag only
    // Text has no name, so the name of the tag before it must not linger.
    EXPECT_EQ(reader.CurName(), QString());
}

// A part is reported only once it is known to be complete. For <r><a>Smi the text may still go on,
// so it is left out, whereas in the mismatched case the 1 is already closed by the next tag and is
// reported. Nothing after the fault is read: behind the unknown entity, <b/> does not appear.
TEST(XmlPullReader, EarlyEndReportsThePartsBeforeItAndStopsQuietly)
{
    const struct {
        const char* name;
        QString text;
        QStringList parts;
    } cases[] = {
        {"cut mid start tag", R"(<r><guest id="7" ro)", {"<r>"}},
        {"cut mid empty tag", R"(<r><a x="1"/><b y="2")", {"<r>", "<a x=1/>"}},
        {"cut mid end tag", "<r><a>1</a", {"<r>", "<a>", "'1'"}},
        {"cut mid text", "<r><a>Smi", {"<r>", "<a>"}},
        {"cut after a start tag", "<r><a>", {"<r>", "<a>"}},
        {"cut after the first end tag", "<r><a>1</a>", {"<r>", "<a>", "'1'", "</a>"}},
        {"more after the document element",
         "<r><a>1</a></r><r><a>2</a></r>",
         {"<r>", "<a>", "'1'", "</a>", "</r>"}},
        {"garbage after the document element", "<r/>HTTP/1.1 200", {"<r/>"}},
        {"empty buffer", "", {}},
        {"not XML at all", "Server Error", {}},
        {"mismatched end tag", "<r><a>1</b></r>", {"<r>", "<a>", "'1'"}},
        {"bad attribute", "<r><a x=1>2</a></r>", {"<r>"}},
        {"unknown entity", "<r><a>&nbsp;</a><b/></r>", {"<r>", "<a>"}},
        {"cut in a comment", "<r><a/><!-- no end", {"<r>", "<a/>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TXmlPullReader reader;
        reader.Load(c.text);
        EXPECT_EQ(scanAll(reader), c.parts);
        // Scanning again after the end must neither resume behind the fault nor start over.
        EXPECT_FALSE(reader.Scan()); // stays ended
        EXPECT_EQ(reader.CurPartType(), TXmlPart::Other);
    }
}

TEST(XmlPullReader, ReuseForTheNextAnswerKeepsNothing)
{
    TXmlPullReader reader;
    // This text leaves <first> open, so the next Load has to forget the open element as well as
    // the ended scan.
    reader.Load("<first><a>1</a>");
    EXPECT_EQ(scanAll(reader), QStringList({"<first>", "<a>", "'1'", "</a>"}));
    reader.Load("<second><b/></second>");
    EXPECT_EQ(scanAll(reader), QStringList({"<second>", "<b/>", "</second>"}));
    // Loading mid-scan starts over on the new text.
    reader.Load("<third><c x=\"1\"/></third>");
    ASSERT_TRUE(reader.Scan());
    // Only <r>-style leftovers of the third text could go wrong here: its <c> has not been scanned
    // yet and must not show up after this Load.
    reader.Load("<fourth/>");
    EXPECT_EQ(scanAll(reader), QStringList({"<fourth/>"}));
}

TEST(XmlPullReader, RewindScansTheSameAnswerAgain)
{
    TXmlPullReader reader;
    reader.Load("<r><a x=\"1\"/>t</r>");
    const QStringList first = scanAll(reader);
    // Goes back to the start of the text already loaded, even after the scan has run to its end.
    reader.Rewind();
    EXPECT_EQ(scanAll(reader), first);
    // Guards against two empty lists passing as equal. The four parts are the start tag, the empty
    // tag, the text and the end tag.
    EXPECT_EQ(first.size(), 4);
}

TEST(XmlPullReader, DeclaredEncodingDoesNotReinterpretDecodedText)
{
    // The text is already decoded; a declaration naming another encoding must not change it.
    const QString text = QString::fromUtf8("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><n>Zoë €</n>");
    // The euro sign does not exist in ISO-8859-1, so converting the text to the declared encoding
    // and back would lose it.
    EXPECT_EQ(scanText(text), QStringList({"<n>", QString::fromUtf8("'Zoë €'"), "</n>"}));
}

} // namespace
