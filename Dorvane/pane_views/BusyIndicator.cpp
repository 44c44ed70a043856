/*
 * Draws a turning arc over a rounded, translucent plate, sized from InterfaceScale. Show and hide
 * events start and stop one timer, and each tick advances the angle and repaints. A scale change
 * resizes the widget through applyScale.
 */
#include "pane_views/BusyIndicator.h"

#include "app/InterfaceScale.h"
#include "pane_views/ViewMetrics.h"
#include "pane_views/ViewPalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>

namespace {

constexpr qreal indicatorSize = 16; // the small control size
constexpr qreal inset = 10;
constexpr qreal cornerRadius = 8;
constexpr int frameInterval = 50; // 20 frames per second
constexpr int degreesPerFrame = 30;

} // namespace

BusyIndicator::BusyIndicator(InterfaceScale &scale, QWidget *parent) : QWidget(parent), m_scale(scale)
{
    // Mouse events pass through to whatever lies beneath the indicator.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_scale, &InterfaceScale::valueChanged, this, &BusyIndicator::applyScale);
    applyScale();
}

QSize BusyIndicator::sizeHint() const
{
    // The edge is the indicator plus an inset on each side: 16 + 2 × 10 = 36 units before scaling.
    const int edge = ViewMetrics::length(indicatorSize + 2 * inset, m_scale.value());
    return {edge, edge};
}

void BusyIndicator::applyScale()
{
    setFixedSize(sizeHint());
    update();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    const double s = m_scale.value();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath plate;
    const qreal radius = ViewMetrics::lengthF(cornerRadius, s);
    plate.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(plate, ViewPalette::withAlpha(palette().color(QPalette::Window), 0.85));

    // The pen never drops below 1.5 pixels at small scales. The edge subtracts the pen width, so
    // the stroke, which straddles the path, stays inside the indicator size.
    const qreal pen = std::max(1.5, ViewMetrics::lengthF(2, s));
    const qreal edge = ViewMetrics::lengthF(indicatorSize, s) - pen;
    const QRectF arc(QPointF((width() - edge) / 2.0, (height() - edge) / 2.0), QSizeF(edge, edge));
    painter.setPen(QPen(ViewPalette::separator(palette()), pen));
    painter.drawEllipse(arc);
    painter.setPen(QPen(ViewPalette::secondaryText(palette()), pen, Qt::SolidLine, Qt::RoundCap));
    // QPainter angles are in sixteenths of a degree. The arc spans 100 degrees and starts at minus
    // m_angle, so it turns clockwise as the angle grows.
    painter.drawArc(arc, -m_angle * 16, 100 * 16);
}

void BusyIndicator::timerEvent(QTimerEvent *event)
{
    // Timers other than this widget's own go to the base class.
    if (event->timerId() != m_timer)
        return QWidget::timerEvent(event);
    // Twelve frames make a full turn: 30 × 12 = 360, about 0.6 s at 50 ms a frame.
    m_angle = (m_angle + degreesPerFrame) % 360;
    update();
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The zero check keeps a repeated show from starting a second timer.
    if (m_timer == 0)
        m_timer = startTimer(frameInterval);
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_timer != 0) {
        killTimer(m_timer);
        // Zero marks the timer as stopped, which isAnimating reads.
        m_timer = 0;
    }
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_BusyIndicator.cpp"
