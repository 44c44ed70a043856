/*
 * Turns vertical pointer drags on a thin bar into terminal heights on the pane model, and draws
 * the bar. A press records the pointer's global Y position. A move of at least one pixel starts
 * the drag: beginDrag takes the current shown height as its base and holds a resize cursor. Each
 * later move computes a new height from that base, and release or double-click ends the drag. The
 * same model call serves the accessibility interface, which is created through a factory that is
 * installed once for the whole process.
 */
#include "pane_views/TerminalResizeHandle.h"

#include "app/InterfaceScale.h"
#include "pane_model/PaneModel.h"
#include "pane_views/ControlTooltip.h"
#include "pane_views/TerminalArea.h"
#include "pane_views/ViewMetrics.h"
#include "pane_views/ViewPalette.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Unscaled points, turned into pixels through ViewMetrics at paint and layout time.
constexpr qreal handleHeight = 7;
constexpr qreal gripWidth = 28;
constexpr qreal gripHeight = 3;
constexpr qreal activeTint = 0.08;
constexpr qreal gripActiveOpacity = 0.95;
constexpr qreal gripIdleOpacity = 0.45;

// The handle as one adjustable element: its value is the terminal's shown
// height in whole points; increase and decrease step it by 20 points within
// what the pane allows.
class TerminalResizeHandleAccessible final : public QAccessibleWidget
{
public:
    // Reports itself as a slider, so assistive tools offer increase and decrease actions.
    explicit TerminalResizeHandleAccessible(TerminalResizeHandle *handle)
        : QAccessibleWidget(handle, QAccessible::Slider)
        , m_handle(handle)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // The value is cut to whole points: a shown height of 243.7 reads as "243 points".
        if (t == QAccessible::Value)
            return QString::number(qint64(m_handle->shownHeight())) + QStringLiteral(" points");
        return QAccessibleWidget::text(t);
    }
    // The handle is one element with no children.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QStringList actionNames() const override
    {
        return {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()};
    }
    // Unknown action names are ignored.
    void doAction(const QString &action) override
    {
        if (action == QAccessibleActionInterface::increaseAction())
            m_handle->adjustHeight(TerminalResizeHandle::accessibilityStep);
        else if (action == QAccessibleActionInterface::decreaseAction())
            m_handle->adjustHeight(-TerminalResizeHandle::accessibilityStep);
    }

private:
    TerminalResizeHandle *m_handle;
};

// For any object that is not a TerminalResizeHandle this returns nullptr, so Qt goes on to its
// other factories.
QAccessibleInterface *accessibleTerminalHandle(const QString &, QObject *object)
{
    if (auto *handle = qobject_cast<TerminalResizeHandle *>(object))
        return new TerminalResizeHandleAccessible(handle);
    return nullptr;
}

} // namespace

TerminalResizeHandle::TerminalResizeHandle(PaneModel &model, InterfaceScale &scale, std::function<double()> maximum,
                                           std::function<double()> shownHeight, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_scale(scale)
    , m_maximum(std::move(maximum))
    , m_shownHeight(std::move(shownHeight))
{
    // A function-local static runs its initializer once, so only the first handle installs the
    // factory.
    static const bool accessibleHandle = [] {
        QAccessible::installFactory(accessibleTerminalHandle);
        return true;
    }();
    Q_UNUSED(accessibleHandle);
    setObjectName(QStringLiteral("terminalResizeHandle"));
    setCursor(Qt::SizeVerCursor);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Resize terminal"));
    setControlTooltip(this, QStringLiteral("Drag to resize the terminal; double-click to reset its height"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(ViewMetrics::length(handleHeight, m_scale.value()));
    // Keeps the bar's pixel height in step with the interface scale.
    connect(&m_scale, &InterfaceScale::valueChanged, this,
            [this] { setFixedHeight(ViewMetrics::length(handleHeight, m_scale.value())); });
}

QSize TerminalResizeHandle::sizeHint() const
{
    // Twice the grip's width, so the grip has room on both sides.
    return QSize(ViewMetrics::length(gripWidth * 2, m_scale.value()),
                 ViewMetrics::length(handleHeight, m_scale.value()));
}

void TerminalResizeHandle::beginDrag(qreal globalY)
{
    m_resizing = true;
    m_startY = globalY;
    m_startHeight = m_shownHeight();
    // An override cursor that is already set is left as it is.
    if (!QGuiApplication::overrideCursor())
        QGuiApplication::setOverrideCursor(Qt::SizeVerCursor); // stays while the pointer leaves the handle
    update();
}

void TerminalResizeHandle::dragTo(qreal globalY)
{
    // A drag that was not begun starts from the last press point and the current height.
    if (!m_resizing)
        beginDrag(m_startY);
    // A scale of zero or less counts as 1, which avoids dividing by zero. For example, base 240,
    // start Y 500, now Y 440 and scale 2 give 240 − (−60)/2 = 270 points.
    const double s = m_scale.value() > 0 ? m_scale.value() : 1.0;
    // Dragging up (a negative distance) makes the terminal taller.
    m_model.setTerminalHeight(m_startHeight - (globalY - m_startY) / s, m_maximum());
}

void TerminalResizeHandle::endDrag()
{
    if (!m_resizing)
        return;
    m_resizing = false;
    QGuiApplication::restoreOverrideCursor();
    update();
}

double TerminalResizeHandle::shownHeight() const
{
    return m_shownHeight();
}

void TerminalResizeHandle::adjustHeight(double points)
{
    // Steps from the shown height rather than the stored height, so an increase starts from what
    // is actually visible.
    m_model.setTerminalHeight(m_shownHeight() + points, m_maximum());
}

void TerminalResizeHandle::resetHeight()
{
    // The stored height goes back to the default; the pane shows what fits.
    m_model.setTerminalHeight(TerminalArea::defaultPanelHeight, TerminalArea::maximumPanelHeight);
}

void TerminalResizeHandle::paintEvent(QPaintEvent *)
{
    const double s = m_scale.value();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    // Hovering or dragging tints the whole bar.
    if (isActive())
        painter.fillRect(rect(), ViewPalette::withAlpha(ViewPalette::accent(pal), activeTint));
    const QColor separator = ViewPalette::separator(pal);
    const qreal middle = height() / 2.0;
    // The line is placed at the floor of the middle so it falls on a whole pixel row.
    painter.fillRect(QRectF(0, std::floor(middle), width(), 1), separator); // one pixel, not scaled
    const QSizeF grip(ViewMetrics::lengthF(gripWidth, s), ViewMetrics::lengthF(gripHeight, s));
    // The grip is centred in both directions and has fully round ends, since its corner radius is
    // half its height.
    const QRectF gripRect(QPointF((width() - grip.width()) / 2, middle - grip.height() / 2), grip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ViewPalette::withAlpha(separator, isActive() ? gripActiveOpacity : gripIdleOpacity));
    painter.drawRoundedRect(gripRect, grip.height() / 2, grip.height() / 2);
}

void TerminalResizeHandle::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // Hover state only changes the painting; update repaints with the new tint.
    m_hovering = true;
    update();
}

void TerminalResizeHandle::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    update();
}

void TerminalResizeHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    // Pressing only records the start point; the height does not change until the pointer moves.
    m_startY = event->globalPosition().y();
    event->accept();
}

void TerminalResizeHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return QWidget::mouseMoveEvent(event);
    // Global coordinates: the handle itself moves while the terminal grows.
    const qreal y = event->globalPosition().y();
    if (!m_resizing) {
        // Moves of less than one pixel are ignored, so a plain click or double-click never
        // resizes.
        if (std::abs(y - m_startY) < 1)
            return;
        beginDrag(m_startY);
    }
    dragTo(y);
    event->accept();
}

void TerminalResizeHandle::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // After release, later moves are passed to the base class.
    m_pressed = false;
    endDrag();
    event->accept();
}

void TerminalResizeHandle::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    // The double-click ends any drag that is under way and clears the press, so the next release
    // and moves do nothing before the height is reset.
    m_pressed = false;
    endDrag();
    resetHeight();
    event->accept();
}

#include "moc_TerminalResizeHandle.cpp"
