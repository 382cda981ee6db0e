#pragma once
#include "sim/httppmssimulator.h"

#include <QByteArray>
#include <QList>
#include <QSet>

// A Logicsware call-server web API: GET /CallserverAPI/Roomstatus.aspx?Room=n answers the room's status
// (CheckedIn with the first guest's name and reservation number, CheckedOut for a room without guests or
// one checked out); GET /CallserverAPI/Postinternetcharge.aspx?Room=n&amount=a answers
// <Response>Done</Response> for a room checked in, else a refusal. Like the real API it writes the guest
// number as <Guest ID>, which is not XML.
class TLogicswareSimulator : public THttpPmsSimulator {
    Q_OBJECT
public:
    struct TCharge {
        QByteArray room, amount;
        bool done = false;
    };

    using THttpPmsSimulator::THttpPmsSimulator;

    void setCheckedOut(const QByteArray& room) { m_checkedOut.insert(room); }
    // The element name of the guest number ("Guest ID" by default, "GuestID" also seen).
    void setGuestIdElement(const QByteArray& name) { m_guestIdElement = name; }
    // A status every room answer carries instead of the real one (empty: the real one).
    void setStatusOverride(const QByteArray& status) { m_statusOverride = status; }
    // The Response text of every charge answer instead of the real one (empty: the real one).
    void setChargeResponse(const QByteArray& text) { m_chargeResponse = text; }
    const QList<TCharge>& charges() const { return m_charges; }
    int doneCount() const;

protected:
    TSimHttpAnswer AnswerFor(const THttpRequest& request) override;

private:
    QByteArray RoomStatusAnswer(const QByteArray& room) const;
    QByteArray ChargeAnswer(const QByteArray& room, const QByteArray& amount);
    bool CheckedIn(const QByteArray& room) const;

    QSet<QByteArray> m_checkedOut;
    QByteArray m_guestIdElement = "Guest ID";
    QByteArray m_statusOverride;
    QByteArray m_chargeResponse;
    QList<TCharge> m_charges;
};
