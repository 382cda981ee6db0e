#pragma once
#include "sim/tcpsimulator.h"

#include <QByteArray>
#include <QList>

// A simulated WINHMS interface: answers a verify (time stamp and room) with the name (last name first)
// and reservation of the room's first guest, and a posting with the result code it is told ("0", the default,
// books). The ACK bytes the gateway sends after each answer are counted, not taken for requests.
class TWinhmsSimulator : public TTcpSimulator {
    Q_OBJECT
public:
    using TTcpSimulator::TTcpSimulator;

    // STX, each field followed by "|", ETX, the XOR check byte of everything after STX.
    static QByteArray Frame(const QList<QByteArray>& fields);
    // The fields of a frame, without the framing and without the empty piece after the last "|".
    static QList<QByteArray> Fields(const QByteArray& frame);
    // Does the frame's check byte match?
    static bool CheckByteMatches(const QByteArray& frame);

    void setPostingResult(const QByteArray& code) { m_postingResult = code; }
    int acknowledgements() const { return m_acks; }
    QList<QList<QByteArray>> parsedRequests() const;

protected:
    QList<QByteArray> TakeRequests(QByteArray& buffer) override;
    QByteArray AnswerFor(const QByteArray& request) override;
    // WINHMS has no keep-alive: a lone ACK of the PMS stands in for foreign bytes before an answer.
    QByteArray KeepAlive() const override { return QByteArrayLiteral("\x06"); }

private:
    QByteArray m_postingResult = "0";
    int m_acks = 0;
};
