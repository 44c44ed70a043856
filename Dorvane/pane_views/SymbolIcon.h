#pragma once

#include <QIcon>
#include <QString>

class QAbstractButton;
class QToolButton;
class QWidget;

// The symbols the views show, each known by a name of our own ("folder",
// "xmark.circle.fill", "lock.shield", ...) and drawn from the desktop's icon
// theme. Adwaita stands in when the desktop sets no theme or the theme lacks
// an icon.
namespace SymbolIcon {

// Makes Adwaita the fallback theme, and the theme itself when none is set.
// Called once at start, before the first icon is made.
void installFallbackTheme();

// The freedesktop icon names tried for a symbol, best first; empty for a
// symbol that has no counterpart.
QStringList themeNames(const QString &symbol);

// The icon for a symbol: the first of themeNames() the theme has, preferring
// the symbolic variant. A null icon when none resolves (an unknown symbol, or
// no icon theme at all, as in headless runs).
QIcon icon(const QString &symbol);

// Shows a symbol on a button: its icon, or `fallbackText` when the symbol
// does not resolve (so the button never goes blank).
void setOnButton(QAbstractButton *button, const QString &symbol, const QString &fallbackText);

// A flat tool button showing a symbol (setOnButton) that never takes the
// keyboard focus: the views' small icon buttons.
QToolButton *toolButton(const QString &symbol, const QString &fallbackText, QWidget *parent);

} // namespace SymbolIcon
