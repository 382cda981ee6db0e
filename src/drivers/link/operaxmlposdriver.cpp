/*
 * Talks to an Opera PMS in XML elements, each sent between STX and ETX: a link description after
 * connecting, a PostInquiry for a verify and a PostRequest for a payment. Replies gather in the
 * engine's FAnswer, where LinkDataArrived strips keep-alives and lets FPending choose the
 * evaluation, which waits for its closing mark. A verify that matches a name stores the
 * reservation's ids in the device's entry; Post copies them into the posting, so that verify has
 * to come first. Results go back through the engine's FinishVerify and FinishPayment.
 */
#include "drivers/link/operaxmlposdriver.h"

#include "drivers/link/linktext.h"
#include "engine/pmslink.h"
#include "base/clock.h"
#include "engine/pmsengine.h"
#include "base/text8bit.h"
#include "base/textroutines.h"
#include "base/timing.h"
#include "engine/transactionlog.h"
#include "base/xmlreader.h"

#include <QPair>

namespace {
constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';

using TAttributes = QList<QPair<QByteArray, QByteArray>>;

// "<Name a=\"v\" b=\"v\" />", the values escaped.
QByteArray Element(const char* name, const TAttributes& attributes)
{
    // Only the values are escaped, so the names must be plain literals. The attributes come out in
    // list order.
    QByteArray out = QByteArray("<") + name;
    for (const auto& a : attributes)
        out += ' ' + a.first + "=\"" + XmlEscaped(a.second) + '"';
    return out + " />";
}

// The formats used here give digits only, so Latin-1 loses nothing.
QByteArray Stamp(const QDateTime& now, const char* format) { return now.toString(QLatin1String(format)).toLatin1(); }

// A value cut to a width in characters, as UTF-8.
QByteArray Cut(const QString& value, int width) { return value.left(width).toUtf8(); }

// Is the buffer holding nothing but framing and blanks?
bool OnlyFraming(const QByteArray& buffer)
{
    // The cast matters where char is signed: a byte above 0x7F would be negative there and pass
    // for a blank.
    for (char c : buffer)
        if (c != kStx && c != kEtx && static_cast<unsigned char>(c) > ' ')
            return false;
    return true;
}

// Where the element that starts at `start` ends (past its "/>" or its end tag); -1 while incomplete.
qsizetype ElementEnd(const QByteArray& buffer, qsizetype start, const QByteArray& name)
{
    // The first '>' closes the start tag. For "<LinkAlive></LinkAlive>" at 0 it is found at 10,
    // the end tag at 11, and the result is 11 + 12 = 23.
    const qsizetype close = buffer.indexOf('>', start);
    if (close < 0)
        return -1;
    // start points at a '<', so there is a byte before the '>' to look at. A '/' there means the
    // element has no end tag to wait for.
    if (buffer.at(close - 1) == '/')
        return close + 1;
    const QByteArray endTag = "</" + name + ">";
    const qsizetype end = IndexOfIgnoringCase(buffer, endTag, close);
    return end < 0 ? -1 : end + endTag.size();
}

const QByteArray kFound = QByteArrayLiteral("Found");
const QByteArray kNotFound = QByteArrayLiteral("Not Found");
} // namespace

TOperaXmlPosDriver::TOperaXmlPosDriver(TPmsEngine& engine) : TPmsDriver(engine)
{
    // Connecting starts nothing yet; the timer runs once LinkConnected has started it.
    QObject::connect(&engine.FOperaLinkTimer, &QTimer::timeout, &engine, [this] { OnOperaLinkTimer(); });
}

// ---------------------------------------------------------------- messages

QByteArray TOperaXmlPosDriver::BuildLinkDescription(const QDateTime& now)
{
    return Element("LinkDescription", {{"Date", Stamp(now, "yyMMdd")}, {"Time", Stamp(now, "HHmmss")}, {"VerNum", "1.0"}});
}

QByteArray TOperaXmlPosDriver::BuildPostInquiry(const TOperaSettings& s, const QByteArray& room, qint32 sequence,
                                                const QDateTime& now)
{
    // Up to 16 matches are asked for, so one room can bring several guests; ReportItems then picks
    // among them by name.
    return Element("PostInquiry", {{"InquiryInformation", room},
                                   {"MaximumReturnedMatches", "16"},
                                   {"SequenceNumber", QByteArray::number(sequence)},
                                   {"RequestType", "4"},
                                   {"PaymentMethod", s.FOperaPaymentMethod},
                                   {"Date", Stamp(now, "yyMMdd")},
                                   {"Time", Stamp(now, "HHmmss")},
                                   {"RevenueCenter", s.FOperaRevenueCenter},
                                   {"WaiterId", s.FOperaWaiterId},
                                   {"WorkstationId", s.FOperaWorkstationId}});
}

// Removes the decimal point, so an amount text of "12.50" is sent as "1250".
QByteArray TOperaXmlPosDriver::TotalAmountText(double amount) { return AmountText(amount).replace('.', ""); }

QByteArray TOperaXmlPosDriver::BuildPostRequest(const TOperaSettings& s, const TOperaPosting& p, const QDateTime& now)
{
    // Made once because TotalAmount and Subtotal1 must carry the same text; the PMS has a status
    // of its own, DM, for subtotals that do not add up.
    const QByteArray total = TotalAmountText(p.Amount);
    // The room goes out twice, as RoomNumber and as InquiryInformation, the attribute the inquiry
    // used for it.
    TAttributes a = {{"RoomNumber", p.Room},
                     {"ReservationId", p.ReservationId},
                     {"ProfileId", p.ProfileId},
                     {"LastName", p.LastName},
                     {"HotelId", p.HotelId},
                     {"RequestType", "1"},
                     {"InquiryInformation", p.Room},
                     {"MatchfromPostList", p.Item},
                     {"SequenceNumber", QByteArray::number(p.Sequence)},
                     {"TotalAmount", total},
                     {"CreditLimitOverride", "N"},
                     {"PaymentMethod", s.FOperaPaymentMethod},
                     {"Covers", "1"},
                     {"RevenueCenter", s.FOperaRevenueCenter},
                     {"ServingTime", "1"},
                     {"CheckNumber", p.CheckNumber},
                     {"Subtotal1", total}};
    // The whole amount sits in Subtotal1, so the other parts are sent as zero: 1250 + 0 + 0 + 0
    // gives the total of 1250.
    for (const char* zero : {"Subtotal2", "Subtotal3", "Subtotal4", "Discount1", "Discount2", "Discount3", "Discount4",
                             "Tip", "ServiceCharge1", "ServiceCharge2", "ServiceCharge3", "ServiceCharge4", "Tax1",
                             "Tax2", "Tax3", "Tax4"})
        a.append(qMakePair(QByteArray(zero), QByteArray("0")));
    // Appended after the zeros rather than listed above, since Element writes the attributes in
    // the order of the list.
    a.append({"Date", Stamp(now, "yyMMdd")});
    a.append({"Time", Stamp(now, "HHmmss")});
    a.append({"WaiterId", s.FOperaWaiterId});
    a.append({"WorkstationId", s.FOperaWorkstationId});
    return Element("PostRequest", a);
}

namespace {
// The posting answer's status codes and their messages, in the order they are looked for.
const QList<QPair<QByteArray, QByteArray>>& AnswerStatusTable()
{
    // Built on the first call and shared by ReadAnswerStatus and AnswerStatusMessage, so a code
    // added here is both recognised and given its message.
    static const QList<QPair<QByteArray, QByteArray>> table = {
        {"OK", "Success"},
        {"CO", "Posting denied because overwriting the CreditLimit is not allowed"},
        {"DM", "Sum of Subtotals does not match TotalAmount"},
        {"FX", "Posting denied because the guest is not allowed to use posting features"},
        {"IA", "Invalid Account information"},
        {"NA", "Posting Denied - Night-Audit procedure is currently running"},
        {"NP", "Posting denied because NoPost is set"},
        {"UR", "Unprocessable request (generic error)"},
    };
    return table;
}
} // namespace

QByteArray TOperaXmlPosDriver::AnswerStatusMessage(const QByteArray& code, bool& success)
{
    // Written before the lookup, so the caller's flag is set on each path, including the one for
    // an unknown code.
    success = code == "OK";
    for (const auto& row : AnswerStatusTable())
        if (row.first == code)
            return row.second;
    // An empty code, which ReadAnswerStatus returns when it recognises none, ends here too, with
    // success false.
    return QByteArrayLiteral("Unknow error");
}

// ---------------------------------------------------------------- answers

bool TOperaXmlPosDriver::RemoveKeepAlives(QByteArray& buffer)
{
    static const QByteArray name = QByteArrayLiteral("LinkAlive");
    bool removed = false;
    qsizetype from = 0;
    for (;;) {
        // The name is searched without its closing bracket, so both "<LinkAlive />" and
        // "<LinkAlive></LinkAlive>" are found.
        qsizetype start = IndexOfIgnoringCase(buffer, "<" + name, from);
        if (start < 0)
            break;
        qsizetype end = ElementEnd(buffer, start, name);
        if (end < 0)
            break; // the rest of it is still on its way
        // The keep-alive's own STX and ETX go with it, while the framing of a neighbouring answer
        // stays. From STX, keep-alive, ETX, STX, "<PostAnswer" the last two remain.
        if (start > 0 && buffer.at(start - 1) == kStx)
            --start;
        if (end < buffer.size() && buffer.at(end) == kEtx)
            ++end;
        buffer.remove(start, end - start);
        // After the removal the following bytes begin at start, so the search goes on there and
        // finds a second keep-alive directly behind the first.
        from = start;
        removed = true;
    }
    // Leftover framing or line ends would keep the buffer from being empty, and LinkDataArrived
    // would evaluate them as an answer.
    if (removed && OnlyFraming(buffer))
        buffer.clear();
    return removed;
}

TMicrosXMLArr TOperaXmlPosDriver::ReadPostList(const QByteArray& buffer, TOperaReferences& references)
{
    // Cleared first, so a list that is incomplete or carries no references does not leave the
    // caller with old ones.
    references = {};
    TMicrosXMLArr items;
    const qsizetype start = IndexOfIgnoringCase(buffer, "<PostList");
    const QByteArray endTag = QByteArrayLiteral("</PostList>");
    // qMax keeps the search from starting at -1 when there is no opening tag; the test below then
    // rejects the buffer.
    const qsizetype end = IndexOfIgnoringCase(buffer, endTag, qMax<qsizetype>(start, 0));
    if (start < 0 || end < 0)
        return items;
    TXmlPullReader reader;
    // Only the list itself is loaded, end tag included, so STX, ETX and neighbouring elements
    // never reach the XML reader.
    reader.Load(fromCodePage(buffer.mid(start, end + endTag.size() - start)));
    while (reader.Scan()) {
        // An item may be written as an empty element or with an end tag; its attributes are read
        // alike in both forms.
        const TXmlPart part = reader.CurPartType();
        if ((part != TXmlPart::StartTag && part != TXmlPart::EmptyTag) ||
            reader.CurName().compare(QLatin1String("POSTLISTITEM"), Qt::CaseInsensitive) != 0)
            continue;
        TPostListItem item;
        // The number is the item's place in the list counted from 1, not a value read from the
        // XML. Post later sends it as MatchfromPostList to name the chosen guest.
        item.ItemNo = QByteArray::number(items.size() + 1);
        for (int i = 0; i < reader.AttrCount(); ++i) {
            // Lowered so that the spelling of attribute names does not matter; names not listed
            // below are skipped.
            const QString n = reader.AttrName(i).toLower();
            const QString v = reader.AttrValue(i);
            if (n == QLatin1String("roomnumber"))
                item.RoomNumber = Cut(v, TPostListItem::kId);
            else if (n == QLatin1String("reservationid"))
                item.ReservationId = Cut(v, TPostListItem::kId);
            else if (n == QLatin1String("lastname"))
                item.LastName = Cut(v, TPostListItem::kName);
            else if (n == QLatin1String("firstname"))
                item.FirstName = Cut(v, TPostListItem::kName);
            else if (n == QLatin1String("profileid"))
                item.ProfileId = Cut(v, TPostListItem::kId);
            else if (n == QLatin1String("hotelid"))
                item.HotelId = Cut(v, TPostListItem::kId);
            else if (n == QLatin1String("reference1"))
                references.Reference1 = toCodePage(v);
            else if (n == QLatin1String("reference2"))
                references.Reference2 = toCodePage(v);
            else if (n == QLatin1String("defref1"))
                references.Defref1 = toCodePage(v);
        }
        // Added even when attributes are missing, because a skipped item would shift the numbers
        // of those behind it.
        items.append(item);
    }
    return items;
}

// The code is matched exactly, in upper case and double quotes: AnswerStatus="NP" gives NP. If
// several were present, the table's order would decide, not their order in the buffer.
QByteArray TOperaXmlPosDriver::ReadAnswerStatus(const QByteArray& buffer)
{
    // A plain text search, so a PostAnswer whose other values break the XML rules (an unescaped "&" in a
    // response text) still tells how the posting went.
    for (const auto& row : AnswerStatusTable())
        if (buffer.contains("AnswerStatus=\"" + row.first + '"'))
            return row.first;
    return {};
}

// ---------------------------------------------------------------- link and requests

bool TOperaXmlPosDriver::LinkUp() { return engine().link().State() == TConnEnumState::connected; }

void TOperaXmlPosDriver::Send(const QByteArray& element) { engine().link().Send(kStx + element + kEtx); }

void TOperaXmlPosDriver::LinkConnected()
{
    // Repeats every interval until the description went out on a connected link. A link that comes up
    // again while the timer runs leaves it running, so a flapping link still gets its tries.
    QTimer& timer = engine().FOperaLinkTimer;
    timer.setSingleShot(false);
    // Calling start on a running QTimer begins its interval afresh, so a link flapping faster than
    // the interval would never reach a tick.
    if (!timer.isActive())
        timer.start(timings().operaLinkMs);
}

void TOperaXmlPosDriver::OnOperaLinkTimer()
{
    // Another interface type took the link over: its PMS must not get an Opera link description.
    if (engine().FInterfaceID != InterfaceCodes::OperaXmlPos) {
        engine().FOperaLinkTimer.stop();
        return;
    }
    engine().Log("try....");
    // The timer is left running, so the next tick tries again.
    if (!LinkUp())
        return;
    const QByteArray description = BuildLinkDescription(TClock::now());
    Send(description);
    engine().Log(description);
    // Stopped only after the description was handed over; until then the repeating timer is what
    // brings the next try.
    engine().FOperaLinkTimer.stop();
}

void TOperaXmlPosDriver::Verify(TTempDBEntry& entry)
{
    // Answered at once, before a sequence number is drawn, so a verify on a dead link uses none
    // up.
    if (!LinkUp()) {
        engine().FinishVerify(entry.MAC, TClaritySearchResult{}, QByteArray(), false, "Not Connected");
        return;
    }
    const qint32 sequence = engine().transactionLog().Advance(TSequenceWrap::None);
    const QByteArray inquiry = BuildPostInquiry(engine().Opera, entry.Room, sequence, TClock::now());
    engine().DetailLog(inquiry);
    // The request stays open from here; LinkDataArrived ends it when the answer comes, or the
    // time-out does.
    Send(inquiry);
}

void TOperaXmlPosDriver::Post(TTempDBEntry& entry, const QByteArray&, double amount)
{
    if (!LinkUp()) {
        engine().FinishPayment(entry.MAC, false, amount, "Server Disconnected");
        return;
    }
    // The ids, the last name and the item number are those ReportItems stored in the entry on a
    // name match. The posting names that guest by them without asking the PMS again.
    TOperaPosting p;
    p.Room = entry.Room;
    p.ReservationId = entry.OperaReservationId;
    p.ProfileId = entry.OperaProfileId;
    p.LastName = entry.LastName;
    p.HotelId = entry.OperaHotelId;
    p.Item = entry.OperaItem;
    p.CheckNumber = entry.ChkNumber;
    p.Amount = amount;
    p.Sequence = engine().FSequence();
    Send(BuildPostRequest(engine().Opera, p, TClock::now()));
}

void TOperaXmlPosDriver::TimedOut()
{
    // The engine reports nothing for this interface on a time-out; the entry must not stay marked, or a
    // later answer would be taken for it.
    TTempDB& cache = engine().cache();
    // FPending is 1 for a verify and 2 for a payment. Only the first marked entry is released, and
    // a missing one (index -1) is passed over.
    if (engine().FPending == 1) {
        if (const int i = cache.firstVerifyPending(); i >= 0)
            cache.at(i).VerifyPending = false;
    } else if (engine().FPending == 2) {
        if (const int i = cache.firstPaymentPending(); i >= 0)
            cache.at(i).PaymentPending = false;
    }
}

void TOperaXmlPosDriver::LinkDataArrived()
{
    QByteArray& answer = engine().FAnswer;
    // Copied before the removal because RemoveKeepAlives edits the buffer in place; the copy
    // serves the detail log alone.
    const QByteArray before = engine().DetailLogEnabled() ? answer : QByteArray();
    // A keep-alive may share a chunk with an answer: only the keep-alive goes.
    if (RemoveKeepAlives(answer) && engine().DetailLogEnabled()) {
        engine().DetailLog(before);
        engine().DetailLog("Communication is ready");
    }
    // A chunk that held nothing but keep-alives ends here, and the waiting request goes on
    // waiting.
    if (answer.isEmpty())
        return;
    // Both evaluations see the whole buffer on each chunk and leave it alone until the closing
    // mark is in, so an answer may arrive in pieces.
    if (engine().FPending == 1)
        EvaluateVerifyAnswer();
    else if (engine().FPending == 2)
        EvaluatePaymentAnswer();
}

void TOperaXmlPosDriver::EvaluateVerifyAnswer()
{
    QByteArray& answer = engine().FAnswer;
    engine().DetailLog(answer);
    // The end tag shows that the list is complete, so ReadPostList can cut it out in one go.
    if (IndexOfIgnoringCase(answer, "</PostList>") >= 0) {
        TOperaReferences refs;
        const TMicrosXMLArr items = ReadPostList(answer, refs);
        engine().ReportOperaReferences(refs.Reference1, refs.Reference2, refs.Defref1);
        // Converted before the clear, since answer is a reference to the engine's own buffer and
        // would be empty afterwards.
        const QByteArray text = codePageToUtf8(answer);
        answer.clear();
        ReportItems(items, text);
        return;
    }
    // A PostAnswer in reply to an inquiry comes in place of a guest list. It ends the verify as
    // "Not Found" whatever its status code says; the code itself is not read here.
    const qsizetype refused = IndexOfIgnoringCase(answer, "<PostAnswer");
    if (refused >= 0 && answer.indexOf("/>", refused) >= 0) {
        const int i = engine().cache().firstVerifyPending();
        const QByteArray text = answer;
        answer.clear();
        // If no entry is waiting any more, the answer has been taken from the buffer and is
        // dropped.
        if (i >= 0)
            engine().FinishVerify(engine().cache().at(i).MAC, TClaritySearchResult{}, text, false, kNotFound);
    }
}

void TOperaXmlPosDriver::ReportItems(const TMicrosXMLArr& items, const QByteArray& text)
{
    if (items.isEmpty())
        return; // nothing to report: the request ends by the time-out
    TTempDB& cache = engine().cache();
    int entryIndex = -1;
    qsizetype roomItem = -1;
    // Without a room number in the first item the search by room is skipped, and the verify can
    // only end as "Not Found".
    if (!items.first().RoomNumber.isEmpty()) {
        for (int i = 0; i < cache.size() && entryIndex < 0; ++i) {
            const TTempDBEntry& e = cache.at(i);
            // Entries that are not waiting are passed over, so another device with the same room
            // is not answered by mistake.
            if (!e.VerifyPending)
                continue;
            // Runs to the end without a break, so the last item with the room counts: for rooms
            // 101, 102, 101 and an entry in 101, roomItem is 2.
            for (qsizetype j = 0; j < items.size(); ++j)
                if (fromCodePage(e.Room) == QString::fromUtf8(items[j].RoomNumber))
                    roomItem = j;
            if (roomItem >= 0)
                entryIndex = i;
        }
    }
    const bool foundByRoom = entryIndex >= 0;
    // The item to report until a name matches: the one found by room, else the first of the list.
    qsizetype chosen = foundByRoom ? roomItem : 0;
    bool nameMatched = false;
    if (foundByRoom) {
        TTempDBEntry& e = cache.at(entryIndex);
        // The first matching name wins over the choice by room. With Smith and Jones both in 101,
        // roomItem is 1; a device that gave Smith matches at 0, so chosen becomes 0 and the item
        // number "1".
        for (qsizetype j = 0; j < items.size() && !nameMatched; ++j) {
            const TPostListItem& item = items[j];
            const TNameComparison c =
                engine().FNameCheck ? LetterCheckComparison(e.LastName, item.LastName, engine().FNameLetters)
                                    : FullNameComparison(e.FirstName, e.LastName, item.FirstName + ' ' + item.LastName);
            if (!engine().NameMatch(c.fromHotspot, c.fromPms))
                continue;
            // Setting this ends the loop, which also matters because the entry's names are
            // overwritten below and a further comparison would use the PMS's names.
            nameMatched = true;
            chosen = j;
            // These fields are what Post sends, so they are filled only on a name match; cutField
            // and CodePageField fit them to the entry's field sizes.
            e.OperaItem = cutField(item.ItemNo, TTempDBEntry::kOperaItem);
            e.OperaReservationId = CodePageField(item.ReservationId, TTempDBEntry::kOperaId);
            e.OperaProfileId = CodePageField(item.ProfileId, TTempDBEntry::kOperaId);
            e.OperaHotelId = CodePageField(item.HotelId, TTempDBEntry::kOperaId);
            e.FirstName = CodePageField(item.FirstName, TTempDBEntry::kName);
            e.LastName = CodePageField(item.LastName, TTempDBEntry::kName);
        }
    } else {
        // No waiting entry has a room from the list, so the first waiting one receives the "Not
        // Found".
        entryIndex = cache.firstVerifyPending();
    }
    if (entryIndex < 0)
        return;
    const TPostListItem& item = items[chosen];
    TClaritySearchResult result;
    result.Number = CodePageField(items.first().RoomNumber, TClaritySearchResult::kNumber);
    TGuestData guest;
    guest.GuestNumber = 0;
    guest.FirstName = CodePageField(item.FirstName, TGuestData::kName);
    guest.Surname = CodePageField(item.LastName, TGuestData::kName);
    result.Guests.append(guest);
    // Room and name must both match. With the room alone the guest found by room is still
    // reported, but the verify ends as "Not Found".
    const bool success = foundByRoom && nameMatched;
    engine().FinishVerify(cache.at(entryIndex).MAC, result, text, success, success ? kFound : kNotFound);
}

void TOperaXmlPosDriver::EvaluatePaymentAnswer()
{
    QByteArray& answer = engine().FAnswer;
    engine().DetailLog(answer);
    const qsizetype start = IndexOfIgnoringCase(answer, "<PostAnswer");
    // The buffer is left as it is, so the next chunk is appended and the search starts over.
    if (start < 0 || answer.indexOf("/>", start) < 0)
        return; // not complete yet
    bool success = false;
    // The status has to be read before the buffer is cleared on the next line.
    const QByteArray message = AnswerStatusMessage(ReadAnswerStatus(answer), success);
    answer.clear();
    TTempDB& cache = engine().cache();
    const int i = cache.firstPaymentPending();
    // The amount comes from the entry, as none is read from the answer. With no payment waiting
    // the answer is dropped.
    if (i >= 0)
        engine().FinishPayment(cache.at(i).MAC, success, cache.at(i).Amount, message);
}
