#include "app/desktop/linkindicator.h"

#include "base/clock.h"

#include <QPainter>

namespace {
constexpr int kDot = 10;
constexpr int kGap = 6;
} // namespace

TLinkIndicator::TLinkIndicator(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Link_State"));
    setToolTip(QStringLiteral("State of the TCP link to the PMS and when it last changed"));
}

QString TLinkIndicator::StateName(TConnEnumState state)
{
    switch (state) {
    case TConnEnumState::connected: return QStringLiteral("connected");
    case TConnEnumState::connecting: return QStringLiteral("connecting");
    case TConnEnumState::disconnected: break;
    }
    return QStringLiteral("disconnected");
}

QString TLinkIndicator::text() const
{
    if (!m_known)
        return QStringLiteral("PMS link: -");
    return QStringLiteral("PMS link: ") + StateName(m_state) + QLatin1Char(' ') +
           m_changedAt.time().toString(QStringLiteral("HH:mm:ss"));
}

void TLinkIndicator::setState(TConnEnumState state)
{
    m_known = true;
    m_state = state;
    m_changedAt = TClock::now();
    update();
}

QColor TLinkIndicator::DotColour() const
{
    if (!m_known)
        return QColor(160, 170, 185);
    switch (m_state) {
    case TConnEnumState::connected: return QColor(96, 210, 120);
    case TConnEnumState::connecting: return QColor(240, 190, 70);
    case TConnEnumState::disconnected: break;
    }
    return QColor(230, 90, 80);
}

void TLinkIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int middle = height() / 2;
    painter.setPen(QPen(QColor(255, 255, 255, 180), 1));
    painter.setBrush(DotColour());
    painter.drawEllipse(QRect(0, middle - kDot / 2, kDot, kDot));
    painter.setPen(QColor(248, 248, 248));
    painter.drawText(QRect(kDot + kGap, 0, width() - kDot - kGap, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
