/*
 * Holds the test server's settings as plain text, set up with defaults and open to editing through
 * properties. Setters funnel into one helper that stores a differing value and emits a single
 * shared signal. Nothing is validated or trimmed here; that is left to the server when it reads
 * them.
 */
#pragma once
#include <QObject>
#include <QString>

// The editable fields of the test PMS: its port and the two guests of room 100. Every answer reads the
// current values, so a window bound to these properties changes the answers while the server runs.
class TTestPmsFields : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY changed)
    Q_PROPERTY(QString guest1Name READ guest1Name WRITE setGuest1Name NOTIFY changed)
    Q_PROPERTY(QString guest1Id READ guest1Id WRITE setGuest1Id NOTIFY changed)
    Q_PROPERTY(QString guest2Name READ guest2Name WRITE setGuest2Name NOTIFY changed)
    Q_PROPERTY(QString guest2Id READ guest2Id WRITE setGuest2Id NOTIFY changed)
public:
    // Text, as the port is edited as text; the server turns it into a number when it starts.
    static constexpr auto kDefaultPort = "85";
    static constexpr auto kDefaultGuest1Name = "John Smith";
    static constexpr auto kDefaultGuest1Id = "1";
    static constexpr auto kDefaultGuest2Name = "Pedro Andres Tomas Ivan Lozano";
    static constexpr auto kDefaultGuest2Id = "2";

    using QObject::QObject;

    QString port() const { return m_port; }
    QString guest1Name() const { return m_guest1Name; }
    QString guest1Id() const { return m_guest1Id; }
    QString guest2Name() const { return m_guest2Name; }
    QString guest2Id() const { return m_guest2Id; }

    void setPort(const QString& v) { assign(m_port, v); }
    void setGuest1Name(const QString& v) { assign(m_guest1Name, v); }
    void setGuest1Id(const QString& v) { assign(m_guest1Id, v); }
    void setGuest2Name(const QString& v) { assign(m_guest2Name, v); }
    void setGuest2Id(const QString& v) { assign(m_guest2Id, v); }

signals:
    // Does not tell which field changed, so a listener has to read again whatever it shows.
    void changed();

private:
    void assign(QString& field, const QString& value);

    // Initialisers bypass assign(), so building the object emits nothing.
    QString m_port = QString::fromLatin1(kDefaultPort);
    QString m_guest1Name = QString::fromLatin1(kDefaultGuest1Name);
    QString m_guest1Id = QString::fromLatin1(kDefaultGuest1Id);
    QString m_guest2Name = QString::fromLatin1(kDefaultGuest2Name);
    QString m_guest2Id = QString::fromLatin1(kDefaultGuest2Id);
};
