#pragma once
#include "drivers/cmnet/cmnetfiles.h"
#include "engine/enginetypes.h"
#include "engine/pmsdriver.h"

#include <QTimer>

// CMNET: the PMS writes check-ins and check-outs to a guest file that the gateway re-reads every
// 10 s; a verify is answered from the guests read last, a payment appends one charge line to the
// payment file. Names are compared exactly (the shared name matching is not used).
class TCmnetDriver : public TPmsDriver {
public:
    explicit TCmnetDriver(TPmsEngine& engine);

    void Configured(bool first) override;
    void Verify(TTempDBEntry& entry) override;
    void Post(TTempDBEntry& entry, const QByteArray& description, double amount) override;

    // Rebuilds the guests from the guest file; a missing file keeps the guests read last.
    void ReadGuestFile();
    const TCMNETArray& guests() const { return m_guests; }

private:
    bool Matches(const TTempDBEntry& entry, const TCmnetGuest& guest) const;

    TCMNETArray m_guests;
    QTimer m_rereadTimer;
};
