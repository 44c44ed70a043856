/*
 * Maps a widget to the file list's fonts and colours. Fonts go through ViewMetrics, and every
 * colour comes from the widget's palette, all but primaryText through ViewPalette.
 */
#include "pane_views/FileListStyle.h"

#include "pane_views/ViewMetrics.h"
#include "pane_views/ViewPalette.h"

#include <QPalette>
#include <QWidget>

#include <algorithm>

namespace FileListStyle {

QFont font(const QWidget *widget, double size, double scale, QFont::Weight weight)
{
    // The scale is floored at 0.1 before it reaches the font size.
    return ViewMetrics::font(widget, size, std::max(scale, 0.1), weight);
}

QColor accent(const QWidget *widget)
{
    return ViewPalette::accent(widget->palette());
}

QColor unemphasizedSelection(const QWidget *widget)
{
    return ViewPalette::unemphasizedSelection(widget->palette());
}

QColor primaryText(const QWidget *widget)
{
    // The Active group is read whatever the window's state.
    return widget->palette().color(QPalette::Active, QPalette::Text);
}

QColor secondaryText(const QWidget *widget)
{
    return ViewPalette::secondaryText(widget->palette());
}

QColor controlBackground(const QWidget *widget)
{
    return ViewPalette::controlBackground(widget->palette());
}

QColor separator(const QWidget *widget)
{
    return ViewPalette::separator(widget->palette());
}

} // namespace FileListStyle
