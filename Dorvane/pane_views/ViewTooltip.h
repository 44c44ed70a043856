#pragma once

#include <QString>
#include <QWidget>

// Interim: the two-line help text of a control until the shared tooltip
// helper is available. Plain text, escaped.
namespace ViewTooltip {

inline void set(QWidget *widget, const QString &text, const QString &shortcut = {})
{
    const QString plain = shortcut.isEmpty() ? text : text + QStringLiteral("\nShortcut: ") + shortcut;
    widget->setToolTip(plain.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    widget->setAccessibleDescription(plain);
}

} // namespace ViewTooltip
