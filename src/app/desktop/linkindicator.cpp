/*
 * Both slots turn their enum into a name and a colour and hand them to Show, which keeps them with
 * the time and asks for a repaint; paintEvent draws only from that stored state. A link state and
 * a health report share the same fields, so the latest differing one is what shows.
 */
#include "app/desktop/linkindicator.h"

#include "base/clock.h"

#include <QPainter>

namespace {
constexpr int kDot = 10;
constexpr int kGap = 6;

const QColor kUnknown(160, 170, 185);
const QColor kGood(96, 210, 120);
const QColor kOnItsWay(240, 190, 70);
const QColor kBad(230, 90, 80);
} // namespace

TLinkIndicator::TLinkIndicator(QWidget* parent) : QWidget(parent), m_colour(kUnknown)
{
    setObjectName(QStringLiteral("Link_State"));
    setToolTip(QStringLiteral("State of the link to the PMS (for a type without a TCP link, whether the PMS "
                              "last answered) and when it changed"));
}

QString TLinkIndicator::StateName(TConnEnumState state)
{
    switch (state) {
    case TConnEnumState::connected: return QStringLiteral("connected");
    case TConnEnumState::connecting: return QStringLiteral("connecting");
    case TConnEnumState::disconnected: break;
    }
    // Placed after the switch, so a value outside the enumerators also reads as disconnected.
    return QStringLiteral("disconnected");
}

QString TLinkIndicator::HealthName(TLinkHealth health)
{
    switch (health) {
    case TLinkHealth::Up: return QStringLiteral("up");
    case TLinkHealth::Down: return QStringLiteral("down");
    case TLinkHealth::Unknown: break;
    }
    return QString();
}

QString TLinkIndicator::text() const
{
    // An Unknown health also stores an empty name, so the text returns to the dash and the time is
    // left out, even after earlier changes.
    if (m_state.isEmpty())
        return QStringLiteral("PMS link: -");
    return QStringLiteral("PMS link: ") + m_state + QLatin1Char(' ') +
           m_changedAt.time().toString(QStringLiteral("HH:mm:ss"));
}

QColor TLinkIndicator::dotColour() const
{
    return m_colour;
}

void TLinkIndicator::setState(TConnEnumState state)
{
    switch (state) {
    case TConnEnumState::connected: Show(StateName(state), kGood); return;
    case TConnEnumState::connecting: Show(StateName(state), kOnItsWay); return;
    case TConnEnumState::disconnected: break;
    }
    Show(StateName(state), kBad);
}

void TLinkIndicator::setHealth(TLinkHealth health)
{
    switch (health) {
    case TLinkHealth::Up: Show(HealthName(health), kGood); return;
    case TLinkHealth::Down: Show(HealthName(health), kBad); return;
    case TLinkHealth::Unknown: break;
    }
    Show(QString(), kUnknown);
}

void TLinkIndicator::Show(const QString& state, const QColor& colour)
{
    // Comparing names is enough because each name comes with one colour. "connected" set at
    // 14:02:11 and reported again at 14:05:00 keeps 14:02:11. The time is still invalid on the
    // first report, which lets an Unknown through although its empty name equals the initial one.
    if (state == m_state && m_changedAt.isValid())
        return;
    m_state = state;
    m_colour = colour;
    m_changedAt = TClock::now();
    update();
}

void TLinkIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int middle = height() / 2;
    painter.setPen(QPen(QColor(255, 255, 255, 180), 1));
    painter.setBrush(m_colour);
    // The dot is centred on the height: at 24 pixels the middle is 12, so it starts at y = 7, and
    // the text starts at x = 16, after dot and gap.
    painter.drawEllipse(QRect(0, middle - kDot / 2, kDot, kDot));
    painter.setPen(QColor(248, 248, 248));
    painter.drawText(QRect(kDot + kGap, 0, width() - kDot - kGap, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
}
