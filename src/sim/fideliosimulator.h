#pragma once
#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <memory>

class QTcpSocket;
class THttpRequestParser;

// One guest profile of the simulated service.
struct TFidelioSimProfile {
    QByteArray profileId;
    QByteArray firstName;
    QByteArray lastName;
    QDate birthday;
};

// One reservation: its room, guest number, stay and guests (the first is the main guest; the service
// lists every guest, the main one too, as accompanying guests).
struct TFidelioSimReservation {
    QByteArray room;
    QByteArray guestNum;
    QDate arrival;
    QDate departure;
    QList<TFidelioSimProfile> guests;
    bool inHouse = true;
};

// How a service names its messages. Two services of the same contract may name these differently.
struct TFidelioSimNaming {
    QString targetNamespace;
    QByteArray path;       // where operations are posted
    QString actionBase;    // SOAPAction = actionBase + operation
    QString requestSuffix; // request wrapper = operation + requestSuffix
    QString parameter;
    QString responseSuffix; // answer wrapper = operation + responseSuffix
    QString resultSuffix;   // result element = operation + resultSuffix
    QString reservationItem, companionItem, profileItem;

    static TFidelioSimNaming Standard();
    static TFidelioSimNaming Alternative();
};

// Answers no real service sends, for the gateway's limits.
enum class TFidelioSimHostility {
    None,
    UnclosedNesting, // 200,000 elements opened and never closed (600 kB)
    ClosedNesting,   // 200,000 elements nested in each other, each closed (1.4 MB)
    Endless,         // a chunked answer that never ends: up to 64 MiB, then the connection stays open
    Oversized,       // the real answer with a comment after it, past 1 MiB, with its Content-Length
};

// What the simulator received for one operation.
struct TFidelioSimCall {
    QString operation;
    QByteArray soapAction;
    QByteArray contentType;
    QByteArray body;
};

// A Fidelio ISV web service on loopback: it serves its description at any path with "?wsdl" and answers
// SelectReservation, SelectProfile and PostingCRM from a small guest list. It can misbehave: report
// HasException or a SOAP fault per operation, never answer at all, not serve its description, or send a
// hostile answer.
class TFidelioSimulator : public QObject {
    Q_OBJECT
public:
    explicit TFidelioSimulator(TFidelioSimNaming naming = TFidelioSimNaming::Standard(),
                               QObject* parent = nullptr);
    ~TFidelioSimulator() override;

    bool listen(quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    // "127.0.0.1:port" + path of the description, as the gateway's settings name it.
    QByteArray location() const;

    void setReservations(const QList<TFidelioSimReservation>& r) { m_reservations = r; }
    void setException(const QString& operation, const QByteArray& message)
    {
        m_exceptions[operation] = message;
    }
    void setFault(const QString& operation, const QByteArray& message) { m_faults[operation] = message; }
    void setSilent(bool silent) { m_silent = silent; }
    void setServesDescription(bool serves) { m_servesDescription = serves; }
    // what: an operation's name, or kDescription for the service description. None ends the hostility.
    void setHostile(const QString& what, TFidelioSimHostility how);
    static inline const QString kDescription = QStringLiteral("description");

    QByteArray description() const;
    const QList<TFidelioSimCall>& calls() const { return m_calls; }
    int descriptionRequests() const { return m_descriptionRequests; }
    // What the latest endless answer got onto the connection: what the client read, and what the
    // connection's buffers took in before the client stopped reading.
    qint64 streamedBytes() const { return m_streamed; }
    // The posting rows received (field name to value; "xsi:type" holds the row's type).
    const QList<QHash<QString, QByteArray>>& postings() const { return m_postings; }

    // A small hotel: room 101 John Smith with Anna Smith, room 102 Mary Jones.
    static QList<TFidelioSimReservation> SampleReservations(const QDate& today);

signals:
    void requestReceived(const QByteArray& head, const QByteArray& body);
    void answerSent(const QByteArray& answer);

private:
    struct TRequest {
        QByteArray method, target, soapAction, contentType, body;
    };
    void accept();
    void serve(QTcpSocket* socket);
    // The operation a request calls, kDescription for the description, empty for anything else.
    QString target(const TRequest& request) const;
    QByteArray answer(const TRequest& request);
    void streamEndlessly(QTcpSocket* socket);
    QByteArray answerOperation(const QString& operation, const TRequest& request);
    QByteArray selectReservation(const QString& room, const QString& state);
    QByteArray selectProfile(const QString& profileId);
    QByteArray posting(const QHash<QString, QByteArray>& row);

    TFidelioSimNaming m_naming;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<TFidelioSimReservation> m_reservations;
    QHash<QString, QByteArray> m_exceptions;
    QHash<QString, QByteArray> m_faults;
    QHash<QString, TFidelioSimHostility> m_hostile;
    bool m_silent = false;
    bool m_servesDescription = true;
    QList<TFidelioSimCall> m_calls;
    QList<QHash<QString, QByteArray>> m_postings;
    int m_descriptionRequests = 0;
    qint64 m_streamed = 0;
};
