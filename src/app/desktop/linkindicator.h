#pragma once
#include "engine/enginetypes.h"

#include <QDateTime>
#include <QWidget>

// The PMS link state in the header: a coloured dot and "PMS link: <state> <time of the change>".
class TLinkIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TLinkIndicator(QWidget* parent = nullptr);

    // The text shown, e.g. "PMS link: connected 14:02:11"; "PMS link: -" before the first change.
    QString text() const;
    static QString StateName(TConnEnumState state);

public slots:
    void setState(TConnEnumState state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor DotColour() const;

    bool m_known = false;
    TConnEnumState m_state = TConnEnumState::disconnected;
    QDateTime m_changedAt;
};
