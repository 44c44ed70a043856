/*
 * Fills the whole widget with the palette's control background colour on every paint.
 */
#include "pane_views/ControlBackground.h"

#include "pane_views/ViewPalette.h"

#include <QPainter>

void ControlBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ViewPalette::controlBackground(palette()));
}
