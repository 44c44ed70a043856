/*
 * Builds one row of a symbol label, a horizontal slider and a second symbol label that edits the
 * pane's grid icon size. Each slider action is snapped to a step before Qt applies it. A value
 * change writes the snapped size into the pane. The pane's change signal comes back through
 * showModelValue, which blocks the slider's signals so that showing a value never writes one.
 * Scale changes resize the slider and the spacing and redraw both symbols. The constructor runs
 * applyScale and then showModelValue once, so the first value is shown at the final sizes.
 */
#include "pane_views/GridIconSizeControl.h"

#include "app/InterfaceScale.h"
#include "pane_model/PaneModel.h"
#include "pane_views/ControlTooltip.h"
#include "pane_views/GridMetrics.h"
#include "pane_views/SymbolIcon.h"
#include "pane_views/ViewMetrics.h"
#include "pane_views/ViewPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

namespace {

// Lengths in unscaled points, turned into pixels by ViewMetrics::length with the current scale.
constexpr double fontSize = 11; // the location bar's font, which sizes its symbols
constexpr double sliderWidth = 58;
constexpr double spacing = 2;

} // namespace

GridIconSizeControl::GridIconSizeControl(PaneModel &pane, InterfaceScale &scale, QWidget *parent)
    : QWidget(parent)
    , m_pane(pane)
    , m_scale(&scale)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_small = new QLabel(this);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_large = new QLabel(this);
    layout->addWidget(m_small);
    layout->addWidget(m_slider);
    layout->addWidget(m_large);

    m_slider->setRange(int(GridMetrics::minimumIconSize), int(GridMetrics::maximumIconSize));
    m_slider->setSingleStep(int(GridMetrics::iconSizeStep));
    m_slider->setPageStep(int(GridMetrics::iconSizeStep));
    m_slider->setTracking(true);
    m_slider->setFocusPolicy(Qt::NoFocus); // keys belong to the panes
    setControlTooltip(m_slider, QStringLiteral("Change icon size"));
    m_slider->setAccessibleName(QStringLiteral("Icon Size"));
    setAccessibleName(QStringLiteral("Icon Size"));
    // Empty names on the two symbols leave the slider and the row as the only parts that are read
    // out.
    m_small->setAccessibleName(QString());
    m_large->setAccessibleName(QString());

    // Every move lands on a step of 4 before the value is taken, whether by
    // dragging, clicking the groove or a key.
    connect(m_slider, &QAbstractSlider::actionTriggered, this, [this](int action) {
        // Qt emits actionTriggered before the new value is propagated, so value is still the old
        // value and sliderPosition is already the proposed one.
        const int value = m_slider->value();
        const int position = m_slider->sliderPosition();
        const int step = int(GridMetrics::iconSizeStep);
        const int lowest = int(GridMetrics::minimumIconSize);
        // Drags and clicks in the groove take the nearest step to the proposed position; single
        // and page steps are worked out again from the old value below.
        int target = snapped(position);
        // A step from a size between two steps (54 at start) goes to the next one that way.
        if (action == QAbstractSlider::SliderSingleStepAdd || action == QAbstractSlider::SliderPageStepAdd)
            target = snapped(lowest + ((value - lowest) / step + 1) * step);
        else if (action == QAbstractSlider::SliderSingleStepSub || action == QAbstractSlider::SliderPageStepSub)
            target = snapped(lowest + ((value - lowest + step - 1) / step - 1) * step);
        // Overriding the position here makes Qt propagate the snapped target instead of its own
        // position.
        m_slider->setSliderPosition(target);
    });
    connect(m_slider, &QAbstractSlider::valueChanged, this, [this](int value) {
        // Comparing with the pane first skips a write that would change nothing.
        const int size = snapped(value);
        if (double(size) != m_pane.gridIconSize())
            m_pane.setGridIconSize(size);
    });
    connect(&pane, &PaneModel::gridIconSizeChanged, this, &GridIconSizeControl::showModelValue);
    connect(&scale, &InterfaceScale::valueChanged, this, &GridIconSizeControl::applyScale);
    applyScale();
    showModelValue();
}

// Clamps, then rounds to the nearest step from 32, with halves rounded away from zero: 54 gives
// 22/4 = 5.5, which rounds to 6 and so to 56; 50 gives 4.5, so 52; a value that is not a number
// becomes the default 54 and so 56.
int GridIconSizeControl::snapped(double size)
{
    const double lowest = GridMetrics::minimumIconSize;
    const double step = GridMetrics::iconSizeStep;
    const double steps = std::round((GridMetrics::clampedIconSize(size) - lowest) / step);
    return int(lowest + steps * step);
}

QString GridIconSizeControl::valueText(double size)
{
    // The size is rounded to a whole number first, so 54.4 reads "54 points".
    return QString::number(std::lround(size)) + QStringLiteral(" points");
}

void GridIconSizeControl::showModelValue()
{
    const double size = m_pane.gridIconSize();
    {
        // The pane's own value as it is (54 by default lies between two steps).
        const QSignalBlocker blocker(m_slider);
        // Without the blocker, valueChanged would snap 54 to 56 and write 56 back into the pane.
        m_slider->setValue(int(std::lround(GridMetrics::clampedIconSize(size))));
    }
    m_slider->setAccessibleDescription(valueText(size));
}

void GridIconSizeControl::applyScale()
{
    // The scale is at least 0.1, and 1.0 once the scale object is gone.
    const double s = m_scale ? std::max(m_scale->value(), 0.1) : 1.0;
    layout()->setSpacing(ViewMetrics::length(spacing, s));
    // The slider width and the symbol edge are at least one pixel, even at tiny scales.
    m_slider->setFixedWidth(std::max(1, ViewMetrics::length(sliderWidth, s)));
    const int edge = std::max(1, ViewMetrics::length(fontSize, s));
    // The pixmap is made at the screen's device pixel ratio so that it stays sharp on dense
    // screens.
    const qreal dpr = devicePixelRatioF();
    const QColor tint = ViewPalette::secondaryText(palette());
    for (auto [label, symbol] : {std::pair{m_small, "square.grid.3x3"}, std::pair{m_large, "square.grid.2x2"}}) {
        const QIcon icon = SymbolIcon::icon(QString::fromLatin1(symbol));
        // A symbol that cannot be found leaves an empty pixmap, which clears the label and is not
        // tinted.
        QPixmap pixmap = icon.isNull() ? QPixmap() : icon.pixmap(QSize(edge, edge), dpr);
        if (!pixmap.isNull()) {
            // Symbols are drawn in the secondary text colour, like the rest of the row.
            QPainter painter(&pixmap);
            // SourceIn keeps the symbol's alpha and replaces its colours with the tint.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixmap.rect(), tint);
        }
        label->setPixmap(pixmap);
        label->setFixedSize(edge, edge);
    }
}
