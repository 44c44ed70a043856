/*
 * A fixed one-pixel-high strip, filled with the palette's separator colour at each paint, that
 * ignores the mouse.
 */
#include "pane_views/Divider.h"

#include "pane_views/ViewPalette.h"

#include <QPainter>

Divider::Divider(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), ViewPalette::separator(palette()));
}
