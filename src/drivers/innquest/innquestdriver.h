#pragma once
#include "drivers/innquest/innquestmodule.h"
#include "drivers/kit/microsframing.h"
#include "engine/pmsdriver.h"

#include <QByteArray>

// What an InnQuest posting carries besides the request header.
using TInnQuestPosting = MicrosFraming::TFramedPosting;

// InnQuest over TCP: the Micros framing (SOH ... ETX, checksum, EOT) with its own layouts. A room
// status request is answered with "?" and up to eight 16-character name fields; a posting charges the
// guest whose field matched. No acknowledgements are sent.
class TInnQuestDriver : public TConfiguredDriver<TInnQuestSettings> {
public:
    using TConfiguredDriver::TConfiguredDriver;

    static constexpr int kVerifyRoomWidth = 4;
    static constexpr int kPostingRoomWidth = 6;
    static constexpr int kAmountWidth = 10;
    static constexpr int kNameSlots = 8;
    static constexpr char kNamesFollow = '?';

    void Verify(TTempDBEntry& entry) override;
    void Post(TTempDBEntry& entry, const QByteArray& description, TAmount amount) override;
    void LinkDataArrived() override;

    // --- Request texts (position 1 to the ETX) ---
    static QByteArray BuildVerifyText(const QByteArray& header, const QByteArray& room);
    static QByteArray BuildPostingText(const QByteArray& header, const TInnQuestPosting& posting);

    // --- Answers ---
    // Name field 1 to 8 (shorter, or empty, when the answer ends early).
    static QByteArray NameField(const QByteArray& answer, int slot);
    // The name a field stands for, each part preceded by one blank: "MR:SMITH,JOHN" gives " SMITH JOHN".
    static QByteArray NormalizedName(const QByteArray& field);

private:
    MicrosFraming::TWorkstation Workstation() const
    {
        return {settings().workstation, settings().workstationNum};
    }
    bool LinkUp();
    void EvaluateVerifyAnswer(const QByteArray& answer);
    int MatchingSlot(const TTempDBEntry& entry, const QByteArray& answer);

    MicrosFraming::TAnswerMarks m_marks;
};
