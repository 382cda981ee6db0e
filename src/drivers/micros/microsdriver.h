#pragma once
#include "drivers/kit/microsframing.h"
#include "drivers/micros/microsmodule.h"
#include "engine/pmsdriver.h"

#include <QByteArray>
#include <optional>

// What a Micros posting carries besides the request header: the framed posting and a payment method.
struct TMicrosPosting : MicrosFraming::TFramedPosting {
    QByteArray PaymentMethod; // already cut to its field
};

// Micros over TCP or the serial port: fixed-width requests framed by SOH ... ETX, checksum, EOT. A
// verify asks for the guest names of a room (up to four 16-character fields in the answer); a posting
// charges the guest whose name field matched. Every evaluated answer is acknowledged with one ACK on
// the link it came from.
class TMicrosDriver : public TConfiguredDriver<TMicrosSettings> {
public:
    using TConfiguredDriver::TConfiguredDriver;

    static constexpr int kVerifyRoomWidth = 4;
    static constexpr int kPostingRoomWidth = 16;
    static constexpr int kAmountWidth = 10;
    static constexpr int kPaymentMethodWidth = 3;
    static constexpr int kNameSlots = 4;

    void Verify(TTempDBEntry& entry) override;
    void Post(TTempDBEntry& entry, const QByteArray& description, TAmount amount) override;
    void LinkDataArrived() override;

    // --- Request texts (from position 1 to the ETX; the framing adds SOH, checksum and EOT) ---
    static QByteArray BuildVerifyText(const QByteArray& header, const QByteArray& room);
    static QByteArray BuildPostingText(const QByteArray& header, const TMicrosPosting& posting);

    // --- Answers ---
    // Name field 1 to 4; name 1 always (possibly short), the others only when the answer reaches them.
    static std::optional<QByteArray> NameField(const QByteArray& answer, int slot);
    // What a matched field leaves for the posting: the field up to its first comma, at most 16 bytes.
    static QByteArray MatchedNameOf(const QByteArray& field);

protected:
    // IDS-Micros marks a room without guests by a lone "0" in name field 2.
    virtual bool HasNoGuestMarker() const { return false; }
    // Are commas read as blanks in name fields 2 to 4 (name 1 always)?
    virtual bool ReadsCommasInLaterNames();

private:
    MicrosFraming::TWorkstation Workstation() const
    {
        return {settings().workstation, settings().workstationNum};
    }
    bool LinkUp();
    void Acknowledge();
    void EvaluateVerifyAnswer(const QByteArray& answer);
    // Tries the name fields in turn; the matching slot, or 0.
    int MatchingSlot(const TTempDBEntry& entry, const QByteArray& answer);

    MicrosFraming::TAnswerMarks m_marks;
};
