/*
 * Verifies guests and posts charges through a SOAP service, one asynchronous HTTP call after
 * another. Verify asks for a room's reservations, then for the profile of each guest found, and
 * ReportVerify matches the collected records against the engine's pending entry; Post sends a
 * single posting. Both first pass through WithServiceNames, which supplies the names and the
 * address that Call needs. m_reply and m_generation tell the current reply from a dropped one, and
 * m_operation names the call a time-out is reported under. A chain hands its outcome to the engine
 * through FinishPendingVerify or FinishPendingPayment.
 */
#include "drivers/fidelio/fideliodriver.h"

#include "base/clock.h"
#include "base/text8bit.h"
#include "base/timing.h"
#include "engine/driverkit.h"
#include "engine/guestcache.h"
#include "engine/httpclient.h"
#include "engine/pmsengine.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <stdexcept>

namespace {

const QString kSelectReservation = QStringLiteral("SelectReservation");
const QString kSelectProfile = QStringLiteral("SelectProfile");
const QString kPostingCrm = QStringLiteral("PostingCRM");
const QByteArray kMaskedPassword = "***";

QByteArray Prefixed(const QString& operation, const QString& failure)
{
    return toCodePage(operation + QStringLiteral(" : ") + failure);
}

// The guest number as the integer the result and the cache hold; anything else is a broken answer.
qint32 GuestNumber(const QByteArray& text)
{
    bool ok = false;
    const qint32 n = text.trimmed().toInt(&ok);
    // An empty field or "12a" ends here. ReportVerify runs inside Guarded, so the exception drops
    // the chain and goes on to the engine.
    if (!ok)
        throw std::runtime_error("'" + text.trimmed().toStdString() + "' is not a valid integer value");
    return n;
}

// Names are trimmed and upper-cased before they are cut, so leading blanks take no room in the
// field.
TGuestData GuestOf(qint32 number, const QByteArray& first, const QByteArray& last)
{
    TGuestData g;
    g.GuestNumber = number;
    g.FirstName = cutField(asciiUpper(first.trimmed()), TGuestData::kName);
    g.Surname = cutField(asciiUpper(last.trimmed()), TGuestData::kName);
    return g;
}

} // namespace

TFidelioDriver::TFidelioDriver(TPmsEngine& engine) : TConfiguredDriver(engine) {}

TFidelioDriver::~TFidelioDriver()
{
    // Without this a reply in flight could still call into the driver while it is being destroyed.
    Abort();
}

void TFidelioDriver::Configured(bool /*first*/)
{
    // The location may have changed: the description is read again at the next request.
    m_names.reset();
    m_namesFromDescription = false;
}

void TFidelioDriver::RequestStarted()
{
    Abort();
}

void TFidelioDriver::Abort()
{
    // Handlers of an earlier Send hold the old number and fail their current() test from here on.
    ++m_generation;
    if (QNetworkReply* reply = m_reply.data()) {
        // abort() emits finished at once, so the pointer is cleared and the signals are cut first;
        // otherwise the handler would run in the middle of the abort. With its finished handler
        // cut off, the reply has to be deleted here. deleteLater is needed because Abort can be
        // reached from the reply's own readyRead.
        m_reply = nullptr;
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
}

// The engine's time-out ends the whole chain with the text of the call that was waiting.
void TFidelioDriver::TimedOut()
{
    if (engine().pendingKind() == TPendingKind::None || m_operation.isEmpty())
        return;
    // Dropping the call first keeps a late answer from reporting a second end for the same
    // request.
    Abort();
    FailPending(
        Prefixed(m_operation, QStringLiteral("no answer within %1 ms").arg(timings().engineTimeoutMs)));
}

TFidelioAuth TFidelioDriver::Auth(bool forLog) const
{
    const TFidelioSettings& s = settings();
    // Each request is built twice: once with the real password for sending, once with the mask for
    // the trace.
    return {s.user, forLog ? kMaskedPassword : s.password};
}

// ---------------------------------------------------------------- transport

// A reply of the driver's own client runs under the engine's exception rule, after the call in flight
// is dropped so nothing more of it arrives.
void TFidelioDriver::Guarded(const std::function<void()>& step)
{
    engine().RunDriverStep([&] {
        try {
            step();
        } catch (const std::exception&) {
            Abort();
            // An empty operation makes TimedOut return early, so a chain that broke off here is
            // not failed a second time.
            m_operation.clear();
            throw;
        }
    });
}

void TFidelioDriver::Send(QNetworkReply* reply, const QByteArray& what, TReplyHandler onFinished)
{
    m_reply = reply;
    // Past its read buffer's limit the reply stops reading from the connection, so what a service sends
    // stays bounded however late readyRead comes (Qt holds it back while more data is queued). The limit
    // reaches the reading side only once the request has started, for a post on the event loop's next
    // turn: it is set from there.
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(TPmsEngine::kMaxAnswerBytes); }, Qt::QueuedConnection);
    const quint64 generation = m_generation;
    auto body = std::make_shared<QByteArray>();
    // The pointer alone is not enough: a new reply may be allocated at the address of a deleted
    // one. The generation tells them apart.
    const auto current = [this, reply, generation] { return generation == m_generation && m_reply == reply; };
    QObject::connect(reply, &QNetworkReply::readyRead, &m_net, [this, reply, body, what, current] {
        if (current())
            Gather(reply, *body, what);
    });
    // Both handlers share one body: readyRead adds the pieces as they come, and finished collects
    // what is left before the answer is handed on.
    QObject::connect(reply, &QNetworkReply::finished, &m_net, [this, reply, body, what, current, onFinished] {
        reply->deleteLater();
        if (!current() || !Gather(reply, *body, what))
            return;
        // Cleared before the handler runs, as the handler often starts the next call, and Send
        // then stores the new reply here.
        m_reply = nullptr;
        ReportOutcome(reply);
        Guarded([&] { onFinished(reply, *body); });
    });
}

// An answer with an HTTP error still came from the PMS; a refused, broken or timed-out one did not.
void TFidelioDriver::ReportOutcome(QNetworkReply* reply)
{
    // Qt numbers connection and proxy errors below ContentAccessDenied and HTTP content and server
    // errors from there up. A 404 therefore counts as answered, a refused connection does not.
    const bool answered =
        reply->error() == QNetworkReply::NoError || reply->error() >= QNetworkReply::ContentAccessDenied;
    const QUrl url = reply->url();
    engine().ReportPmsRequest(
        answered, url.host() + QLatin1Char(':') +
                      QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80)) +
                      QStringLiteral(": ") + ReplyFailure(reply));
}

// False once the body has passed the answer limit: the call is then aborted and the request has ended.
bool TFidelioDriver::Gather(QNetworkReply* reply, QByteArray& body, const QByteArray& what)
{
    // Reads at most one byte past the limit. With 10 bytes of room left, up to 11 are taken: 10
    // fill the body exactly and pass, the 11th trips the test below. The body thus never holds
    // more than the limit plus one.
    body += reply->read(TPmsEngine::kMaxAnswerBytes + 1 - body.size());
    if (body.size() <= TPmsEngine::kMaxAnswerBytes)
        return true;
    AbortOverlong(what);
    return false;
}

// A service that sends without end, or more than any answer holds, must not fill the gateway's memory.
void TFidelioDriver::AbortOverlong(const QByteArray& what)
{
    Abort();
    engine().Log("Fidelio " + what + " passed " + QByteArray::number(TPmsEngine::kMaxAnswerBytes) +
                 " bytes; the call was aborted and the request ended as failed");
    // Gather is called straight from the reply's signals, outside Guarded, so the failure report
    // needs a guard of its own.
    Guarded([this] { FailPending(ResultText::ServerError); });
}

QString TFidelioDriver::ReplyFailure(QNetworkReply* reply) const
{
    // Abort disconnects a reply before cancelling it, so a cancellation that gets this far comes
    // from the transfer time-out.
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("no answer within %1 ms").arg(timings().engineTimeoutMs);
    return reply->errorString();
}

void TFidelioDriver::LogTrace(const QByteArray& xml)
{
    if (!engine().DetailLogEnabled())
        return;
    QByteArray text = utf8ToCodePage(xml);
    // Pairs are reduced to a bare LF first; otherwise an existing CR LF would turn into CR CR LF.
    text.replace("\r\n", "\n").replace('\n', "\r\n");
    engine().Log(text);
}

void TFidelioDriver::WithServiceNames(std::function<void()> next)
{
    // Built-in names do not satisfy this test, so after a failed read the description is asked for
    // again at the next request. With names from a description, next() runs at once, before this
    // method returns.
    if (m_names && m_namesFromDescription) {
        next();
        return;
    }
    const QByteArray url = FidelioDescriptionUrl(settings().serviceLocation);
    QNetworkRequest request(QUrl::fromEncoded(url));
    request.setHeader(QNetworkRequest::UserAgentHeader, TEngineHttpClient::kUserAgent);
    request.setTransferTimeout(timings().engineTimeoutMs);
    Send(m_net.get(request), "service description at " + url,
         [this, next](QNetworkReply* reply, const QByteArray& body) {
             DescriptionArrived(reply, body, next);
         });
}

void TFidelioDriver::DescriptionArrived(QNetworkReply* reply, const QByteArray& body,
                                        const std::function<void()>& next)
{
    const QByteArray location = settings().serviceLocation;
    const QByteArray url = FidelioDescriptionUrl(location);
    QString reason;
    std::optional<TFidelioServiceNames> read;
    // A description that cannot be fetched or read does not fail the request: the built-in names
    // take its place and the chain goes on either way.
    if (reply->error() != QNetworkReply::NoError)
        reason = ReplyFailure(reply);
    else
        read = ReadFidelioServiceDescription(body, &reason);
    if (read) {
        UseNames(*read, true,
                 "Fidelio service description read from " + url + ": namespace " +
                     read->targetNamespace.toUtf8() + ", service at " + read->address);
    } else {
        const QByteArray service = FidelioServiceUrl(location);
        UseNames(TFidelioServiceNames::Default(service), false,
                 "Fidelio service description not readable at " + url + " (" + toCodePage(reason) +
                     "): using the built-in names, service at " + service);
    }
    next();
}

void TFidelioDriver::UseNames(const TFidelioServiceNames& names, bool fromDescription,
                              const QByteArray& logLine)
{
    m_names = names;
    m_namesFromDescription = fromDescription;
    // While the description stays unreadable, each request comes by here with the same text; only
    // a changed line is logged.
    if (logLine != m_lastSourceLog)
        engine().Log(logLine);
    m_lastSourceLog = logLine;
}

void TFidelioDriver::Call(const QString& operation, const TFidelioOperationNames& names,
                          const QByteArray& request, const QByteArray& loggedRequest, TAnswerHandler handler)
{
    m_operation = operation;
    LogTrace(loggedRequest);
    QNetworkRequest http(QUrl::fromEncoded(m_names->address));
    http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=utf-8"));
    http.setHeader(QNetworkRequest::UserAgentHeader, TEngineHttpClient::kUserAgent);
    http.setRawHeader("SOAPAction", '"' + names.soapAction.toUtf8() + '"');
    http.setTransferTimeout(timings().engineTimeoutMs);
    Send(m_net.post(http, request), toCodePage(operation) + " answer",
         [this, names, handler](QNetworkReply* reply, const QByteArray& body) {
             LogTrace(body);
             TFidelioAnswer answer = ReadFidelioAnswer(body, names);
             // A fault travels with an error status; its own text says more than the status does.
             if (reply->error() != QNetworkReply::NoError && !answer.fault)
                 answer.failure = ReplyFailure(reply);
             handler(answer);
         });
}

void TFidelioDriver::FailPending(const QByteArray& errorText)
{
    // Does nothing more when no request is pending. A verification fails with a result that
    // repeats the guest asked for, a payment with the text alone.
    m_operation.clear();
    if (engine().pendingKind() == TPendingKind::Verify)
        ReportVerifyFailure(errorText);
    else if (engine().pendingKind() == TPendingKind::Payment)
        engine().FinishPendingPayment(false, errorText);
}

// ---------------------------------------------------------------- verify

void TFidelioDriver::Verify(TTempDBEntry& entry)
{
    Abort();
    // The room and names are copied because the answers arrive after this method has returned; a
    // failed verification reports them back.
    m_room = entry.Room;
    m_firstName = entry.FirstName;
    m_lastName = entry.LastName;
    m_birthDate = entry.BirthDate;
    m_guests.clear();
    m_nextProfile = 0;
    // ReportVerify treats any text here as failure, so one left from the previous request would
    // fail this one.
    m_error.clear();
    m_operation = kSelectReservation;
    WithServiceNames([this] { AskReservation(); });
}

void TFidelioDriver::AskReservation()
{
    Call(kSelectReservation, m_names->selectReservation,
         BuildSelectReservation(*m_names, Auth(false), m_room),
         BuildSelectReservation(*m_names, Auth(true), m_room),
         [this](const TFidelioAnswer& a) { ReservationAnswered(a); });
}

void TFidelioDriver::ReservationAnswered(const TFidelioAnswer& answer)
{
    // A failure is given the operation's name in front, while the service's own exception message
    // is passed on as it came. Either one ends the chain before a profile is asked for.
    if (!answer.failure.isEmpty()) {
        m_error = Prefixed(kSelectReservation, answer.failure);
        ReportVerify();
        return;
    }
    if (answer.hasException) {
        m_error = answer.exceptionMessage;
        ReportVerify();
        return;
    }
    m_guests = ReadReservationGuests(answer, *m_names);
    AskNextProfile();
}

void TFidelioDriver::AskNextProfile()
{
    // The loop over the guests is made of calls: with two guests, indexes 0 and 1 each send a
    // request, and index 2 leads to the report. They run one at a time because m_reply tracks a
    // single call. An empty list goes straight to the report, which ends as not found.
    if (m_nextProfile >= m_guests.size()) {
        ReportVerify();
        return;
    }
    const QByteArray profileId = m_guests[m_nextProfile].profileId;
    Call(kSelectProfile, m_names->selectProfile, BuildSelectProfile(*m_names, Auth(false), profileId),
         BuildSelectProfile(*m_names, Auth(true), profileId),
         [this](const TFidelioAnswer& a) { ProfileAnswered(a); });
}

void TFidelioDriver::ProfileAnswered(const TFidelioAnswer& answer)
{
    TFidelioGuestRecord& record = m_guests[m_nextProfile];
    if (!answer.failure.isEmpty()) {
        // The remaining profiles are still asked for after an error. m_error keeps the latest
        // text, and ReportVerify then fails the whole request, whatever the other records hold.
        m_error = Prefixed(kSelectProfile, answer.failure);
    } else if (answer.hasException) {
        m_error = answer.exceptionMessage;
    } else {
        for (const TFidelioProfileRow& row : ReadProfileRows(answer, *m_names)) {
            // The first row whose trimmed names equal the reservation's, case included, gives the
            // birthday. Without such a row the record stays as it was.
            if (row.firstName.trimmed() == record.firstName.trimmed() &&
                row.lastName.trimmed() == record.lastName.trimmed()) {
                record.birthday = row.birthday;
                break;
            }
        }
    }
    ++m_nextProfile;
    AskNextProfile();
}

bool TFidelioDriver::RecordMatches(const TTempDBEntry& entry, const TFidelioGuestRecord& record,
                                   const QDate& today)
{
    // Both end days count: a stay from the 3rd to the 5th matches on the 3rd, 4th and 5th. A
    // missing arrival is taken as already arrived, but a missing departure rules the record out.
    const bool staying = !(record.arrival.isValid() && record.arrival > today) &&
                         !(!record.departure.isValid() || record.departure < today);
    if (!staying)
        return false;
    if (entry.BirthDate.isValid()) // birth-date mode: the room exactly, no names
        return record.birthday.isValid() && record.birthday == entry.BirthDate &&
               record.room.trimmed() == entry.Room.trimmed();
    // In name mode the room is compared without regard to case, and the engine decides whether the
    // names match.
    return asciiUpper(record.room.trimmed()) == asciiUpper(entry.Room.trimmed()) &&
           engine().GuestNameMatches(entry, record.firstName, record.lastName);
}

void TFidelioDriver::ReportVerifyFailure(const QByteArray& errorText)
{
    TGuestSearchResult result;
    result.Number = cutField(m_room, TGuestSearchResult::kNumber);
    // Guest number 0 goes with the names as they were asked for, since no record was matched.
    result.Guests = {GuestOf(0, m_firstName, m_lastName)};
    engine().FinishPendingVerify(false, errorText, result);
}

void TFidelioDriver::ReportVerify()
{
    m_operation.clear();
    if (!m_error.isEmpty()) {
        ReportVerifyFailure(m_error);
        return;
    }
    TTempDBEntry* entry = engine().PendingEntry();
    // With no pending entry there is nothing to match against and nobody to report to.
    if (!entry)
        return;
    const QDate today = TClock::now().date();
    TGuestSearchResult result;
    for (const TFidelioGuestRecord& record : std::as_const(m_guests)) {
        if (!RecordMatches(*entry, record, today))
            continue;
        const qint32 number = GuestNumber(record.guestNum);
        result.Number = cutField(record.room.trimmed(), TGuestSearchResult::kNumber);
        result.Guests.append(GuestOf(number, record.firstName, record.lastName));
        // Post reads both ids from its entry. When several records match, all of them go into the
        // result, but the entry keeps the ids of the last one: after 101 and 102 it holds 102.
        entry->PmsGuestId = number;
        entry->ProfileId = cutField(asciiUpper(record.profileId.trimmed()), TTempDBEntry::kProfileId);
    }
    if (result.Guests.isEmpty()) {
        ReportVerifyFailure(ResultText::NotFound);
        return;
    }
    engine().FinishPendingVerify(true, ResultText::Found, result);
}

// ---------------------------------------------------------------- payment

void TFidelioDriver::Post(TTempDBEntry& entry, const QByteArray& /*description*/, TAmount amount)
{
    Abort();
    const TFidelioSettings& s = settings();
    // Starts from an empty posting, so no field of an earlier charge is carried over.
    m_posting = {};
    m_posting.departmentCode = s.departmentCode;
    m_posting.guestNum = QByteArray::number(entry.PmsGuestId);
    m_posting.profileId = entry.ProfileId;
    m_posting.description = s.description;
    m_posting.currency = s.currency;
    m_posting.price = amount;
    // Taken before the service description is fetched, so a wait past midnight does not move the
    // charge to the next day.
    m_posting.postingDate = TClock::now().date();
    m_operation = kPostingCrm;
    WithServiceNames([this] { AskPosting(); });
}

void TFidelioDriver::AskPosting()
{
    Call(kPostingCrm, m_names->postingCrm, BuildPostingCrm(*m_names, Auth(false), m_posting),
         BuildPostingCrm(*m_names, Auth(true), m_posting),
         [this](const TFidelioAnswer& a) { PostingAnswered(a); });
}

void TFidelioDriver::PostingAnswered(const TFidelioAnswer& answer)
{
    // Cleared before the result is reported, so a time-out can no longer act on this posting.
    // Success means neither a failure nor an exception in the answer; nothing else of it is looked
    // at here.
    m_operation.clear();
    if (!answer.failure.isEmpty())
        engine().FinishPendingPayment(false, Prefixed(kPostingCrm, answer.failure));
    else if (answer.hasException)
        engine().FinishPendingPayment(false, answer.exceptionMessage);
    else
        engine().FinishPendingPayment(true, ResultText::Success);
}
