#pragma once
#include "sim/tcpsimulator.h"

#include <QByteArray>
#include <QList>
#include <QPair>

// One message of the Opera XML-POS protocol: an element name and its attributes in order.
struct TOperaSimMessage {
    QByteArray name;
    QList<QPair<QByteArray, QByteArray>> attributes;
    QByteArray attribute(const QByteArray& attributeName) const;
};

// A simulated Opera XML-POS interface: answers a link description with a keep-alive, a posting inquiry
// with the posting list of the room's guests (a refusal when the room has none) and a posting request
// with the posting status it is told.
class TOperaSimulator : public TTcpSimulator {
    Q_OBJECT
public:
    using TTcpSimulator::TTcpSimulator;

    // Reads one framed (or bare) message; an empty name when it is not a single XML element.
    static TOperaSimMessage Parse(const QByteArray& message);
    // STX, the element, ETX.
    static QByteArray Frame(const QByteArray& element);
    // "<Name a=\"v\" ... />" with the values escaped.
    static QByteArray Element(const QByteArray& name, const QList<QPair<QByteArray, QByteArray>>& attributes);

    // AnswerStatus sent for postings (default "OK").
    void setPostingStatus(const QByteArray& code) { m_postingStatus = code; }
    QList<TOperaSimMessage> messages() const;

    QByteArray PostListFor(const QByteArray& room, const QByteArray& sequence) const;

protected:
    QList<QByteArray> TakeRequests(QByteArray& buffer) override;
    QByteArray AnswerFor(const QByteArray& request) override;
    QByteArray KeepAlive() const override;

private:
    QByteArray m_postingStatus = "OK";
};
