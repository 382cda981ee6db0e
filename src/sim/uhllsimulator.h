#pragma once
#include "sim/tcpsimulator.h"

#include <QByteArray>
#include <QList>
#include <QPair>

// One UHLL record: header and fields in the order they came.
struct TUhllSimRecord {
    QByteArray type, dmm, sequence, marker;
    QList<QPair<QByteArray, QByteArray>> fields;
    QByteArray field(const QByteArray& code) const; // the first value of a code
};

// A simulated Comtrol Lodging Link: answers a verify (type 37) with one type-25 message per guest of
// the room, the last marked "9999" (one message with status "1" when the room is empty), and a posting
// (type 61) with a type-62 message carrying the result code it is told ("1", the default, books).
// The acknowledgements (type 45) are recorded apart and answered with nothing.
class TUhllSimulator : public TTcpSimulator {
    Q_OBJECT
public:
    using TTcpSimulator::TTcpSimulator;

    static QByteArray Field(const QByteArray& code, const QByteArray& value);
    // STX, the record, ETX, the XOR of the record and its ETX.
    static QByteArray Frame(const QByteArray& type, const QByteArray& dmm, const QByteArray& sequence,
                            const QByteArray& marker, const QByteArray& fields);
    static TUhllSimRecord Parse(const QByteArray& frame);

    void setPostingResult(const QByteArray& code) { m_postingResult = code; }
    // Writes all messages of one answer at once (two frames or more in one chunk) instead of one write
    // per message.
    void setFramesInOneChunk(bool on) { m_oneChunk = on; }
    QList<TUhllSimRecord> parsedRequests() const;
    QList<TUhllSimRecord> acknowledgements() const { return m_acks; }
    int badFrames() const { return m_badFrames; }

protected:
    QList<QByteArray> TakeRequests(QByteArray& buffer) override;
    QByteArray AnswerFor(const QByteArray& request) override;
    // UHLL has no keep-alive: stray line ends stand in for foreign bytes before an answer.
    QByteArray KeepAlive() const override { return QByteArrayLiteral("\r\n"); }

private:
    QList<QByteArray> VerifyAnswer(const TUhllSimRecord& request) const;
    QByteArray m_postingResult = "1";
    bool m_oneChunk = false;
    QList<TUhllSimRecord> m_acks;
    int m_badFrames = 0;
};
