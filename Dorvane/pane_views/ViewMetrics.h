#pragma once

#include <QFont>

class QWidget;

// Sizes in the views are written in design points: one point is one Qt
// device-independent pixel at scale 1.0. ViewMetrics turns them into fonts and
// lengths at a given interface scale, so every view measures the same way.
namespace ViewMetrics {

// A whole length in device-independent pixels: qRound(points * scale).
int length(qreal points, qreal scale);
// The same without rounding, for painting with sub-pixel geometry.
qreal lengthF(qreal points, qreal scale);

// `base` with its size set to `points * scale` pixels, expressed in point
// units for the logical DPI (`setPointSizeF(px * 72 / dpi)`) so the font
// renders at that pixel size on every screen. Never smaller than one pixel.
QFont font(const QFont &base, qreal points, qreal scale, qreal logicalDpiY);
// The same with the logical DPI of `widget` (or the primary screen's) and the
// widget's font as the base.
QFont font(const QWidget *widget, qreal points, qreal scale);
// Weight and style variants of the above.
QFont font(const QWidget *widget, qreal points, qreal scale, QFont::Weight weight);
QFont monospaceFont(const QWidget *widget, qreal points, qreal scale);

// The logical DPI a widget's fonts are measured with.
qreal logicalDpiY(const QWidget *widget);

} // namespace ViewMetrics
