#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

// The few colours the views draw with, all taken from the widget palette so
// that light and dark themes both work.
namespace ViewPalette {

// The accent: selection of the focused list, outlines, progress.
QColor accent(const QPalette &palette);
// The selection of a list that does not have the focus: the base colour with
// about 14 % of the text colour mixed in.
QColor unemphasizedSelection(const QPalette &palette);
// Captions, counts and other text that steps back.
QColor secondaryText(const QPalette &palette);
// The background of fields and of the filter bar.
QColor controlBackground(const QPalette &palette);
// Lines between rows, panes and bars.
QColor separator(const QPalette &palette);

// `from` mixed with `to`; `amount` 0 gives `from`, 1 gives `to`.
QColor mix(const QColor &from, const QColor &to, qreal amount);
// `color` at `alpha` (0 ... 1) opacity.
QColor withAlpha(const QColor &color, qreal alpha);

inline constexpr qreal unemphasizedSelectionAmount = 0.14;

} // namespace ViewPalette
