#pragma once
#include "engine/guestcache.h"
#include "engine/pmsdriver.h"

#include <QByteArrayList>
#include <functional>

// A driver that records what the engine dispatched to it; tests decide how (and whether) it answers.
class RecordingDriver : public TPmsDriver {
public:
    using TPmsDriver::TPmsDriver;

    struct Posting {
        QByteArray mac, room, description;
        TAmount amount;
    };
    QByteArrayList verifiedMacs;
    QList<Posting> postings;
    int timeouts = 0;
    QList<bool> configured; // the first flag of each Configured call
    std::any settings;      // the settings of the last configuration
    bool admitsWhileBusy = true;
    std::function<void(TTempDBEntry&)> onVerify;
    std::function<void(TTempDBEntry&, TAmount)> onPost;
    std::function<void()> onLinkData;

    void Verify(TTempDBEntry& entry) override
    {
        verifiedMacs << entry.MAC;
        if (onVerify)
            onVerify(entry);
    }
    void Post(TTempDBEntry& entry, const QByteArray& description, TAmount amount) override
    {
        postings.append({entry.MAC, entry.Room, description, amount});
        if (onPost)
            onPost(entry, amount);
    }
    void TimedOut() override { ++timeouts; }
    void LinkDataArrived() override
    {
        if (onLinkData)
            onLinkData();
    }
    void ApplySettings(const std::any& s) override { settings = s; }
    void Configured(bool first) override { configured << first; }
    bool AdmitsVerifyWhileBusy() const override { return admitsWhileBusy; }
};
