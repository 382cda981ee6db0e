#pragma once
#include "sim/tcpsimulator.h"

#include <QByteArray>

// One request of the Protel protocol: the operation named on the request line, the header lines and
// the body.
struct TProtelSimRequest {
    QByteArray operation; // "FindReservationByRoom", "CloseInvoice"
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(const QByteArray& name) const;  // case-insensitive name
    QByteArray element(const QByteArray& name) const; // content of the first such element of the body
};

// A simulated Protel interface: finds the reservations of a room and closes invoices (successfully,
// or with the error text it is told).
class TProtelSimulator : public TTcpSimulator {
    Q_OBJECT
public:
    using TTcpSimulator::TTcpSimulator;

    static TProtelSimRequest Parse(const QByteArray& request);
    // An answer: status line, Transaction, Success, Content-length (when there is a body), blank line, body.
    static QByteArray Answer(const QByteArray& transaction, int success, const QByteArray& body);
    static QByteArray ReservationXml(const TSimGuest& guest);

    // Error text for postings; empty (the default) posts successfully.
    void setPostingError(const QByteArray& text) { m_postingError = text; }
    QList<TProtelSimRequest> parsedRequests() const;

protected:
    QList<QByteArray> TakeRequests(QByteArray& buffer) override;
    QByteArray AnswerFor(const QByteArray& request) override;
    // Protel has no keep-alive; an empty header block stands in for foreign data between answers.
    QByteArray KeepAlive() const override { return QByteArrayLiteral("\r\n"); }

private:
    QByteArray m_postingError;
};
