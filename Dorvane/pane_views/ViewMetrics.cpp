/*
 * Converts design points to device-independent pixels and fonts at an interface scale; every font
 * overload funnels into the one that sets a point size from the pixel size and the logical DPI.
 */
#include "pane_views/ViewMetrics.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace ViewMetrics {

int length(qreal points, qreal scale)
{
    return qRound(points * scale);
}

qreal lengthF(qreal points, qreal scale)
{
    return points * scale;
}

QFont font(const QFont &base, qreal points, qreal scale, qreal dpi)
{
    QFont result(base);
    // A zero, negative or non-finite DPI falls back to 96. Example: 13 points at scale 1.5 is 19.5
    // px, which is set as 14.625 pt at 96 DPI.
    if (!(dpi > 0.0) || !std::isfinite(dpi))
        dpi = 96.0;
    qreal pixels = points * scale;
    if (!(pixels >= 1.0) || !std::isfinite(pixels))
        pixels = 1.0;
    result.setPointSizeF(pixels * 72.0 / dpi);
    return result;
}

qreal logicalDpiY(const QWidget *widget)
{
    if (widget)
        return widget->logicalDpiY();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchY();
    return 96.0;
}

QFont font(const QWidget *widget, qreal points, qreal scale)
{
    const QFont base = widget ? widget->font() : QGuiApplication::font();
    return font(base, points, scale, logicalDpiY(widget));
}

QFont font(const QWidget *widget, qreal points, qreal scale, QFont::Weight weight)
{
    QFont result = font(widget, points, scale);
    result.setWeight(weight);
    return result;
}

QFont monospaceFont(const QWidget *widget, qreal points, qreal scale)
{
    // Takes the system fixed font as the base instead of the widget's font, but still uses the
    // widget's DPI.
    return font(QFontDatabase::systemFont(QFontDatabase::FixedFont), points, scale, logicalDpiY(widget));
}

} // namespace ViewMetrics
