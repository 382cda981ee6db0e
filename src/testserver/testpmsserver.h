#pragma once
#include "testserver/testpmsfields.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QStringListModel>

#include <stdexcept>

class TTestPmsHttpListener;
struct THttpRequest;

// Start could not open its port; cause() is the system's reason ("The bound address is already in use").
class TTestPmsListenError : public std::runtime_error {
public:
    TTestPmsListenError(int port, const QString& cause);
    int port() const { return m_port; }
    const QString& cause() const { return m_cause; }

private:
    int m_port;
    QString m_cause;
};

// A simulated Generic XML PMS with three rooms: 100 (two guests, taken from the fields), 101 (empty) and
// 102 (unknown). Headless: a window binds fields() and logModel() and toggles Start/Stop.
class TTestPmsServer : public QObject {
    Q_OBJECT
public:
    static constexpr auto kSeparator = "----------------------------------------";

    explicit TTestPmsServer(QObject* parent = nullptr);
    ~TTestPmsServer() override;

    TTestPmsFields& fields() { return m_fields; }
    // The traffic log, one line per row; a parameter list adds one row per parameter.
    QStringListModel& logModel() { return m_log; }
    QStringList logLines() const { return m_log.stringList(); }

    // Listens on the port field (all local addresses unless told otherwise). Throws std::runtime_error
    // when the field is not a whole port number, TTestPmsListenError when the port cannot be opened; the
    // server then stays stopped.
    // Port 0 picks a free port (see serverPort()).
    void Start(const QHostAddress& address = QHostAddress::Any);
    void Stop();
    bool isRunning() const;
    quint16 serverPort() const;

    // The answer body for one request's query (its path is not looked at), logging the exchange.
    // Answers are written in the code page, as the gateway's Generic XML driver expects them.
    QByteArray Answer(const QByteArray& query);

signals:
    void runningChanged(bool running);

private:
    using TParams = QList<QPair<QString, QString>>;
    static TParams parseQuery(const QByteArray& query);
    static bool hasParam(const TParams& params, const QString& name);
    static QString param(const TParams& params, const QString& name);
    static QStringList paramLines(const TParams& params);

    QString VerifyAnswer(const QString& room) const;
    QByteArray AnswerVerify(const TParams& params);
    QByteArray AnswerPayment(const TParams& params);
    void Log(const QString& entry);
    void Log(const QStringList& lines);

    TTestPmsFields m_fields;
    QStringListModel m_log;
    TTestPmsHttpListener* m_listener = nullptr;
};
