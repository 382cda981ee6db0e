#pragma once
#include "sim/httppmssimulator.h"

#include <QByteArray>
#include <QList>

// A Clarity web gateway: GET /scripts/mgwms32.dll?...&XML=ROOMS&ROOM=n answers the room's occupancy as
// PHMXML (one reservation per room, its guests numbered from 1, the first guest's reservation number as
// Reference); POST ...&XML=POSTMAPPEDCHARGE books a PHMXML mapped charge when the credentials are right
// and the Reference is a reservation in house. Plain HTTP or, after enableTls, HTTPS.
class TClaritySimulator : public THttpPmsSimulator {
    Q_OBJECT
public:
    struct TPosting {
        QByteArray username, password, reference, category, amount, comment, covers, guestNumber;
        bool booked = false;
    };

    using THttpPmsSimulator::THttpPmsSimulator;

    void setCredentials(const QByteArray& user, const QByteArray& password)
    {
        m_user = user;
        m_password = password;
    }
    // The Status every posting answer carries instead of SUCCESS / UNSUCCESSFUL (empty: the real rule).
    void setPostingStatus(const QByteArray& status) { m_postingStatus = status; }
    const QList<TPosting>& postings() const { return m_postings; }
    // Postings that were booked.
    int bookedCount() const;

protected:
    TSimHttpAnswer AnswerFor(const THttpRequest& request) override;

private:
    QByteArray RoomAnswer(const QByteArray& room) const;
    QByteArray PostingAnswer(const QByteArray& document);
    bool InHouse(const QByteArray& reference) const;

    QByteArray m_user = "Test";
    QByteArray m_password = "secret";
    QByteArray m_postingStatus;
    QList<TPosting> m_postings;
};
