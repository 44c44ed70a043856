#pragma once

#include <QString>

class QAction;

// The help text of a control: the text, and for a control with a keyboard
// shortcut a second line "Shortcut: " and the shortcut text, so the user
// learns the key from the mouse. Both parts are used verbatim.
QString controlTooltipText(const QString &text, const QString &shortcut = {});

// The rich-text form of a plain help text that shows exactly that text:
// escaped, its line breaks kept, not wrapped.
QString controlTooltipRichText(const QString &plainText);

// Attaches that help text as the tooltip of an action (a menu command). The
// views attach theirs to widgets through pane_views/ControlTooltip.h.
// Tooltips are shown as rich text when they look like it, and the texts here
// may hold file names: the tooltip is always set as escaped rich text, so
// "<b>" in a name reads as "<b>".
void setControlTooltip(QAction *action, const QString &text, const QString &shortcut = {});
