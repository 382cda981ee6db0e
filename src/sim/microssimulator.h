#pragma once
#include "sim/tcpsimulator.h"

// Which PMS the simulator plays: both speak the same protocol; IDS-Micros marks a room without guests
// with a "0" in name field 2.
enum class TMicrosFlavour { Micros, IdsMicros };

// A simulated Micros (or IDS-Micros) interface: answers a room status request with the names of the
// room's guests (up to four), books postings for a guest of the room whose name field the posting
// names, and answers a request with a wrong checksum with "?" and a message. ACK bytes from the
// gateway are recorded and otherwise ignored.
class TMicrosSimulator : public TTcpSimulator {
    Q_OBJECT
public:
    explicit TMicrosSimulator(TMicrosFlavour flavour = TMicrosFlavour::Micros, QObject* parent = nullptr);

    void setFlavour(TMicrosFlavour flavour) { m_flavour = flavour; }
    // A posting refusal: status character and text (status 0, the default, books postings).
    void setPostingRefusal(char status, const QByteArray& text);
    // ACK bytes the gateway has sent.
    int acksReceived() const;
    // The answer to one framed request, as the TCP side would send it (for other links).
    QByteArray Respond(const QByteArray& request) { return AnswerFor(request); }

protected:
    QList<QByteArray> TakeRequests(QByteArray& buffer) override;
    QByteArray AnswerFor(const QByteArray& request) override;
    // What these PMS send on their own: an acknowledgement.
    QByteArray KeepAlive() const override { return QByteArray(1, '\x06'); }

private:
    QByteArray RoomStatus(const QByteArray& request);
    QByteArray Posting(const QByteArray& request);
    // Micros writes "SMITH,JOHN"; IDS-Micros "SMITH JOHN".
    QByteArray NameFieldOf(const TSimGuest& guest) const;

    TMicrosFlavour m_flavour;
    char m_refusalStatus = 0;
    QByteArray m_refusalText;
};
