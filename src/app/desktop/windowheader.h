#pragma once
#include <QWidget>

class QLabel;
class QToolButton;
class TLinkIndicator;

// The product logo, drawn rather than loaded: a door with a wireless arc above it.
class TLogo : public QWidget {
    Q_OBJECT
public:
    explicit TLogo(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The borderless window's own header: logo, "Room Gate", the PMS link state and the close button.
// Pressing the header (or its label) hands the window to the platform's system move.
class TWindowHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 770;
    static constexpr int kHeight = 65;

    explicit TWindowHeader(QWidget* parent = nullptr);

    TLinkIndicator* linkIndicator() const { return m_link; }

signals:
    void closeClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TLinkIndicator* m_link;
};
