#pragma once
#include "drivers/uhll/uhllmodule.h"
#include "engine/driverkit.h"
#include "engine/pmsdriver.h"

#include <QByteArray>
#include <QList>

enum class TPendingKind : quint8;

// One guest record of a verify answer, gathered until the answer's last message.
struct TUHLLRecord {
    static constexpr int kName = 100, kField106 = 50, kField = 20;
    QByteArray Name; // field 008, commas as spaces
    QByteArray Field106;
    QByteArray Status = "0"; // field 144
    QByteArray Field151;
    QByteArray Field174;
    QByteArray Room; // field 175
    QByteArray Field177;
};
using TUHLLArr = QList<TUHLLRecord>;

// One field of a record: a three-digit code and its value.
struct TUhllField {
    QByteArray code;
    QByteArray value;
};

// A received record: its header and fields.
struct TUhllMessage {
    QByteArray type;     // positions 1-2
    QByteArray dmm;      // 3-5
    QByteArray sequence; // 8-11
    QByteArray marker;   // 12-15; "9999" marks the last message of an answer
    QList<TUhllField> fields;
    // The value of the last field with this code; empty when there is none.
    QByteArray value(const QByteArray& code) const;
};

// Comtrol Lodging Link (UHLL): digit-coded records (a message type, a header, then fields of code,
// length and value), each framed by STX, ETX and an XOR check byte. A verify answer comes as one
// message per guest, the last one marked "9999"; a posting answer carries a result code. Every valid
// frame received for a request is acknowledged with a message of type 45.
class TUhllDriver : public TConfiguredDriver<TUhllSettings> {
public:
    using TConfiguredDriver::TConfiguredDriver;

    void Verify(TTempDBEntry& entry) override;
    void Post(TTempDBEntry& entry, const QByteArray& description, TAmount amount) override;
    void LinkDataArrived() override;
    // A further verify may start while one waits as long as no guest record of its answer has come.
    bool AdmitsVerifyWhileBusy() const override { return m_records.isEmpty(); }
    // Records of a request that ended without its last message belong to nobody, and so does its number.
    void RequestStarted() override
    {
        m_records.clear();
        m_awaited.clear();
    }
    void TimedOut() override { m_records.clear(); }

    const TUHLLArr& records() const { return m_records; }
    // The DMM identification the last request went out with.
    const QByteArray& dmmId() const { return m_dmm; }

    // --- Requests, byte for byte ---
    // Three characters: a shorter value gets zeros in front, a longer one is cut.
    static QByteArray NormalizedDmm(const QByteArray& dmm);
    static QByteArray SequenceText(qint32 sequence);
    static QByteArray Field(const QByteArray& code, const QByteArray& value);
    // Type, DMM, "00", sequence, marker, the fields, ETX.
    static QByteArray Record(const QByteArray& type, const QByteArray& dmm, const QByteArray& sequence,
                             const QByteArray& marker, const QList<QByteArray>& fields = {});
    // STX, the record (ending in ETX), the XOR of the record.
    static QByteArray Frame(const QByteArray& record);
    static QByteArray BuildVerify(const QByteArray& dmm, qint32 sequence, const QByteArray& room);
    static QByteArray BuildPosting(const QByteArray& dmm, qint32 sequence, const QByteArray& room,
                                   TAmount amount);
    static QByteArray BuildAcknowledgement(const QByteArray& dmm, const TUhllMessage& received);

    // --- Answers ---
    enum class TFrameRead { Incomplete, Valid, BadCheck };
    // Takes the first frame out of the buffer: bytes before its STX are dropped, the frame runs to the
    // check byte after its ETX. Valid gives the record (without STX, with ETX); a frame whose check
    // byte is wrong is dropped all the same; an incomplete frame stays in the buffer.
    static TFrameRead TakeFrame(QByteArray& buffer, QByteArray& record);
    // Header and fields of a record; reading stops at a length that is not a number.
    static TUhllMessage ReadMessage(const QByteArray& record);
    static TUHLLRecord GuestRecord(const TUhllMessage& message);
    // The message for a posting answer's result code; success only for "1".
    static QByteArray PostingResultMessage(const QByteArray& code, bool& success);

private:
    bool LinkUp();
    qint32 SequenceForRequest();
    void SendRequest(const QByteArray& frame, const char* logPrefix);
    bool HoldsWholeFrame();
    bool AnswersAwaitedRequest(const TUhllMessage& message);
    void Acknowledge(TPendingKind kind, const TUhllMessage& message);
    void HandleMessage(const TUhllMessage& message);
    void HandleVerifyMessage(const TUhllMessage& message);
    void HandlePaymentMessage(const TUhllMessage& message);
    void EvaluateVerifyAnswer();
    TTempDBEntry* PendingEntryOfRooms(const TUHLLArr& records);
    void FinishVerifyOf(TTempDBEntry* entry, bool success);

    TUHLLArr m_records;
    QByteArray m_dmm;
    // The sequence numbers of the requests waiting for their answers (several verifies while none of
    // their records has come).
    QList<QByteArray> m_awaited;
    // Where the first frame starts and where its ETX is, searched only in what arrived since the last look.
    TAnswerSearch m_frameStart{QByteArray(1, '\x02')};
    TAnswerSearch m_frameEnd{QByteArray(1, '\x03')};
};
