/*
 * Answers the room status and charge pages from the simulator's guest list and records each charge
 * asked for. The path picks the page whatever its letter case, and any other path gets a 404 with
 * an error page. Both pages use the same test of a room, which needs a guest in it and no
 * check-out set for it. The overrides for status and charge text then replace what that test gave.
 */
#include "sim/logicswaresimulator.h"

#include <QUrlQuery>

namespace {
QByteArray Escaped(const QByteArray& text)
{
    return QString::fromUtf8(text).toHtmlEscaped().toUtf8();
}

QByteArray Element(const QByteArray& name, const QByteArray& text)
{
    return "<" + name + ">" + text + "</" + name + ">";
}

// The first parameter of that name wins. A missing one gives an empty value, the same as one sent
// empty.
QByteArray Value(const QUrlQuery& query, const char* name)
{
    // Parameter names are not case-sensitive on this API.
    for (const auto& item : query.queryItems(QUrl::FullyDecoded))
        if (item.first.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return item.second.toUtf8();
    return {};
}
} // namespace

int TLogicswareSimulator::doneCount() const
{
    int n = 0;
    for (const TCharge& c : m_charges)
        n += c.done ? 1 : 0;
    return n;
}

bool TLogicswareSimulator::CheckedIn(const QByteArray& room) const
{
    return !guestsInRoom(room).isEmpty() && !m_checkedOut.contains(room);
}

TSimHttpAnswer TLogicswareSimulator::AnswerFor(const THttpRequest& request)
{
    const QUrlQuery query(QString::fromUtf8(request.query));
    const QByteArray page = request.path.toLower();
    if (page == "/callserverapi/roomstatus.aspx")
        return {200, RoomStatusAnswer(Value(query, "Room"))};
    if (page == "/callserverapi/postinternetcharge.aspx")
        return {200, ChargeAnswer(Value(query, "Room"), Value(query, "amount"))};
    return {404, HtmlErrorPage()};
}

QByteArray TLogicswareSimulator::RoomStatusAnswer(const QByteArray& room) const
{
    const QList<TSimGuest> inRoom = guestsInRoom(room);
    QByteArray status = CheckedIn(room) ? "CheckedIn" : "CheckedOut";
    // Only the status changes: name and number still come from the first guest, even when the room
    // is reported as checked out.
    if (!m_statusOverride.isEmpty())
        status = m_statusOverride;
    QByteArray name, id;
    if (!inRoom.isEmpty()) {
        const TSimGuest& g = inRoom.first();
        name = (g.salutation.isEmpty() ? QByteArray() : g.salutation + ' ') + g.firstName + ' ' + g.lastName;
        id = g.resNo;
    }
    return R"(<?xml version="1.0" encoding="utf-8"?>)" +
           Element("RoomStatus", Element("Room", Escaped(room)) + Element("Status", status) +
                                     Element("GuestName", Escaped(name)) +
                                     Element(m_guestIdElement, Escaped(id)));
}

QByteArray TLogicswareSimulator::ChargeAnswer(const QByteArray& room, const QByteArray& amount)
{
    // Refused charges are recorded too, so charges() can hold more entries than doneCount()
    // counts.
    TCharge charge{room, amount, CheckedIn(room)};
    QByteArray text = charge.done ? "Done" : "Room not checked in";
    if (!m_chargeResponse.isEmpty()) {
        text = m_chargeResponse;
        // With a set response the room no longer decides: "done" counts as booked even for an
        // empty room, and any other text as refused even for a guest checked in.
        charge.done = text.compare("Done", Qt::CaseInsensitive) == 0;
    }
    m_charges.append(charge);
    return R"(<?xml version="1.0" encoding="utf-8"?>)" + Element("Response", Escaped(text));
}
