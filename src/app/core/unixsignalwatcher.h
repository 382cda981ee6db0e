#pragma once
#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM (and SIGUSR1, the detail-log switch, and SIGHUP, the settings reload) into Qt
// signals on the main thread (self-pipe: the handler only writes one byte to a socket pair, which a
// QSocketNotifier reads). Without a receiver for reloadRequested SIGHUP is simply ignored.
class TUnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit TUnixSignalWatcher(QObject* parent = nullptr);
    ~TUnixSignalWatcher() override;

signals:
    void terminationRequested(int signalNumber);
    void detailLogToggleRequested();
    void reloadRequested();

private:
    void onReadable();
    QSocketNotifier* m_notifier = nullptr;
};
