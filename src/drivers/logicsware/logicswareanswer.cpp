/*
 * Reads the raw answer bytes of the room-status and charge requests without keeping any state. For
 * a room status the caller checks for the closing tag, cuts the answer after it, converts it to
 * UTF-8 and parses it; the parsed status then goes to IsCheckedIn and IsCheckedOut. Charge answers
 * are not parsed as XML: they are judged by searching the bytes for tags, ignoring letter case.
 */
#include "drivers/logicsware/logicswareanswer.h"

#include "base/text8bit.h"
#include "base/xmlreader.h"
#include "drivers/genericxml/genericxmlanswer.h"
#include "engine/driverkit.h"

#include <QRegularExpression>

namespace {
bool SameName(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Joins the two words in opening and closing tags alike, since the captured slash is put back:
// "<Guest ID>12</Guest ID>" becomes "<GuestID>12</GuestID>". This has to happen before the reader
// loads the text, as Store looks for the joined name.
QString WithGuestIdElement(const QString& answer)
{
    static const QRegularExpression spacedGuestId(QStringLiteral("<(/?)\\s*Guest\\s+ID\\s*>"),
                                                  QRegularExpression::CaseInsensitiveOption);
    QString out = answer;
    return out.replace(spacedGuestId, QStringLiteral("<\\1GuestID>"));
}

// Content of an element with another name is dropped. The text goes through UTF-8 because
// CodePageField takes its input in that form and also limits the field to the given width.
void Store(TLogicswareRoomStatus& status, const QString& name, const QString& content)
{
    const QByteArray utf8 = content.toUtf8();
    if (SameName(name, "Status"))
        status.status = CodePageField(utf8, TLogicswareRoomStatus::kStatus);
    else if (SameName(name, "GuestName"))
        status.guestName = CodePageField(utf8, TLogicswareRoomStatus::kGuestName);
    else if (SameName(name, "GuestID"))
        status.guestId = CodePageField(utf8, TLogicswareRoomStatus::kGuestId);
}
} // namespace

bool HasClosingRoomStatus(const QByteArray& answer)
{
    return IndexOfIgnoringCase(answer, kClosingRoomStatus) >= 0;
}

QByteArray CutAfterClosingRoomStatus(const QByteArray& answer)
{
    return CutAfterIgnoringCase(answer, kClosingRoomStatus);
}

// A field whose element is missing stays empty. With an empty status both IsCheckedIn and
// IsCheckedOut are false, so callers must handle a third outcome.
TLogicswareRoomStatus ParseLogicswareRoomStatus(const QByteArray& utf8Answer)
{
    TLogicswareRoomStatus status;
    TXmlPullReader reader;
    reader.Load(WithGuestIdElement(QString::fromUtf8(utf8Answer)));
    QString currentName;
    while (reader.Scan()) {
        if (reader.CurPartType() == TXmlPart::StartTag)
            currentName = reader.CurName();
        else if (reader.CurPartType() == TXmlPart::Content)
            Store(status, currentName, reader.CurContent());
    }
    return status;
}

bool IsCheckedIn(const TLogicswareRoomStatus& status)
{
    return asciiEqualsIgnoreCase(status.status, "CheckedIn");
}
bool IsCheckedOut(const TLogicswareRoomStatus& status)
{
    return asciiEqualsIgnoreCase(status.status, "CheckedOut");
}

bool HasOpeningResponseTag(const QByteArray& answer)
{
    return IndexOfIgnoringCase(answer, kOpeningResponse) >= 0;
}

bool HasWholeResponse(const QByteArray& answer)
{
    // The closing tag is looked for from the opening one onwards, so a closing tag that stands
    // earlier does not make the answer whole.
    const qsizetype open = IndexOfIgnoringCase(answer, kOpeningResponse);
    return open >= 0 && IndexOfIgnoringCase(answer, kClosingResponse, open) >= 0;
}

bool IsChargeDone(const QByteArray& answer)
{
    // The tags and the word must be adjacent: "<response>DONE</response>" counts, while a blank or
    // line break inside the element does not.
    return IndexOfIgnoringCase(answer, "<Response>Done</Response>") >= 0;
}
