#pragma once
#include "drivers/icg/icgdatabase.h"
#include "drivers/icg/icgmodule.h"
#include "drivers/icg/icgworker.h"
#include "engine/enginetypes.h"
#include "engine/pmsdriver.h"

#include <QObject>
#include <QThread>
#include <functional>

// ICG: the PMS data lies in SQL Server (database icgHTM). The gateway keeps views and charge
// procedures of its own in KESTROWIN on the same server: a verify reads two views, a payment runs a
// charge procedure. Every database call runs on a worker thread that owns the connection, so the
// hotspot endpoint keeps answering while the server is slow; results come back to the main thread.
class TIcgDriver : public TConfiguredDriver<TIcgSettings> {
public:
    explicit TIcgDriver(TPmsEngine& engine);
    ~TIcgDriver() override;

    void Configured(bool first) override;
    void Verify(TTempDBEntry& entry) override;
    void Post(TTempDBEntry& entry, const QByteArray& description, TAmount amount) override;
    int ConnectionStates() const override { return m_states->load(); }
    void TimedOut() override { ++m_token; } // a late result belongs to nobody

    // Calls still running on the worker (a configuration or a request).
    bool WorkPending() const { return m_callsRunning > 0; }
    // How long a statement may run: well inside the engine's request time-out.
    static int StatementTimeoutMs();

    // The verify result when the guest was not found or the database failed: the typed names.
    static TGuestSearchResult TypedGuestResult(const TTempDBEntry& entry, const QByteArray& room);

private:
    template <class TOutcome>
    void RunOnWorker(std::function<TOutcome(TIcgWorker&)> call, std::function<void(const TOutcome&)> done);
    void WriteLog(const QList<TIcgLogLine>& lines);
    void EvaluateVerify(const QByteArray& room, const TIcgVerifyOutcome& outcome);

    TIcgStateFlags m_states;
    QObject m_context; // receives the worker's results on the main thread
    QThread m_thread;
    TIcgWorker* m_worker = nullptr;
    int m_callsRunning = 0;
    int m_requestsRunning = 0;
    quint64 m_token = 0;
};
