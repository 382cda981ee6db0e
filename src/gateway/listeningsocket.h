#pragma once
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

// The hotspot endpoint's listening socket on POSIX sockets (Linux): accept4 hands out descriptors that
// are already non-blocking and close-on-exec, and when the process is out of descriptors the socket
// stops being watched for a moment instead of waking the loop at once again (the pending clients stay
// in the kernel's queue meanwhile). QTcpServer only pauses when it reports an accept error, which it
// does not always do for EMFILE, and then spins a core. A Windows build would replace this file with
// one on WSASocket/AcceptEx, or on QTcpServer with the same pause around its acceptError.
class TListeningSocket : public QObject {
    Q_OBJECT
public:
    // Takes each accepted descriptor and from then on owns it.
    using TAccepted = std::function<void(qintptr descriptor)>;

    TListeningSocket(TAccepted accepted, QObject* parent = nullptr);
    ~TListeningSocket() override;

    // Binds (port 0: any free port) and listens; false with errorString() when that fails.
    bool listen(const QHostAddress& address, quint16 port, int backlog);
    void close();
    bool isListening() const { return m_fd >= 0; }
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }
    // Binding failed for want of rights (a port below 1024 without them).
    bool permissionDenied() const { return m_permissionDenied; }

signals:
    // Accepting failed and pauses; said once per run of failures, again only after an accept succeeded.
    void acceptPaused(const QString& error);

private:
    void fail(int error);
    void acceptPending();
    void pauseAccepting(int error);

    TAccepted m_accepted;
    int m_fd = -1;
    quint16 m_port = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_resumeTimer;
    QString m_error;
    bool m_permissionDenied = false;
    bool m_pauseReported = false;
};
