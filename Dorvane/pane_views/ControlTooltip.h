#pragma once

#include <QString>

class QAction;
class QWidget;

// The help text of a control: the text, and for a control with a keyboard
// shortcut a second line "Shortcut: " and the shortcut text, so the user
// learns the key from the mouse. Both parts are used verbatim.
QString controlTooltipText(const QString &text, const QString &shortcut = {});

// Attaches that help text as the tooltip of a widget or an action. Tooltips
// are shown as rich text when they look like it, and the texts here may hold
// file names: the tooltip is always set as escaped rich text, so "<b>" in a
// name reads as "<b>". A widget's accessible description gets the plain text.
void setControlTooltip(QWidget *widget, const QString &text, const QString &shortcut = {});
void setControlTooltip(QAction *action, const QString &text, const QString &shortcut = {});

// The rich-text form of a plain help text that shows exactly that text:
// escaped, its line breaks kept, not wrapped.
QString controlTooltipRichText(const QString &plainText);
