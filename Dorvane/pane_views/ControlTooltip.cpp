/*
 * Sets a widget's tooltip from the shared help text, skipping null widgets, and gives
 * accessibility the plain form.
 */
#include "pane_views/ControlTooltip.h"

#include <QWidget>

void setControlTooltip(QWidget *widget, const QString &text, const QString &shortcut)
{
    if (!widget)
        return;
    const QString plain = controlTooltipText(text, shortcut);
    widget->setToolTip(controlTooltipRichText(plain));
    widget->setAccessibleDescription(plain);
}
