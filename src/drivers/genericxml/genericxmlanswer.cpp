/*
 * Judges and reads the answers of a Generic XML PMS. The marker tests search the raw bytes, so
 * they also work on an answer that is still incomplete. For a verify answer,
 * GenericXmlAnswerToUtf8 has to come before ParseGenericXmlVerifyAnswer, which expects UTF-8 and
 * fills a TGuestSearchResult tag by tag through storeContent.
 */
#include "drivers/genericxml/genericxmlanswer.h"

#include "base/text8bit.h"
#include "base/xmlreader.h"
#include "engine/driverkit.h"
#include "engine/guestcache.h"

#include <stdexcept>

namespace {
bool containsIgnoringCase(const QByteArray& text, const QByteArray& needle)
{
    return IndexOfIgnoringCase(text, needle) >= 0;
}

bool sameName(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

qint32 wholeNumber(const QString& text)
{
    bool ok = false;
    const qint32 value = text.trimmed().toInt(&ok);
    // Empty text, trailing letters as in "12a" and numbers beyond 32 bits all end here; blanks
    // around the digits are accepted.
    if (!ok)
        throw std::runtime_error("'" + text.toStdString() + "' is not a valid integer value");
    return value;
}

// Stores one text part under the name of the latest start tag.
void storeContent(TGuestSearchResult& result, const QString& name, const QString& content)
{
    if (sameName(name, "Status")) {
        result.RoomStatus = cutField(toCodePage(content), TGuestSearchResult::kRoomStatus);
    } else if (sameName(name, "Room")) {
        result.Number = cutField(toCodePage(content), TGuestSearchResult::kNumber);
    } else if (sameName(name, "FullName")) {
        // Upper-casing is done on the Unicode text, before the conversion, so letters outside
        // ASCII are covered as well. The cut comes last, so that it applies to the converted
        // bytes. A name that arrives before any Guest tag is dropped, as there is no entry to hold
        // it.
        if (!result.Guests.isEmpty())
            result.Guests.last().FirstName = cutField(toCodePage(content.toUpper()), TGuestData::kName);
    } else if (sameName(name, "GuestID")) {
        if (!result.Guests.isEmpty())
            result.Guests.last().GuestNumber = wholeNumber(content);
    }
}
} // namespace

bool HasClosingResponse(const QByteArray& answer)
{
    return containsIgnoringCase(answer, kClosingResponse);
}

QByteArray CutAfterClosingResponse(const QByteArray& answer)
{
    return CutAfterIgnoringCase(answer, kClosingResponse);
}

bool IsHtmlPage(const QByteArray& answer)
{
    return containsIgnoringCase(answer, kHtmlPageEnd);
}

QByteArray GenericXmlAnswerToUtf8(const QByteArray& answer)
{
    // Plain ASCII is well-formed UTF-8 and passes unchanged. A byte such as 0xFC never occurs in
    // UTF-8, so an answer holding one is read as the code page.
    return isWellFormedUtf8(answer) ? answer : codePageToUtf8(answer);
}

TGuestSearchResult ParseGenericXmlVerifyAnswer(const QByteArray& utf8Answer)
{
    TGuestSearchResult result;
    // One reader for every answer: setting up a stream reader costs more than reading a short answer.
    thread_local TXmlPullReader reader;
    reader.Load(QString::fromUtf8(utf8Answer));
    QString currentName;
    while (reader.Scan()) {
        switch (reader.CurPartType()) {
        case TXmlPart::StartTag:
            currentName = reader.CurName();
            // The entry is added at the start tag, so the FullName and GuestID that follow fill
            // the last guest in the list.
            if (sameName(currentName, "Guest"))
                result.Guests.append(TGuestData{});
            break;
        case TXmlPart::Content: storeContent(result, currentName, reader.CurContent()); break;
        default: break;
        }
    }
    reader.Load(QString()); // the answer's text is not kept
    return result;
}

bool IsOccupied(const TGuestSearchResult& result)
{
    return asciiEqualsIgnoreCase(result.RoomStatus, "Occupied");
}

bool HasOpeningResponse(const QByteArray& answer)
{
    return containsIgnoringCase(answer, kOpeningResponse);
}

bool IsPaymentSuccess(const QByteArray& answer)
{
    // The whole sequence has to match, tags included: blanks or a line break around "Success" make
    // the payment count as not booked.
    return containsIgnoringCase(answer, "<Response>Success</Response>");
}
