/*
 * Reads a guest and room answer in XML into a TGuestSearchResult, and decides from a posting
 * answer whether it was booked. ParseClarityVerifyAnswer remembers the last start tag and passes
 * each content part with that name to TClarityAnswerReader, which files it by name alone, whatever
 * element encloses it. A GuestNumber selects the guest that later title and name parts go to, so
 * the order of the elements matters. Bad numbers throw std::runtime_error and end the parse.
 */
#include "drivers/clarity/clarityanswer.h"

#include "base/text8bit.h"
#include "base/textroutines.h"
#include "base/xmlreader.h"
#include "engine/driverkit.h"

#include <QLocale>
#include <stdexcept>

namespace {
bool SameName(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

[[noreturn]] void NotA(const char* what, const QString& text)
{
    throw std::runtime_error("'" + text.toStdString() + "' is not a valid " + what);
}

qint32 WholeNumber(const QString& text)
{
    bool ok = false;
    const qint32 value = text.trimmed().toInt(&ok);
    if (!ok)
        NotA("integer value", text);
    return value;
}

double DecimalNumber(const QString& text)
{
    bool ok = false;
    // The C locale keeps the point as decimal separator whatever the system's regional settings
    // are.
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        NotA("floating point value", text);
    return value;
}

QDateTime Date(const QString& text)
{
    return ParseDateByPattern(text.trimmed().toUtf8(), "YYYYMMDD");
}

QByteArray Field(const QString& text, int width)
{
    return CodePageField(text.toUtf8(), width);
}

// Reads the text parts of one answer into a result; keeps track of the current guest.
class TClarityAnswerReader {
public:
    void Store(const QString& name, const QString& content)
    {
        if (SameName(name, "GuestNumber"))
            return StartGuest(WholeNumber(content));
        if (StoreGuestField(name, content))
            return;
        StoreRoomField(name, content);
    }

    TGuestSearchResult result;

private:
    void StartGuest(qint32 number)
    {
        // The number comes from the answer and becomes the list size, so it is checked before the
        // resize. After a refused number the guest fields that follow are dropped until a valid
        // one arrives.
        if (number < 1 || number > kMaxClarityGuests) {
            m_guest = -1;
            return;
        }
        // Makes the list exactly `number` long. If the first number is 3, entries 1 and 2 exist
        // with their default values.
        result.Guests.resize(number);
        // A number that comes again starts from an empty guest and keeps nothing from before.
        result.Guests[number - 1] = TGuestData{};
        result.Guests[number - 1].GuestNumber = number;
        m_guest = number - 1;
    }

    bool StoreGuestField(const QString& name, const QString& content)
    {
        // The pointer to member picks the target, so one statement below stores any of the three
        // fields; only Title needs another width.
        QByteArray TGuestData::*field = nullptr;
        int width = TGuestData::kName;
        if (SameName(name, "Title")) {
            field = &TGuestData::Title;
            width = TGuestData::kTitle;
        } else if (SameName(name, "FirstName")) {
            field = &TGuestData::FirstName;
        } else if (SameName(name, "Surname")) {
            field = &TGuestData::Surname;
        } else {
            return false;
        }
        if (m_guest >= 0)
            result.Guests[m_guest].*field = Field(content, width);
        // True even when no guest is current: the name was a guest field, and Store must not try
        // it as a room field.
        return true;
    }

    // Names that match nothing are ignored, and a name that comes again overwrites the earlier
    // value.
    void StoreRoomField(const QString& name, const QString& content)
    {
        TGuestSearchResult& r = result;
        if (SameName(name, "Number"))
            r.Number = Field(content, TGuestSearchResult::kNumber);
        else if (SameName(name, "RoomTypeCode"))
            r.RoomTypeCode = Field(content, TGuestSearchResult::kRoomTypeCode);
        else if (SameName(name, "RoomTypeDescription"))
            r.RoomTypeDescription = Field(content, TGuestSearchResult::kRoomTypeDescription);
        else if (SameName(name, "RoomStatus"))
            r.RoomStatus = Field(content, TGuestSearchResult::kRoomStatus);
        else if (SameName(name, "Reference"))
            r.Reference = Field(content, TGuestSearchResult::kReference);
        else if (SameName(name, "ArrivalDate"))
            r.ArrivalDate = Date(content);
        else if (SameName(name, "Nights"))
            r.Nights = WholeNumber(content);
        else if (SameName(name, "DepartureDate"))
            r.DepartureDate = Date(content);
        else if (SameName(name, "CreditRemaining"))
            r.CreditRemaining = DecimalNumber(content);
    }

    int m_guest = -1; // index of the current guest; -1 before any (or after an ignored) GuestNumber
};

bool IsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
} // namespace

bool HasClosingPhmxml(const QByteArray& answer)
{
    return IndexOfIgnoringCase(answer, kClosingPhmxml) >= 0;
}

QByteArray CutAfterClosingPhmxml(const QByteArray& answer)
{
    return CutAfterIgnoringCase(answer, kClosingPhmxml);
}

TGuestSearchResult ParseClarityVerifyAnswer(const QByteArray& utf8Answer)
{
    TClarityAnswerReader answer;
    TXmlPullReader reader;
    reader.Load(QString::fromUtf8(utf8Answer));
    // Empty until the first start tag, and an empty name matches no field.
    QString currentName;
    while (reader.Scan()) {
        if (reader.CurPartType() == TXmlPart::StartTag)
            currentName = reader.CurName();
        else if (reader.CurPartType() == TXmlPart::Content)
            answer.Store(currentName, reader.CurContent());
    }
    return answer.result;
}

bool IsClarityPostingBooked(const QByteArray& answer)
{
    const QByteArray upper = asciiUpper(answer);
    // Only the character before the word is tested: UNSUCCESSFUL has a letter there and does not
    // count, while SUCCESSFUL and RESULT=SUCCESS do. After a rejected hit the search goes on one
    // character further, so a later SUCCESS is still found.
    for (qsizetype at = upper.indexOf("SUCCESS"); at >= 0; at = upper.indexOf("SUCCESS", at + 1)) {
        if (at == 0 || !IsLetter(upper.at(at - 1)))
            return true;
    }
    return false;
}
