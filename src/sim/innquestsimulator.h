#pragma once
#include "sim/tcpsimulator.h"

// A simulated InnQuest interface: answers a room status request with "?" and the names of the room's
// guests (up to eight), books postings for the guest whose name field and position the posting
// names, and answers a request with a wrong checksum with "!" and a message.
class TInnQuestSimulator : public TTcpSimulator {
    Q_OBJECT
public:
    using TTcpSimulator::TTcpSimulator;

    // A posting refusal: status character and text (status 0, the default, books postings).
    void setPostingRefusal(char status, const QByteArray& text);

protected:
    QList<QByteArray> TakeRequests(QByteArray& buffer) override;
    QByteArray AnswerFor(const QByteArray& request) override;
    QByteArray KeepAlive() const override { return QByteArray(1, '\x06'); }

private:
    QByteArray RoomStatus(const QByteArray& request);
    QByteArray Posting(const QByteArray& request);

    char m_refusalStatus = 0;
    QByteArray m_refusalText;
};
