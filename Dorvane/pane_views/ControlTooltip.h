#pragma once

#include "app/ControlTooltipText.h"

#include <QString>

class QWidget;

// Attaches the help text of controlTooltipText as the tooltip of a widget, as
// escaped rich text so that "<b>" in a file name reads as "<b>"; the widget's
// accessible description gets the plain text. Menu commands attach theirs to
// actions with the overload next to the text rule.
void setControlTooltip(QWidget *widget, const QString &text, const QString &shortcut = {});
