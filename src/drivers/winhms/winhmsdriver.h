#pragma once
#include "drivers/winhms/winhmsmodule.h"
#include "engine/driverkit.h"
#include "engine/pmsdriver.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

// What a WINHMS posting carries, taken from the guest's cache entry and the settings.
struct TWinhmsPosting {
    QByteArray Room;
    QByteArray GuestName;
    QByteArray ResNo;
    qint32 Sequence = 0;
    QByteArray Narration;
    TAmount Amount;
    QByteArray RevenueId;
};

// WINHMS: requests are "|"-separated fields framed by STX, ETX and an XOR check byte. A verify names a
// room and gets the guest's name and reservation back; a posting gets a result code ("0" is success).
// Every evaluated answer is acknowledged with one ACK byte.
class TWinhmsDriver : public TConfiguredDriver<TWinhmsSettings> {
public:
    using TConfiguredDriver::TConfiguredDriver;

    void Verify(TTempDBEntry& entry) override;
    void Post(TTempDBEntry& entry, const QByteArray& description, TAmount amount) override;
    void LinkDataArrived() override;

    // --- Requests, byte for byte ---
    // Day, month, four-digit year, hour (24-hour clock), minute, second, no separators.
    static QByteArray TimeStamp(const QDateTime& now);
    // STX, each field followed by "|", ETX, the XOR of everything after STX up to and including ETX.
    static QByteArray Frame(const QList<QByteArray>& fields);
    static QByteArray BuildVerify(const QByteArray& room, const QDateTime& now);
    static QByteArray BuildPosting(const TWinhmsPosting& posting, const QDateTime& now);
    // A value as it may go into a field: "|", STX, ETX and every byte below 0x20 become a space, so a
    // typed value can never add a field or end the frame.
    static QByteArray FieldValue(const QByteArray& value);

    // --- Answers ---
    // The fields of a complete answer (counted from 0; field 0 starts with whatever precedes the
    // first "|").
    static QList<QByteArray> AnswerFields(const QByteArray& answer) { return answer.split('|'); }
    // The reservation number of field 4: up to its first ETX, trimmed, cut to the cache's width.
    static QByteArray ReservationField(const QList<QByteArray>& fields);
    // Field 3, trimmed, is "0".
    static bool PostingSucceeded(const QList<QByteArray>& fields);

private:
    bool LinkUp();
    void Send(const QByteArray& frame);
    void EvaluateVerifyAnswer();
    void EvaluatePaymentAnswer();
    bool AnswerComplete(const char* logPrefix);
    void Acknowledge();

    TAnswerSearch m_answerEnd{QByteArray(1, '\x03')}; // searched only in what arrived since the last look
};
