/*
 * Shows the newest unfinished file operation from OperationCenter as a progress bar and a one-line
 * label on a rounded, slightly translucent plate, hidden while the center reports none. The
 * constructor builds the layout, then refresh re-reads the operations on each operationsChanged
 * signal. applyScale resizes margins, spacing, bar and font on each scale change and refreshes a
 * visible overlay so its elided text and geometry follow the new font. placement puts the plate in
 * the parent's top trailing corner, never wider than the parent allows.
 */
#include "window/OperationProgressOverlay.h"

#include "app/FileOperationKind.h"
#include "app/InterfaceScale.h"
#include "app/OperationCenter.h"
#include "pane_views/ViewMetrics.h"
#include "pane_views/ViewPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>

namespace {

// Unscaled lengths, each passed through ViewMetrics with the interface scale before use.
constexpr qreal barWidth = 70;
constexpr qreal spacing = 8;
constexpr qreal padding = 9;
constexpr qreal cornerRadius = 9;
constexpr qreal outerPadding = 10;
constexpr qreal fontSize = 10;
constexpr qreal maximumTextWidth = 320;
// The bar counts in steps of 1/1000 of the total, so item counts of any
// size fit an int range.
constexpr int barSteps = 1000;

} // namespace

OperationProgressOverlay::OperationProgressOverlay(OperationCenter &center, InterfaceScale &scale, QWidget *parent)
    : QWidget(parent)
    , m_center(center)
    , m_scale(scale)
{
    setObjectName(QStringLiteral("operationProgress"));
    // Clicks go through the plate to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_layout = new QHBoxLayout(this);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    m_bar->setRange(0, barSteps);
    m_layout->addWidget(m_bar);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_layout->addWidget(m_label);

    connect(&m_center, &OperationCenter::operationsChanged, this, &OperationProgressOverlay::refresh);
    connect(&m_scale, &InterfaceScale::valueChanged, this, &OperationProgressOverlay::applyScale);
    applyScale();
    refresh();
}

QString OperationProgressOverlay::text() const
{
    return m_label->text();
}

int OperationProgressOverlay::value() const
{
    return m_bar->value();
}

int OperationProgressOverlay::maximum() const
{
    return m_bar->maximum();
}

QRect OperationProgressOverlay::placement(const QSize &parentSize) const
{
    const int outer = ViewMetrics::length(outerPadding, m_scale.value());
    // The width is capped at the parent's width minus the outer padding on both sides, never below
    // zero; the height stays the hint's. For example, a 200-wide parent with an outer padding of
    // 10 allows at most 180.
    const QSize size = sizeHint().boundedTo(QSize(std::max(0, parentSize.width() - 2 * outer), sizeHint().height()));
    // The right edge sits the outer padding in from the parent's right edge, and the top sits the
    // same distance down.
    return {QPoint(parentSize.width() - outer - size.width(), outer), size};
}

void OperationProgressOverlay::refresh()
{
    const QList<FileOperationStatus> active = m_center.activeOperations();
    if (active.isEmpty()) {
        hide();
        return;
    }
    const FileOperationStatus &newest = active.constLast();
    // A total below 1 counts as 1, so there is no division by zero, and the clamp keeps an
    // over-reported count in range. For example, 250 of 1000 gives 0.25, which becomes bar value
    // 250.
    const double total = newest.total < 1 ? 1.0 : double(newest.total);
    const double fraction = std::clamp(double(newest.completed) / total, 0.0, 1.0);
    m_bar->setValue(int(fraction * barSteps));
    const QString text = rawValue(newest.kind) + QStringLiteral(": ") + newest.currentName;
    // One line: a long name is cut in the middle rather than widening the plate.
    const int width = ViewMetrics::length(maximumTextWidth, m_scale.value());
    m_label->setText(m_label->fontMetrics().elidedText(text, Qt::ElideMiddle, width));
    m_label->setToolTip(QString());
    // Without a parent the geometry is left as it is.
    if (parentWidget())
        setGeometry(placement(parentWidget()->size()));
    show();
    raise();
}

void OperationProgressOverlay::applyScale()
{
    const double s = m_scale.value();
    const int p = ViewMetrics::length(padding, s);
    m_layout->setContentsMargins(p, p, p, p);
    m_layout->setSpacing(ViewMetrics::length(spacing, s));
    m_bar->setFixedWidth(ViewMetrics::length(barWidth, s));
    m_label->setFont(ViewMetrics::font(this, fontSize, s));
    // A hidden overlay is left alone; the next operationsChanged signal lays it out with the new
    // font.
    if (isVisible())
        refresh();
}

void OperationProgressOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = ViewMetrics::lengthF(cornerRadius, m_scale.value());
    QPainterPath plate;
    // The half-pixel inset keeps the 1-pixel antialiased border inside the widget, so it is not
    // clipped.
    plate.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(plate, ViewPalette::withAlpha(palette().color(QPalette::Window), 0.92));
    painter.setPen(QPen(ViewPalette::separator(palette()), 1));
    painter.drawPath(plate);
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_OperationProgressOverlay.cpp"
