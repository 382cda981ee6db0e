#pragma once
#include "base/amount.h"

#include <QByteArray>
#include <QtGlobal>

class TPmsEngine;

// What every driver shares: the result texts, and the text helpers for building requests and
// reading answers.

// Result texts of verify and payment events. The endpoint maps them to status codes, so a driver
// never spells one itself.
namespace ResultText {
inline const QByteArray Found = QByteArrayLiteral("Found");
inline const QByteArray NotFound = QByteArrayLiteral("Not Found");
inline const QByteArray Success = QByteArrayLiteral("Success");
inline const QByteArray Timeout = QByteArrayLiteral("Timeout");
inline const QByteArray ServerBusy = QByteArrayLiteral("Server Busy");
inline const QByteArray ServerError = QByteArrayLiteral("Server Error");
inline const QByteArray ServerDisconnected = QByteArrayLiteral("Server Disconnected");
inline const QByteArray NotConnected = QByteArrayLiteral("Not Connected");
inline const QByteArray GuestNotVerified = QByteArrayLiteral("Guest not verified");
} // namespace ResultText

// Escapes the five XML special characters, so a value placed into an attribute or an element (a room
// number, a name, a charge description the guest typed) stays one value. Works on 8-bit text: the
// special characters are ASCII in the code page and in UTF-8 alike.
QByteArray XmlEscaped(const QByteArray& value);

// Position of needle in haystack ignoring the case of a to z; -1 when absent. Costs the bytes from
// `from` to the match, not the whole haystack.
qsizetype IndexOfIgnoringCase(const QByteArray& haystack, const QByteArray& needle, qsizetype from = 0);

// Finds a text in the engine's answer buffer while the answer grows piece by piece: each look goes on
// where the one before stopped, so an answer that arrives in a million pieces is still searched once.
// A buffer that was emptied or replaced since the last look (TPmsEngine::AnswerRevision) is searched
// from the start again.
class TAnswerSearch {
public:
    explicit TAnswerSearch(QByteArray text, Qt::CaseSensitivity cs = Qt::CaseSensitive);
    // Where the text first starts at or after `from` in the engine's answer; -1 while it is not there.
    qsizetype In(const TPmsEngine& engine, qsizetype from = 0);
    // The same in any buffer that, for one revision and one `from`, only grows at its end.
    qsizetype In(const QByteArray& buffer, quint64 revision, qsizetype from = 0);

private:
    QByteArray m_text;
    Qt::CaseSensitivity m_cs;
    quint64 m_revision = 0;
    qsizetype m_from = -1;      // -1: nothing searched yet
    qsizetype m_searchedTo = 0; // the buffer's size at the last look
    qsizetype m_found = -1;
};
// The text up to and with the first closing tag (any case of a to z); the whole text when it has none.
// What a PMS sends after its document's end is not part of the answer.
QByteArray CutAfterIgnoringCase(const QByteArray& text, const QByteArray& closingTag);

// A value read from a PMS answer (UTF-8), cut to a field's width in characters and brought back to the
// code page every text inside the gateway is held in, so it compares with and goes out like the rest.
QByteArray CodePageField(const QByteArray& utf8, int width);

// Two decimals with "." as separator ("0.00"): 5 gives "5.00", 2.675 (read from the hotspot) "2.68".
QByteArray AmountText(TAmount amount);
// Cutting to a field's width in bytes: cutField (engine/guestcache.h).
