/*
 * Plays the test PMS over HTTP: the query string alone selects the kind of answer, and each
 * request is logged before it is answered. A query with an amount is a payment, anything else a
 * verify. The known room numbers are fixed, while guest names and ids come from the editable
 * fields at the time of each verify. Start() and Stop() open and close the listener and signal
 * only real changes of state.
 */
#include "testserver/testpmsserver.h"

#include "base/text8bit.h"
#include "gateway/httprequestparser.h"
#include "testserver/testpmshttplistener.h"

#include <stdexcept>

namespace {
QString element(const QString& name, const QString& content)
{
    // Content goes in as it is so that elements can nest; plain text has to pass through escaped()
    // first.
    return QLatin1Char('<') + name + QLatin1Char('>') + content + QLatin1String("</") + name +
           QLatin1Char('>');
}

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// A query value as a browser or HTTP client sends it: '+' for blanks, %XX for other bytes, UTF-8 or
// (older clients) the code page.
QString decodeQueryPart(QByteArray part)
{
    // Must come before percent decoding, or a real plus would be lost: a%2Bb+c becomes a+b c.
    part.replace('+', ' ');
    return decodeGuessing(QByteArray::fromPercentEncoding(part));
}
} // namespace

TTestPmsListenError::TTestPmsListenError(int port, const QString& cause)
    : std::runtime_error("Could not bind socket on port " + std::to_string(port) + ": " +
                         cause.toStdString()),
      m_port(port), m_cause(cause)
{}

TTestPmsServer::TTestPmsServer(QObject* parent) : QObject(parent)
{
    m_listener = new TTestPmsHttpListener([this](const THttpRequest& r) { return Answer(r.query); }, this);
}

TTestPmsServer::~TTestPmsServer() = default;

void TTestPmsServer::Start(const QHostAddress& address)
{
    if (isRunning())
        return;
    bool ok = false;
    // The port field is read at start, so an edit while running takes effect at the next start.
    // Port 0 is accepted and lets the system pick one, which serverPort() reports.
    const int port = m_fields.port().trimmed().toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        throw std::runtime_error("'" + m_fields.port().toStdString() + "' is not a valid port number");
    if (!m_listener->listen(address, quint16(port)))
        throw TTestPmsListenError(port, m_listener->errorString());
    emit runningChanged(true);
}

void TTestPmsServer::Stop()
{
    if (!isRunning())
        return;
    m_listener->close();
    emit runningChanged(false);
}

bool TTestPmsServer::isRunning() const
{
    return m_listener->isListening();
}
quint16 TTestPmsServer::serverPort() const
{
    return m_listener->serverPort();
}

QByteArray TTestPmsServer::Answer(const QByteArray& query)
{
    const TParams params = parseQuery(query);
    // The name alone counts: an empty amount still makes it a payment.
    return hasParam(params, QStringLiteral("amount")) ? AnswerPayment(params) : AnswerVerify(params);
}

QByteArray TTestPmsServer::AnswerVerify(const TParams& params)
{
    Log(QStringLiteral("HTTP Request verify : "));
    Log(paramLines(params));
    Log(QString::fromLatin1(kSeparator));
    const QString answer = VerifyAnswer(param(params, QStringLiteral("room")).trimmed());
    Log(QStringLiteral("HTTP Response verify : "));
    Log(answer);
    Log(QString::fromLatin1(kSeparator));
    return toCodePage(answer);
}

QString TTestPmsServer::VerifyAnswer(const QString& room) const
{
    QString body;
    if (room == QLatin1String("100")) {
        body = element(QStringLiteral("Status"), QStringLiteral("Occupied")) +
               element(QStringLiteral("Room"), escaped(room));
        const QPair<QString, QString> guests[] = {{m_fields.guest1Name(), m_fields.guest1Id()},
                                                  {m_fields.guest2Name(), m_fields.guest2Id()}};
        for (const auto& [name, id] : guests)
            body += element(QStringLiteral("Guest"),
                            element(QStringLiteral("FullName"), escaped(name.trimmed())) +
                                element(QStringLiteral("GuestID"), escaped(id.trimmed())));
    } else {
        // A missing room parameter arrives as empty text and ends up as N/A.
        const QString status = room == QLatin1String("101") ? QStringLiteral("Empty") : QStringLiteral("N/A");
        body = element(QStringLiteral("Status"), status) + element(QStringLiteral("Room"), escaped(room));
    }
    return element(QStringLiteral("Response"), body);
}

QByteArray TTestPmsServer::AnswerPayment(const TParams& params)
{
    Log(QStringLiteral("HTTP Request addpayment : "));
    Log(paramLines(params));
    Log(QString::fromLatin1(kSeparator));
    // The room alone settles the outcome; the amount is logged but never examined.
    if (param(params, QStringLiteral("room")).trimmed() != QLatin1String("100"))
        return QByteArrayLiteral("<Response>Failed</Response>");
    Log(QStringLiteral("HTTP Response addpayment : "));
    Log(QStringLiteral("<Response>Success</Response>"));
    // Log text only: it shows the other possible reply, while Success is what gets sent.
    Log(QStringLiteral("Or can be :"));
    Log(QStringLiteral("<Response>Failed</Response>"));
    Log(QString::fromLatin1(kSeparator));
    return QByteArrayLiteral("<Response>Success</Response>");
}

TTestPmsServer::TParams TTestPmsServer::parseQuery(const QByteArray& query)
{
    TParams params;
    for (const QByteArray& pair : query.split('&')) {
        // Empty pieces come from an empty query or from doubled separators, as in a=1&&b=2.
        if (pair.isEmpty())
            continue;
        // Splitting precedes decoding, so an encoded & or = stays part of the value. Only the
        // first = counts: a=b=c gives a and b=c.
        const qsizetype eq = pair.indexOf('=');
        params.append({decodeQueryPart(eq < 0 ? pair : pair.left(eq)),
                       eq < 0 ? QString() : decodeQueryPart(pair.mid(eq + 1))});
    }
    return params;
}

bool TTestPmsServer::hasParam(const TParams& params, const QString& name)
{
    // Needed beside param(), which returns empty text both for a missing and for an empty value.
    for (const auto& p : params)
        if (p.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString TTestPmsServer::param(const TParams& params, const QString& name)
{
    for (const auto& p : params)
        if (p.first.compare(name, Qt::CaseInsensitive) == 0)
            return p.second;
    return QString();
}

QStringList TTestPmsServer::paramLines(const TParams& params)
{
    QStringList lines;
    for (const auto& p : params)
        lines << p.first + QLatin1Char('=') + p.second;
    return lines;
}

void TTestPmsServer::Log(const QString& entry)
{
    // The explicit list picks the other overload; passing the string on would recurse.
    Log(QStringList{entry});
}

void TTestPmsServer::Log(const QStringList& lines)
{
    // The old row count is the first new row: with 5 rows and 2 lines, rows 5 and 6 are filled.
    const int row = m_log.rowCount();
    m_log.insertRows(row, int(lines.size()));
    for (int i = 0; i < lines.size(); ++i)
        m_log.setData(m_log.index(row + i), lines[i]);
}
