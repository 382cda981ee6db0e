#pragma once
// Every time-out and timer interval of the gateway, in one place. The shipped values are the
// operational ones; tests shorten them through setTimingsForTests so waits stay short.

struct TTimings {
    int requestWaitMs = 16000;         // hotspot endpoint waits this long for the engine's result
    int engineTimeoutMs = 10000;       // engine request time-out
    int reconnectMs = 300;             // one-shot restart of a closed TCP link
    int operaLinkMs = 5000;            // Opera link description after connect
    int cmnetRereadMs = 10000;         // CMNET guest-file re-read
    int savePauseMs = 2000;            // pause before the hotspot endpoint restarts on Save
    int keepAliveMs = 10000;           // idle keep-alive of hotspot connections
    int closePauseMs = 800;            // pauses of the closing sequence
    int httpTransferTimeoutMs = 30000; // engine HTTP client gives up when an answer stalls this long
    int acceptBackoffMs = 250; // hotspot endpoint pauses accepting after a failed accept (no descriptors)
    int adminSessionIdleMs = 30 * 60 * 1000; // an admin page session ends after this long unused
    int adminFailureWindowMs = 60000;        // wrong admin passwords from one address are counted this long
    int adminFirstDelayMs = 1000;            // the wait of the first try after five wrong ones; doubles
    int adminMaxDelayMs = 30000;             // ... up to this
    int adminIdleConnectionMs = 30000;       // an admin page connection with no request is closed
    int adminHandshakeMs = 10000;            // a TLS handshake of the admin page must finish in this
    int cacheSweepMs = 60000;                // the guest cache drops entries past their keep time
    int journalAnswerWaitMs = 1000;          // a payment's answer waits at most this long for its journal row
    int journalRetryMs = 1000; // a journal row that could not be written is tried again after this
    int logWriteDelayMs = 50;  // the log's writer gathers what arrives this long before it writes
    int keptConnectionProbeMs =
        1000; // a kept PMS connection idle this long is asked whether it is still open
};

// The timings in force. Read them when a timer is armed, not once at construction,
// so a test can shorten them before the operation it exercises.
const TTimings& timings();

// Replaces the timings in force (tests only); returns the previous ones.
TTimings setTimingsForTests(const TTimings& t);
