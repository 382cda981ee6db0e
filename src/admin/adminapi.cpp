/*
 * Answers the admin page's requests about status, log, journal, settings and the PMS link, and
 * runs test verifies. Query strings come in through AdminParam and JSON values through TextOf; the
 * results leave as JSON through AdminJsonAnswer, except the journal's CSV form. Reads go to the
 * pieces in m_sources, while changes go through its backend, so this class keeps no state of its
 * own between requests. TestVerify hands its answer to a callback, where the other requests return
 * theirs. Note writes the caller's address to the operator log for the requests that act.
 */
#include "admin/adminapi.h"

#include "base/clock.h"
#include "base/text8bit.h"
#include "config/settingsmodel.h"
#include "gateway/gatewaymetrics.h"
#include "gateway/gatewaystate.h"
#include "gateway/interfaceapi.h"
#include "journal/postingjournal.h"
#include "log/operatorlog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kLogLinesAtMost = 2000;
constexpr int kJournalRowsByDefault = 200;

// These names are the "kind" values that FieldObject sends. The return after the switch covers a
// value outside the enumerators.
QString KindName(TControlKind kind)
{
    switch (kind) {
    case TControlKind::Edit: return QStringLiteral("edit");
    case TControlKind::Password: return QStringLiteral("password");
    case TControlKind::ReadOnlyEdit: return QStringLiteral("readonly");
    case TControlKind::Check: return QStringLiteral("check");
    case TControlKind::List: return QStringLiteral("list");
    case TControlKind::TextList: return QStringLiteral("textlist");
    }
    return QStringLiteral("edit");
}

// A default as --show would print it.
QString DefaultText(const TControlDef& def, const QStringList& items)
{
    // A list's default is a position in items, and a position outside the list gives an empty
    // text. A text list falls to the last case, because its default is the text itself. A
    // password's default is withheld.
    switch (def.kind) {
    case TControlKind::Check: return def.defaultValue.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case TControlKind::List: return items.value(def.defaultValue.toInt());
    case TControlKind::Password: return QString();
    default: return QString::fromLatin1(def.defaultValue.toByteArray());
    }
}

// Where the active type reaches its PMS, from the settings in force.
QString AddressOf(const TSettingsModel& model, int code)
{
    const int item = TSettingsModel::ItemOfCode(code);
    // A code with no entry in InterfaceItems() has to stop here, since the item indexes that list
    // next.
    if (item < 0)
        return {};
    const TInterfaceItem& type = TSettingsModel::InterfaceItems()[item];
    auto text = [&model](const char* name) { return QString::fromLatin1(model.text(QLatin1String(name))); };
    if (type.address == TInterfaceItem::NoAddress) {
        // The port is optional: server "pms1" with port "5010" gives "pms1:5010", without a port
        // just "pms1".
        const QString port = text("Edit_ICG_Port");
        return text("Edit_ICG_Server") + (port.isEmpty() ? QString() : QLatin1Char(':') + port);
    }
    // Such a type uses the serial port only while the check box is set; otherwise it falls through
    // to the network address below.
    if (type.address == TInterfaceItem::NoAddressOverSerialPort &&
        model.checked(QStringLiteral("Check_MicrosComPort")))
        return text("ComCombo_MicrosPort") + QStringLiteral(", ") + text("ComCombo_MicrosBaudRate") +
               QStringLiteral(" baud");
    QString address = text("Edit_Addr");
    // The port field differs by type, so it is found by its rule: the first control of the type's
    // group with TTextRule::Port supplies it. A group without one leaves the address bare.
    for (const TGroupDef& group : TSettingsModel::Groups())
        if (group.name == type.group)
            for (const TControlDef& c : group.controls)
                if (c.rule == TTextRule::Port)
                    return address + QLatin1Char(':') + QString::fromLatin1(model.text(c.name));
    return address;
}

// Fills just the fields set here, for ResultLabel. Every kind but "payment" becomes Verify and
// every result but "error" becomes Failure, so the caller must drop rows of other kinds first, as
// JournalCounts does with late answers.
TRequestRecord RecordOf(const TJournalRow& row)
{
    TRequestRecord r;
    r.kind = row.kind == QLatin1String("payment") ? TRequestRecord::Payment : TRequestRecord::Verify;
    r.status = row.status.toLatin1();
    r.result = row.result == QLatin1String("error") ? TRequestRecord::Error : TRequestRecord::Failure;
    return r;
}

// The values must already be in ascending order; nothing here sorts them. With no values the
// answer is JSON null, which the page can tell from a latency of 0.
QJsonValue Percentile(QList<qint64> sorted, double share)
{
    if (sorted.isEmpty())
        return QJsonValue(QJsonValue::Null);
    // Nearest rank: the smallest value that at least this share of the values do not exceed.
    const qsizetype rank = qsizetype(std::ceil(share * double(sorted.size())));
    // Of 10 values, share 0.5 gives rank 5 and index 4, and share 0.99 gives ceil(9.9) = 10 and
    // index 9. The clamp keeps the index in range for a share of 0 or a product rounded past the
    // size.
    return double(sorted[std::clamp<qsizetype>(rank, 1, sorted.size()) - 1]);
}

// Verifies and payments of today by the labels of /metrics, and the PMS's latency over the last hour;
// test verifies are the operator's, not the guests', and count in neither.
QJsonObject JournalCounts(const TPostingJournal& journal)
{
    const QDateTime now = TClock::now();
    QJsonObject verifies, payments;
    QList<qint64> latencies;
    const QDateTime hourAgo = now.addSecs(-3600);
    for (const TJournalRow& row : journal.Rows(now.date())) {
        // This must come before RecordOf, which would turn a late answer into a verify.
        if (row.test || row.kind == QLatin1String("late-answer"))
            continue; // a late answer is no request of its own: its payment is counted
        const TRequestRecord record = RecordOf(row);
        QJsonObject& counts = record.kind == TRequestRecord::Payment ? payments : verifies;
        const QString label = QString::fromLatin1(TGatewayMetrics::ResultLabel(record));
        // A label seen for the first time reads as 0 here, so labels without rows today do not
        // appear in the object at all.
        counts[label] = counts[label].toInt() + 1;
        if (QDateTime::fromString(row.timeUtc, Qt::ISODateWithMs) >= hourAgo)
            latencies.append(row.latencyMs);
    }
    // Percentile picks by position and relies on this order.
    std::sort(latencies.begin(), latencies.end());
    // Status copies these two keys to the top level of its own answer, so they must not clash with
    // the keys it sets itself.
    return {{"today", QJsonObject{{"verify", verifies}, {"payment", payments}}},
            {"latencyLastHour", QJsonObject{{"count", int(latencies.size())},
                                            {"p50Ms", Percentile(latencies, 0.5)},
                                            {"p99Ms", Percentile(latencies, 0.99)}}}};
}

QJsonObject RowObject(const TJournalRow& r)
{
    // JSON numbers are doubles here, so the id and the latency are converted; whole numbers stay
    // exact up to 2^53.
    return {{"id", double(r.id)},
            {"timeUtc", r.timeUtc},
            {"timeLocal", r.timeLocal},
            {"kind", r.kind},
            {"interfaceCode", r.interfaceCode},
            {"interfaceName", r.interfaceName},
            {"mac", r.mac},
            {"room", r.room},
            {"amount", r.amount},
            {"sequence", r.sequence},
            {"status", r.status},
            {"pmsText", r.pmsText},
            {"result", r.result},
            {"latencyMs", double(r.latencyMs)},
            {"test", r.test}};
}

// YYYY-MM-DD (the start of that local day) or YYYY-MM-DDTHH:MM local time, as --since takes.
QDateTime SinceOf(const QString& text)
{
    // The pattern must match the whole text, so a value with a time fails here and is tried below.
    // A text that fits neither form gives an invalid QDateTime, which Journal answers with 400.
    // startOfDay also copes with days on which a clock change skips midnight.
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (day.isValid())
        return day.startOfDay();
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm"));
}

QJsonArray Texts(const QStringList& texts)
{
    return QJsonArray::fromStringList(texts);
}

QJsonObject FieldObject(const TSettingsModel& model, const QString& name, const QString& value)
{
    const TControlDef* def = TSettingsModel::Control(name);
    // A stored field without a control definition is still listed, with just its name and value.
    if (!def)
        return {{"name", name}, {"value", value}};
    // The choices for this one field come from the model's serial ports instead of the fixed list
    // in its definition. DefaultText gets the same list, so default and choices agree.
    const QStringList items = name == QLatin1String("ComCombo_MicrosPort") ? model.serialPorts() : def->items;
    QJsonObject field{{"name", name},
                      {"caption", def->label.simplified()},
                      {"kind", KindName(def->kind)},
                      {"default", DefaultText(*def, items)},
                      {"password", def->kind == TControlKind::Password},
                      {"value", value}};
    // The "items" key exists only for the two list kinds.
    if (def->kind == TControlKind::List || def->kind == TControlKind::TextList)
        field["items"] = Texts(items);
    return field;
}

// Settings uses this to sort each stored value into the "common" or the "fields" array.
bool IsCommon(const QString& name)
{
    for (const TControlDef& c : TSettingsModel::CommonControls())
        if (c.name == name)
            return true;
    return false;
}

// The item must be a valid position in InterfaceItems(): Settings passes its loop index or a
// stored item it has checked for being negative. The caption stays empty if no group bears the
// type's group name.
QJsonObject TypeObject(int item)
{
    const TInterfaceItem& type = TSettingsModel::InterfaceItems()[item];
    QString caption;
    for (const TGroupDef& group : TSettingsModel::Groups())
        if (group.name == type.group)
            caption = group.caption.simplified();
    return {{"item", item},
            {"name", type.text},
            {"code", type.code},
            {"group", type.group},
            {"caption", caption}};
}

// A value the page sent, as text --save takes; nullopt for what is no value.
std::optional<QString> TextOf(const QJsonValue& value)
{
    // A missing key arrives as Undefined and ends in nullopt too, like null, an array or an
    // object.
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // Fifteen digits keep 5010 as "5010" and 0.1 as "0.1", where 17 would show the binary rounding
    // error. From 1e15 on the text switches to an exponent.
    case QJsonValue::Double: return QString::number(value.toDouble(), 'g', 15);
    default: return std::nullopt;
    }
}

} // namespace

QByteArray AdminJson(const QJsonObject& object)
{
    // A JSON parser turns the escapes back into the same characters, so the page sees the text
    // unchanged.
    QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // These three only occur inside strings in JSON, so escaping them there is safe.
    json.replace('&', "\\u0026").replace('<', "\\u003c").replace('>', "\\u003e");
    return json;
}

TAdminResponse AdminJsonAnswer(int status, const QJsonObject& object)
{
    TAdminResponse r;
    r.status = status;
    r.contentType = QByteArrayLiteral("application/json");
    r.body = AdminJson(object);
    return r;
}

TAdminResponse AdminJsonError(int status, const QString& message)
{
    return AdminJsonAnswer(status, {{"error", message}});
}

QString AdminParam(const QByteArray& query, const QString& name)
{
    // The plus signs have to go before the percent decoding: "12+A%2B" becomes "12 A+", while
    // replacing afterwards would also turn the encoded plus into a space.
    const QUrlQuery items(QString::fromUtf8(QByteArray(query).replace('+', ' ')));
    if (!items.hasQueryItem(name))
        return QString();
    // If the name occurs more than once, the first value counts.
    return items.queryItemValue(name, QUrl::FullyDecoded);
}

void TAdminApi::Note(const QHostAddress& peer, const QByteArray& what) const
{
    m_sources.log->AddToLog("Admin page (" + peer.toString().toLatin1() + "): " + what);
}

TAdminResponse TAdminApi::Status() const
{
    // The health document's own HTTP status travels in "healthStatus", and this request still
    // answers 200, so the page can show an unhealthy gateway instead of a failed request.
    const THotspotResult health = m_sources.api->statusRoute().Answer("/health", m_sources.state->Busy);
    const QJsonObject healthDoc = QJsonDocument::fromJson(health.AnswerText).object();
    const int code = m_sources.state->InterfaceCode;
    QJsonObject status{
        {"health", healthDoc},
        {"healthStatus", health.HttpStatus},
        {"lastPmsAnswer", healthDoc.value("lastPmsAnswer")},
        {"interface", QJsonObject{{"code", code},
                                  {"name", healthDoc.value("interface").toObject().value("name")},
                                  {"address", AddressOf(*m_sources.model, code)}}},
        {"detailLog", m_sources.log->LogEnabled()},
    };
    // Both an unset function and a null journal mean no counts; the rest of the status is still
    // sent.
    const TPostingJournal* journal = m_sources.journal ? m_sources.journal() : nullptr;
    if (journal) {
        try {
            // The counts are complete before any is copied, so an exception leaves "journalError"
            // and no partial figures.
            const QJsonObject counts = JournalCounts(*journal);
            for (auto it = counts.begin(); it != counts.end(); ++it)
                status[it.key()] = it.value();
        } catch (const std::exception& e) {
            status["journalError"] = QString::fromLocal8Bit(e.what());
        }
    }
    return AdminJsonAnswer(200, status);
}

TAdminResponse TAdminApi::Log(const QByteArray& query) const
{
    const TOperatorLog& log = *m_sources.log;
    // Line numbers start at 1 and go on counting when old lines are dropped, so a number names the
    // same line between requests. With 300 lines dropped and 1000 held, first is 301 and last is
    // 1300.
    const qint64 first = log.droppedLines() + 1;
    const qint64 last = log.droppedLines() + log.lines().size();
    bool ok = true;
    const QString afterText = AdminParam(query, QStringLiteral("after"));
    const qint64 after = afterText.isEmpty() ? 0 : afterText.toLongLong(&ok);
    if (!ok || after < 0)
        return AdminJsonError(400, QStringLiteral("after needs a line number"));
    // Starts at the latest of three bounds: the line after the one the page has, the oldest line
    // held, and the start of the newest 2000. With after 0, first 301 and last 5300 that is 3301.
    // If after is at or past last, the loop does not run and the list is empty.
    const qint64 from = std::max({after + 1, first, last - kLogLinesAtMost + 1});
    QJsonArray lines;
    for (qint64 n = from; n <= last; ++n)
        lines.append(QJsonObject{{"n", double(n)},
                                 {"text", fromCodePage(log.lines()[qsizetype(n - log.droppedLines() - 1)])}});
    return AdminJsonAnswer(
        200,
        {{"first", double(first)}, {"last", double(last)}, {"detail", log.LogEnabled()}, {"lines", lines}});
}

TAdminResponse TAdminApi::ToggleDetailLog(const QHostAddress& peer)
{
    Note(peer, "detail log switched");
    m_sources.backend->ToggleDetailLog();
    // Read after the switch, so that the page gets the state now in force.
    return AdminJsonAnswer(200, {{"detail", m_sources.log->LogEnabled()}});
}

TAdminResponse TAdminApi::Journal(const QByteArray& query, bool csv) const
{
    // Fetched anew for each request, because the journal may not be open at one time and open at
    // another.
    TPostingJournal* journal = m_sources.journal ? m_sources.journal() : nullptr;
    if (!journal)
        return AdminJsonError(503, QStringLiteral("The posting journal is not open (see the log)"));
    TJournalFilter filter;
    if (const QString since = AdminParam(query, QStringLiteral("since")); !since.isEmpty()) {
        filter.since = SinceOf(since);
        if (!filter.since.isValid())
            return AdminJsonError(
                400,
                QStringLiteral("since needs a date written YYYY-MM-DD or a time written YYYY-MM-DDTHH:MM"));
    }
    filter.room = AdminParam(query, QStringLiteral("room"));
    filter.mac = AdminParam(query, QStringLiteral("mac"));
    // An explicit limit must be above 0, so 0 reaches the filter just for a CSV request without a
    // limit.
    filter.last = csv ? 0 : kJournalRowsByDefault;
    if (const QString limit = AdminParam(query, QStringLiteral("limit")); !limit.isEmpty()) {
        bool ok = false;
        filter.last = limit.toInt(&ok);
        if (!ok || filter.last <= 0)
            return AdminJsonError(400, QStringLiteral("limit needs a number of rows above 0"));
    }
    try {
        const QList<TJournalRow> rows = journal->Rows(filter);
        if (csv) {
            TAdminResponse r;
            r.contentType = QByteArrayLiteral("text/csv; charset=utf-8");
            // Makes the browser save the rows as a file instead of showing them.
            r.headers.append({QByteArrayLiteral("Content-Disposition"),
                              QByteArrayLiteral("attachment; filename=\"journal.csv\"")});
            r.body = TPostingJournal::Format(rows, true);
            return r;
        }
        QJsonArray array;
        for (const TJournalRow& row : rows)
            array.append(RowObject(row));
        return AdminJsonAnswer(200, {{"rows", array}});
    } catch (const std::exception& e) {
        return AdminJsonError(500, QString::fromLocal8Bit(e.what()));
    }
}

TAdminResponse TAdminApi::Settings(const QByteArray& query) const
{
    // An absent "type" gives an empty name, which the backend takes as the active type.
    const TAdminStoredFields stored =
        m_sources.backend->StoredFields(AdminParam(query, QStringLiteral("type")));
    if (stored.status != 200)
        return AdminJsonError(stored.status, stored.error);
    QJsonArray types;
    for (int i = 0; i < TSettingsModel::InterfaceItems().size(); ++i)
        types.append(TypeObject(i));
    QJsonArray common, own;
    for (const auto& [name, value] : stored.values)
        (IsCommon(name) ? common : own).append(FieldObject(*m_sources.model, name, value));
    QJsonObject answer{
        {"types", types}, {"active", stored.activeCode},      {"common", common},
        {"fields", own},  {"damaged", Texts(stored.damaged)}, {"warnings", Texts(stored.warnings)}};
    // The item stays -1 when there is no type to show, and then the key is left out.
    if (stored.item >= 0)
        answer["type"] = TypeObject(stored.item);
    return AdminJsonAnswer(200, answer);
}

TAdminResponse TAdminApi::SaveSettings(const QByteArray& body, const QHostAddress& peer)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (!doc.isObject())
        return AdminJsonError(400, QStringLiteral("The request is no JSON object: ") + error.errorString());
    const QJsonObject request = doc.object();
    // TextOf also accepts a number here, so a type sent as 5 is passed on as "5".
    const std::optional<QString> type = TextOf(request.value("type"));
    if (!type || type->isEmpty())
        return AdminJsonError(400, QStringLiteral("\"type\" names the interface type to store"));
    QStringList assignments;
    const QJsonObject fields = request.value("fields").toObject();
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const std::optional<QString> value = TextOf(it.value());
        // One unusable value refuses the whole request before the backend is called, so nothing is
        // stored in part.
        if (!value)
            return AdminJsonError(
                400, QStringLiteral("Field \"%1\" needs a text, a number or true/false").arg(it.key()));
        // An unknown name gives no definition here and is passed on for the backend to judge.
        const TControlDef* def = TSettingsModel::Control(it.key());
        // A password is never sent to the page; what it shows for one means "keep it".
        if (def && def->kind == TControlKind::Password && *value == QLatin1String("***"))
            continue;
        assignments.append(it.key() + QLatin1Char('=') + *value);
    }
    const TAdminSaveResult result = m_sources.backend->SaveSettings(*type, assignments);
    if (result.status != 200)
        return AdminJsonAnswer(result.status,
                               {{"error", result.error}, {"warnings", Texts(result.warnings)}});
    // Noted only once the store has succeeded, so a refused save does not appear as a stored one.
    Note(peer, "settings stored for interface " + toCodePage(*type));
    // Applying reads what was stored, so it must follow the save. If it fails, the values remain
    // stored and the answer is still 200, with "applied" false.
    const bool applied = m_sources.backend->ApplyStoredSettings();
    QJsonArray stored;
    for (const TAdminStoredValue& v : result.stored)
        stored.append(QJsonObject{{"file", v.file}, {"field", v.field}, {"value", v.value}});
    return AdminJsonAnswer(200,
                           {{"stored", stored}, {"applied", applied}, {"warnings", Texts(result.warnings)}});
}

TAdminResponse TAdminApi::Disconnect(const QHostAddress& peer)
{
    Note(peer, "disconnect from the PMS");
    m_sources.backend->DisconnectPms();
    return AdminJsonAnswer(200, {{"ok", true}});
}

void TAdminApi::TestVerify(const QByteArray& body, const QHostAddress& peer, const TAdminReply& reply)
{
    // A body that is no JSON object gives an empty request, which the check for room and
    // reservation number below refuses.
    const QJsonObject request = QJsonDocument::fromJson(body).object();
    // The hotspot's own parameter names, in its order.
    static const char* const kKeys[] = {"mac",      "room",      "resno",       "firstname",
                                        "lastname", "birth_day", "birth_month", "birth_year"};
    QByteArray encoded;
    for (const char* key : kKeys) {
        const QString value = TextOf(request.value(QLatin1String(key))).value_or(QString());
        if (value.isEmpty())
            continue;
        if (!encoded.isEmpty())
            encoded += '&';
        // Encoding the value keeps a "&" or "=" in a name from splitting the form: room 12 with
        // last name "A&B" becomes "room=12&lastname=A%26B".
        encoded += QByteArray(key) + '=' + QUrl::toPercentEncoding(value);
    }
    // Checked before Note and the engine, so a refused test neither reaches the log nor the PMS.
    // The return keeps reply from being called a second time.
    if (TextOf(request.value("room")).value_or(QString()).isEmpty() &&
        TextOf(request.value("resno")).value_or(QString()).isEmpty()) {
        reply(AdminJsonError(400, QStringLiteral("A test verify needs a room or a reservation number")));
        return;
    }
    Note(peer, "test verify, room " + toCodePage(TextOf(request.value("room")).value_or(QString())));
    // The callback holds its own copy of reply and uses nothing of this object, so it stays valid
    // if the engine answers after this method has returned. The verify's own status goes into
    // "httpStatus", and the request itself answers 200.
    m_sources.api->ProcessTestVerify(encoded, [reply](const THotspotResult& result) {
        reply(AdminJsonAnswer(200, {{"httpStatus", result.HttpStatus},
                                    {"contentType", QString::fromLatin1(result.ContentType)},
                                    {"answer", decodeGuessing(result.AnswerText)}}));
    });
}
