/*
 * Draws the window's own title bar and makes it behave like one. The header paints its background,
 * places the logo, title, link indicator and close button at fixed positions, and passes the close
 * click on as a signal. A press that no child takes starts a move by the window system.
 */
#include "app/desktop/windowheader.h"

#include "app/desktop/linkindicator.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QWindow>

namespace {
const QColor kHeaderColour(88, 128, 176);
const QColor kTextColour(248, 248, 248);
} // namespace

TLogo::TLogo(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("img_Logo"));
    setFixedSize(44, 44);
    setAttribute(Qt::WA_TransparentForMouseEvents); // a press on it drags like the header
}

// All coordinates assume the fixed size of 44 x 44. The shapes are painted from back to front: the
// light plate, the door, its knob and the arcs.
void TLogo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kTextColour);
    p.drawRoundedRect(QRectF(2, 2, 40, 40), 9, 9);
    // The door.
    p.setBrush(kHeaderColour);
    p.drawRoundedRect(QRectF(14, 18, 16, 20), 2, 2);
    p.setBrush(kTextColour);
    p.drawEllipse(QPointF(26, 29), 1.6, 1.6);
    // Two arcs of a wireless signal above it.
    QPen arc(kHeaderColour, 2.4, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arc);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This arc
    // runs from 35 to 145 degrees and the next from 40 to 140, so both are centred on the top.
    p.drawArc(QRectF(15, 8, 14, 12), 35 * 16, 110 * 16);
    p.drawArc(QRectF(10, 3, 24, 20), 40 * 16, 100 * 16);
}

TWindowHeader::TWindowHeader(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("panel_Top"));
    setFixedSize(kWidth, kHeight);

    auto* logo = new TLogo(this);
    logo->move(14, (kHeight - logo->height()) / 2);

    auto* label = new QLabel(QStringLiteral("Room Gate"), this);
    label->setObjectName(QStringLiteral("Label_Status"));
    QFont bold = label->font();
    bold.setPointSize(12);
    bold.setBold(true);
    label->setFont(bold);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kTextColour);
    label->setPalette(palette);
    label->setGeometry(68, 0, 200, kHeight);
    label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);

    m_link = new TLinkIndicator(this);
    m_link->setGeometry(470, 20, 250, 24);

    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("Button_Close"));
    close->setText(QStringLiteral("\u2715"));
    close->setToolTip(QStringLiteral("Close"));
    close->setAutoRaise(true);
    close->setStyleSheet(
        QStringLiteral("QToolButton { color: rgb(248,248,248); border: none; font-size: 14px; }"
                       "QToolButton:hover { background: rgb(200,70,60); }"));
    // Leaves 6 pixels to the right edge: 770 - 34 + 28 = 764.
    close->setGeometry(kWidth - 34, 6, 28, 24);
    connect(close, &QToolButton::clicked, this, &TWindowHeader::closeClicked);
}

// The label ignores presses, so they reach the header as well.
void TWindowHeader::mousePressEvent(QMouseEvent* event)
{
    // The handle is null until the window has a native counterpart; the press is then accepted
    // without a move.
    if (QWindow* handle = window()->windowHandle())
        handle->startSystemMove();
    event->accept();
}

void TWindowHeader::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kHeaderColour);
}
