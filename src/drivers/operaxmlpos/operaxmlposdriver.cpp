#include "drivers/operaxmlpos/operaxmlposdriver.h"

#include "base/clock.h"
#include "base/text8bit.h"
#include "base/textroutines.h"
#include "base/timing.h"
#include "base/xmlreader.h"
#include "engine/driverkit.h"
#include "engine/pmsengine.h"
#include "engine/pmslink.h"
#include "engine/transactionlog.h"

#include <QPair>

namespace {
constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
const QByteArray kPostListEndTag = QByteArrayLiteral("</PostList>");

using TAttributes = QList<QPair<QByteArray, QByteArray>>;

// "<Name a=\"v\" b=\"v\" />", the values escaped.
QByteArray Element(const char* name, const TAttributes& attributes)
{
    QByteArray out = QByteArray("<") + name;
    for (const auto& a : attributes)
        out += ' ' + a.first + "=\"" + XmlEscaped(a.second) + '"';
    return out + " />";
}

QByteArray Stamp(const QDateTime& now, const char* format)
{
    return now.toString(QLatin1String(format)).toLatin1();
}

// A value cut to a width in characters, as UTF-8.
QByteArray Cut(const QString& value, int width)
{
    return value.left(width).toUtf8();
}

// Is the buffer holding nothing but framing and blanks?
bool OnlyFraming(const QByteArray& buffer)
{
    for (char c : buffer)
        if (c != kStx && c != kEtx && static_cast<unsigned char>(c) > ' ')
            return false;
    return true;
}

// Where the element that starts at `start` ends (past its "/>" or its end tag); -1 while incomplete.
qsizetype ElementEnd(const QByteArray& buffer, qsizetype start, const QByteArray& name)
{
    const qsizetype close = buffer.indexOf('>', start);
    if (close < 0)
        return -1;
    if (buffer.at(close - 1) == '/')
        return close + 1;
    const QByteArray endTag = "</" + name + ">";
    const qsizetype end = IndexOfIgnoringCase(buffer, endTag, close);
    return end < 0 ? -1 : end + endTag.size();
}

} // namespace

TOperaXmlPosDriver::TOperaXmlPosDriver(TPmsEngine& engine) : TConfiguredDriver(engine)
{
    QObject::connect(&m_linkTimer, &QTimer::timeout, &m_linkTimer, [this] { OnOperaLinkTimer(); });
}

// ---------------------------------------------------------------- messages

QByteArray TOperaXmlPosDriver::BuildLinkDescription(const QDateTime& now)
{
    return Element("LinkDescription",
                   {{"Date", Stamp(now, "yyMMdd")}, {"Time", Stamp(now, "HHmmss")}, {"VerNum", "1.0"}});
}

QByteArray TOperaXmlPosDriver::BuildPostInquiry(const TOperaXmlPosSettings& s, const QByteArray& room,
                                                qint32 sequence, const QDateTime& now)
{
    return Element("PostInquiry", {{"InquiryInformation", room},
                                   {"MaximumReturnedMatches", "16"},
                                   {"SequenceNumber", QByteArray::number(sequence)},
                                   {"RequestType", "4"},
                                   {"PaymentMethod", s.paymentMethod},
                                   {"Date", Stamp(now, "yyMMdd")},
                                   {"Time", Stamp(now, "HHmmss")},
                                   {"RevenueCenter", s.revenueCenter},
                                   {"WaiterId", s.waiterId},
                                   {"WorkstationId", s.workstationId}});
}

QByteArray TOperaXmlPosDriver::TotalAmountText(TAmount amount)
{
    return AmountText(amount).replace('.', "");
}

QByteArray TOperaXmlPosDriver::BuildPostRequest(const TOperaXmlPosSettings& s, const TOperaPosting& p,
                                                const QDateTime& now)
{
    const QByteArray total = TotalAmountText(p.Amount);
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
                     {"PaymentMethod", s.paymentMethod},
                     {"Covers", "1"},
                     {"RevenueCenter", s.revenueCenter},
                     {"ServingTime", "1"},
                     {"CheckNumber", p.CheckNumber},
                     {"Subtotal1", total}};
    for (const char* zero : {"Subtotal2", "Subtotal3", "Subtotal4", "Discount1", "Discount2", "Discount3",
                             "Discount4", "Tip", "ServiceCharge1", "ServiceCharge2", "ServiceCharge3",
                             "ServiceCharge4", "Tax1", "Tax2", "Tax3", "Tax4"})
        a.append(qMakePair(QByteArray(zero), QByteArray("0")));
    a.append({"Date", Stamp(now, "yyMMdd")});
    a.append({"Time", Stamp(now, "HHmmss")});
    a.append({"WaiterId", s.waiterId});
    a.append({"WorkstationId", s.workstationId});
    return Element("PostRequest", a);
}

namespace {
// The posting answer's status codes and their messages, in the order they are looked for.
const QList<QPair<QByteArray, QByteArray>>& AnswerStatusTable()
{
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
    success = code == "OK";
    for (const auto& row : AnswerStatusTable())
        if (row.first == code)
            return row.second;
    return QByteArrayLiteral("Unknow error");
}

// ---------------------------------------------------------------- answers

bool TOperaXmlPosDriver::RemoveKeepAlives(QByteArray& buffer)
{
    static const QByteArray name = QByteArrayLiteral("LinkAlive");
    static const QByteArray startTag = "<" + name;
    // What stays is copied once, piece by piece: removing each keep-alive in place would move the rest
    // of the buffer once per keep-alive.
    QByteArray kept;
    qsizetype copied = 0; // bytes of the buffer dealt with: kept or removed
    for (;;) {
        qsizetype start = IndexOfIgnoringCase(buffer, startTag, copied);
        if (start < 0)
            break;
        qsizetype end = ElementEnd(buffer, start, name);
        if (end < 0)
            break; // the rest of it is still on its way
        kept.append(buffer.constData() + copied, start - copied);
        // The STX in front, also when it was left before a keep-alive removed just now.
        if (!kept.isEmpty() && kept.back() == kStx)
            kept.chop(1);
        if (end < buffer.size() && buffer.at(end) == kEtx)
            ++end;
        copied = end;
    }
    if (copied == 0)
        return false;
    kept.append(buffer.constData() + copied, buffer.size() - copied);
    buffer = OnlyFraming(kept) ? QByteArray() : kept;
    return true;
}

std::optional<QByteArray> TOperaXmlPosDriver::AttributeText(const QByteArray& element, const QByteArray& name)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (qsizetype at = IndexOfIgnoringCase(element, name); at >= 0;
         at = IndexOfIgnoringCase(element, name, at + 1)) {
        if (at == 0 || !blank(element.at(at - 1)))
            continue; // the end of a longer name, or text inside a value
        qsizetype i = at + name.size();
        while (i < element.size() && blank(element.at(i)))
            ++i;
        if (i >= element.size() || element.at(i) != '=')
            continue;
        ++i;
        while (i < element.size() && blank(element.at(i)))
            ++i;
        if (i >= element.size() || (element.at(i) != '"' && element.at(i) != '\''))
            continue;
        const qsizetype close = element.indexOf(element.at(i), i + 1);
        if (close >= 0)
            return element.mid(i + 1, close - i - 1);
    }
    return std::nullopt;
}

TMicrosXMLArr TOperaXmlPosDriver::ReadPostList(const QByteArray& buffer, TPostingReferences& references)
{
    references = {};
    TMicrosXMLArr items;
    const qsizetype start = IndexOfIgnoringCase(buffer, "<PostList");
    const qsizetype end = IndexOfIgnoringCase(buffer, kPostListEndTag, qMax<qsizetype>(start, 0));
    if (start < 0 || end < 0)
        return items;
    TXmlPullReader reader;
    reader.Load(fromCodePage(buffer.mid(start, end + kPostListEndTag.size() - start)));
    while (reader.Scan()) {
        const TXmlPart part = reader.CurPartType();
        if ((part != TXmlPart::StartTag && part != TXmlPart::EmptyTag) ||
            reader.CurName().compare(QLatin1String("POSTLISTITEM"), Qt::CaseInsensitive) != 0)
            continue;
        TPostListItem item;
        item.ItemNo = QByteArray::number(items.size() + 1);
        for (int i = 0; i < reader.AttrCount(); ++i) {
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
        items.append(item);
    }
    return items;
}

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

bool TOperaXmlPosDriver::LinkUp()
{
    return engine().link().State() == TConnEnumState::connected;
}

void TOperaXmlPosDriver::Send(const QByteArray& element)
{
    engine().link().Send(kStx + element + kEtx);
}

void TOperaXmlPosDriver::LinkConnected()
{
    // Repeats every interval until the description went out on a connected link. A link that comes up
    // again while the timer runs leaves it running, so a flapping link still gets its tries.
    if (!m_linkTimer.isActive())
        m_linkTimer.start(timings().operaLinkMs);
}

void TOperaXmlPosDriver::OnOperaLinkTimer()
{
    // Another interface type took the link over: its PMS must not get an Opera link description.
    if (engine().activeDriver() != this) {
        m_linkTimer.stop();
        return;
    }
    engine().Log("try....");
    if (!LinkUp())
        return;
    const QByteArray description = BuildLinkDescription(TClock::now());
    Send(description);
    engine().Log(description);
    m_linkTimer.stop();
}

void TOperaXmlPosDriver::Awaiting(qint32 sequence, const QByteArray& room)
{
    m_sequence = sequence;
    m_sentRoom = XmlEscaped(room); // as the request carried it
}

void TOperaXmlPosDriver::Verify(TTempDBEntry& entry)
{
    if (!LinkUp()) {
        engine().FinishPendingVerify(false, ResultText::NotConnected);
        return;
    }
    const qint32 sequence = engine().transactionLog().Advance(TSequenceWrap::None);
    const QByteArray inquiry = BuildPostInquiry(settings(), entry.Room, sequence, TClock::now());
    engine().DetailLog(inquiry);
    Awaiting(sequence, entry.Room);
    Send(inquiry);
}

void TOperaXmlPosDriver::Post(TTempDBEntry& entry, const QByteArray&, TAmount amount)
{
    if (!LinkUp()) {
        engine().FinishPendingPayment(false, ResultText::ServerDisconnected, amount);
        return;
    }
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
    Awaiting(p.Sequence, p.Room);
    Send(BuildPostRequest(settings(), p, TClock::now()));
}

void TOperaXmlPosDriver::LinkDataArrived()
{
    RemoveArrivedKeepAlives();
    // An answer to another request is set aside; what follows it may still be this request's.
    while (!engine().Answer().isEmpty() && EvaluateAnswer() == TEvaluation::SetAside) {
    }
}

// Is the first keep-alive in the buffer complete? The same test RemoveKeepAlives starts with, on what
// arrived since the last look only.
bool TOperaXmlPosDriver::HoldsWholeKeepAlive()
{
    const qsizetype start = m_keepAliveStart.In(engine());
    const qsizetype tagEnd = start < 0 ? -1 : m_keepAliveTagEnd.In(engine(), start);
    if (tagEnd < 0)
        return false;
    return engine().Answer().at(tagEnd - 1) == '/' || m_keepAliveEndTag.In(engine(), tagEnd) >= 0;
}

void TOperaXmlPosDriver::RemoveArrivedKeepAlives()
{
    // A keep-alive may share a chunk with an answer: only the keep-alive goes.
    if (!HoldsWholeKeepAlive())
        return;
    const QByteArray before = engine().Answer();
    QByteArray answer = before;
    RemoveKeepAlives(answer);
    engine().ReplaceAnswer(answer);
    engine().DetailLog(before);
    engine().DetailLog("Communication is ready");
}

TOperaXmlPosDriver::TEvaluation TOperaXmlPosDriver::EvaluateAnswer()
{
    if (engine().pendingKind() == TPendingKind::Verify)
        return EvaluateVerifyAnswer();
    // The link stays up after a time-out: the PMS's answer to the payment that timed out still arrives.
    if (engine().pendingKind() == TPendingKind::Payment || engine().AwaitsLatePaymentAnswer())
        return EvaluatePaymentAnswer();
    return TEvaluation::Waiting;
}

// An answer that carries another sequence number or room than the request in progress answers
// another request (one that timed out, or one the PMS mixed up): it is taken out of the buffer and
// logged, and the request keeps waiting for its own. An answer without them is taken as it is.
bool TOperaXmlPosDriver::SetAsideIfForAnotherRequest(qsizetype start, qsizetype end)
{
    const QByteArray& answer = engine().Answer();
    const qsizetype tagEnd = answer.indexOf('>', start);
    const QByteArray other = OtherRequestNamed(answer.mid(start, (tagEnd < 0 ? end : tagEnd + 1) - start));
    if (other.isEmpty())
        return false;
    engine().Log("Opera answer ignored: it names " + other + ", the request waiting is sequence " +
                 QByteArray::number(m_sequence) + " for room " + m_sentRoom);
    if (start > 0 && answer.at(start - 1) == kStx)
        --start;
    if (end < answer.size() && answer.at(end) == kEtx)
        ++end;
    const QByteArray rest = answer.left(start) + answer.mid(end);
    engine().ReplaceAnswer(OnlyFraming(rest) ? QByteArray() : rest);
    return true;
}

// What of another request the start tag of an answer names ("sequence 7", "room 12"); empty when it
// names nothing else than the request in progress.
QByteArray TOperaXmlPosDriver::OtherRequestNamed(const QByteArray& element) const
{
    QByteArray other;
    const QByteArray sequence = AttributeText(element, "SequenceNumber").value_or(QByteArray()).trimmed();
    bool isNumber = false;
    const qint64 number = sequence.toLongLong(&isNumber);
    if (!sequence.isEmpty() && (!isNumber || number != m_sequence))
        other = "sequence " + sequence;
    const std::optional<QByteArray> room = AttributeText(element, "RoomNumber");
    if (room && *room != m_sentRoom)
        other += (other.isEmpty() ? "room " : " and room ") + *room;
    return other;
}

TOperaXmlPosDriver::TEvaluation TOperaXmlPosDriver::EvaluateVerifyAnswer()
{
    const QByteArray& answer = engine().Answer();
    engine().DetailLog(answer);
    if (m_postListEnd.In(engine()) >= 0) {
        const qsizetype start = IndexOfIgnoringCase(answer, "<PostList");
        const qsizetype endTag = start < 0 ? -1 : IndexOfIgnoringCase(answer, kPostListEndTag, start);
        if (endTag >= 0 && SetAsideIfForAnotherRequest(start, endTag + kPostListEndTag.size()))
            return TEvaluation::SetAside;
        TPostingReferences refs;
        const TMicrosXMLArr items = ReadPostList(answer, refs);
        const QByteArray text = codePageToUtf8(engine().TakeAnswer());
        ReportItems(items, refs, text);
        return TEvaluation::Answered;
    }
    const qsizetype refused = m_postAnswerStart.In(engine());
    const qsizetype refusalEnd = refused < 0 ? -1 : m_postAnswerEnd.In(engine(), refused);
    if (refusalEnd < 0)
        return TEvaluation::Waiting;
    if (SetAsideIfForAnotherRequest(refused, refusalEnd + 2))
        return TEvaluation::SetAside;
    engine().FinishPendingVerify(false, ResultText::NotFound, {}, engine().TakeAnswer());
    return TEvaluation::Answered;
}

// The list's references go back to the hotspot with the verify, found or not.
void TOperaXmlPosDriver::ReportItems(const TMicrosXMLArr& items, const TPostingReferences& references,
                                     const QByteArray& text)
{
    TGuestSearchResult result;
    result.PostingReferences = references;
    TTempDBEntry* pending = engine().PendingEntry();
    // A list without guests names nobody: the guest is not found.
    if (!pending || items.isEmpty()) {
        engine().FinishPendingVerify(false, ResultText::NotFound, result, text);
        return;
    }
    TTempDBEntry& e = *pending;
    qsizetype roomItem = -1;
    if (!items.first().RoomNumber.isEmpty())
        for (qsizetype j = 0; j < items.size(); ++j)
            if (fromCodePage(e.Room) == QString::fromUtf8(items[j].RoomNumber))
                roomItem = j;
    const bool foundByRoom = roomItem >= 0;
    qsizetype chosen = foundByRoom ? roomItem : 0;
    bool nameMatched = false;
    for (qsizetype j = 0; foundByRoom && j < items.size() && !nameMatched; ++j) {
        const TPostListItem& item = items[j];
        if (!engine().GuestNameMatches(e, item.FirstName, item.LastName))
            continue;
        nameMatched = true;
        chosen = j;
        e.OperaItem = cutField(item.ItemNo, TTempDBEntry::kOperaItem);
        e.OperaReservationId = CodePageField(item.ReservationId, TTempDBEntry::kOperaId);
        e.OperaProfileId = CodePageField(item.ProfileId, TTempDBEntry::kOperaId);
        e.OperaHotelId = CodePageField(item.HotelId, TTempDBEntry::kOperaId);
        e.FirstName = CodePageField(item.FirstName, TTempDBEntry::kName);
        e.LastName = CodePageField(item.LastName, TTempDBEntry::kName);
    }
    const TPostListItem& item = items[chosen];
    result.Number = CodePageField(items.first().RoomNumber, TGuestSearchResult::kNumber);
    TGuestData guest;
    guest.GuestNumber = 0;
    guest.FirstName = CodePageField(item.FirstName, TGuestData::kName);
    guest.Surname = CodePageField(item.LastName, TGuestData::kName);
    result.Guests.append(guest);
    const bool success = foundByRoom && nameMatched;
    engine().FinishPendingVerify(success, success ? ResultText::Found : ResultText::NotFound, result, text);
}

TOperaXmlPosDriver::TEvaluation TOperaXmlPosDriver::EvaluatePaymentAnswer()
{
    const QByteArray& answer = engine().Answer();
    engine().DetailLog(answer);
    const qsizetype start = m_postAnswerStart.In(engine());
    const qsizetype end = start < 0 ? -1 : m_postAnswerEnd.In(engine(), start);
    if (end < 0)
        return TEvaluation::Waiting; // not complete yet
    if (SetAsideIfForAnotherRequest(start, end + 2))
        return TEvaluation::SetAside;
    // The status is this answer's: a further answer in the same chunk must not lend it its own.
    const qsizetype next = IndexOfIgnoringCase(answer, "<PostAnswer", end);
    bool success = false;
    const QByteArray message =
        AnswerStatusMessage(ReadAnswerStatus(answer.mid(start, next < 0 ? -1 : next - start)), success);
    engine().ClearAnswer();
    engine().FinishPendingPayment(success, message);
    return TEvaluation::Answered;
}
