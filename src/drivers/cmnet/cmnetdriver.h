#pragma once
#include "drivers/cmnet/cmnetfiles.h"
#include "drivers/cmnet/cmnetmodule.h"
#include "engine/enginetypes.h"
#include "engine/pmsdriver.h"

#include <QFutureWatcher>
#include <QTimer>
#include <optional>

// CMNET: the PMS writes check-ins and check-outs to a guest file that the gateway re-reads every
// 10 s; a verify is answered from the guests read last, a payment appends one charge line to the
// payment file. Names are compared exactly (the shared name matching is not used).
//
// The guest file is read and parsed on a worker thread, only when it changed since the last look; the
// driver answers from the guests read last meanwhile. Only a verify that comes before the first read
// after the first configuration has ended waits for it.
class TCmnetDriver : public TConfiguredDriver<TCmnetSettings> {
public:
    explicit TCmnetDriver(TPmsEngine& engine);

    void Configured(bool first) override;
    void Verify(TTempDBEntry& entry) override;
    void Post(TTempDBEntry& entry, const QByteArray& description, TAmount amount) override;
    void TimedOut() override { m_verifyWaiting = false; }

    // Starts a read of the guest file; one asked for while another runs follows it. A missing file,
    // or one that is refused, keeps the guests read last.
    void ReadGuestFile();
    // A read runs or is to follow the one running.
    bool Reading() const { return m_reading; }
    const TCMNETArray& guests() const { return m_guests; }

private:
    void ReadEnded(TCmnetGuestFileRead read);
    void Refused(const TCmnetGuestFileRead& read);
    void Answer(const TTempDBEntry& entry);
    bool Matches(const TTempDBEntry& entry, const TCmnetGuest& guest) const;

    TCMNETArray m_guests;
    QTimer m_rereadTimer;
    QFutureWatcher<TCmnetGuestFileRead> m_read;
    bool m_reading = false;
    bool m_readAgain = false;
    bool m_firstReadEnded = false;
    bool m_verifyWaiting = false;
    QByteArray m_lookedAtPath;                 // the guest file of the last look
    std::optional<TCmnetFileStamp> m_lookedAt; // as it was then, when it need not be read again
    QByteArray m_lastRefusal;                  // the log line of the last refusal, not repeated
};
