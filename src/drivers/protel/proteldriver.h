#pragma once
#include "drivers/protel/protelmodule.h"
#include "engine/driverkit.h"
#include "engine/pmsdriver.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

// One reservation of a Protel answer (texts as UTF-8, names upper case).
struct TProtelReservation {
    static constexpr int kResNo = 20, kRoom = 10, kSalutation = 40, kName = 50, kRoomRate = 20;
    QByteArray ResNo;
    bool Blocked = false;
    QByteArray Room;
    qint32 MPEHotel = 0;
    qint32 Profile = 0;
    QByteArray Salutation;
    QByteArray FirstName;
    QByteArray LastName;
    QDateTime Arrival;
    QDateTime Departure;
    QByteArray RoomRate;
    double Balance = 0;
    double CreditLimit = 0;
};
using TProtelSearchResArr = QList<TProtelReservation>;

// What a Protel payment carries.
struct TProtelPosting {
    qint32 Sequence = 0;
    qint32 Outlet = 0;
    qint32 User = 0;
    TAmount Amount;
    qint32 TaxClass = 0;
    qint32 ProductGroup = 0;
    QByteArray Description;
    QByteArray ResNo;
    QDateTime Creation;
};

// The header block and body of a Protel answer.
struct TProtelAnswer {
    bool complete = false;  // header block ended and, with a Content-length, the whole body is there
    bool success = false;   // the last "Success" header line says 0
    QByteArray transaction; // the last "Transaction" header line's value; empty without one
    qsizetype length = 0;   // bytes of the buffer the answer takes, once complete
    QByteArray body;
    QByteArray ErrorText() const; // the text between <Errortext> and </Errortext>
};

// Protel: HTTP-style requests as raw text over the PMS link (a request line naming the operation, the
// transaction, the outlet and the body length, a blank line, an XML body). A verify finds the
// reservations of a room; a payment closes an invoice with one revenue and one payment item.
class TProtelDriver : public TConfiguredDriver<TProtelSettings> {
public:
    using TConfiguredDriver::TConfiguredDriver;

    void Verify(TTempDBEntry& entry) override;
    void Post(TTempDBEntry& entry, const QByteArray& description, TAmount amount) override;
    void LinkDataArrived() override;

    // --- Requests, byte for byte ---
    static QByteArray BuildFindReservation(const QByteArray& room, qint32 sequence, qint32 outlet);
    static QByteArray BuildCloseInvoice(const TProtelPosting& posting);

    // --- Answers ---
    static TProtelAnswer ReadAnswer(const QByteArray& buffer);
    // The reservations of a verify answer's body.
    static TProtelSearchResArr ReadReservations(const QByteArray& body);

private:
    // What became of the answer buffer: still waiting, the request answered, or an answer to another
    // request set aside (what follows it is looked at again).
    enum class TEvaluation { Waiting, Answered, SetAside };

    bool LinkUp();
    TEvaluation EvaluateAnswer();
    TEvaluation EvaluateVerifyAnswer();
    TEvaluation EvaluatePaymentAnswer();
    bool PaymentAnswerComplete();
    bool SetAsideIfForAnotherRequest(const TProtelAnswer& answer, qsizetype length);
    void ReportReservations(const TProtelSearchResArr& reservations, const QByteArray& text);

    qint32 m_transaction = 0; // the number the request in progress carried
    // The markers, each searched only in what arrived since the last look.
    TAnswerSearch m_bodyEnd{"</Body>"};
    TAnswerSearch m_headerEnd{"\r\n\r\n"};
    TAnswerSearch m_bodyStartInBody{"<Body"};
    TAnswerSearch m_bodyEndInBody{"</Body>"};
    // The body length the answer's header block announces (-1: none), read once for each buffer.
    quint64 m_announcedRevision = ~quint64(0);
    qsizetype m_announcedLength = -1;
};
