#pragma once
#include "engine/enginetypes.h"
#include "engine/linkstatereporter.h"

#include <QColor>
#include <QDateTime>
#include <QWidget>

// The PMS link state in the header: a coloured dot and "PMS link: <state> <time of the change>". A TCP
// link shows its state; the types without one (HTTP, SOAP, SQL, files) whether the PMS last answered.
class TLinkIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TLinkIndicator(QWidget* parent = nullptr);

    // The text shown, e.g. "PMS link: connected 14:02:11"; "PMS link: -" before the first change.
    QString text() const;
    QColor dotColour() const;
    static QString StateName(TConnEnumState state);
    static QString HealthName(TLinkHealth health);

public slots:
    void setState(TConnEnumState state);
    void setHealth(TLinkHealth health);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The time changes only with the state: the same state reported again is no change.
    void Show(const QString& state, const QColor& colour);

    QString m_state; // empty: nothing known yet
    QColor m_colour;
    QDateTime m_changedAt;
};
