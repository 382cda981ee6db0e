#pragma once
#include <QByteArray>
#include <QtGlobal>

// What the posting journal says of itself, for /health and /metrics.
struct TJournalHealth {
    bool open = false;     // false: the gateway runs without a journal (it could not be opened)
    bool failing = false;  // the last write failed; its rows wait in memory and are tried again
    qint64 queued = 0;     // rows not yet written
    qint64 notWritten = 0; // rows a write failed for, each counted once
    qint64 lost = 0;       // rows dropped (the queue was full), or that could not be written at the stop
    QByteArray lastError;  // why the last failed write failed
};
