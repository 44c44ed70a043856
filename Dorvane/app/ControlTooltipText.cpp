#include "app/ControlTooltipText.h"

#include <QAction>

QString controlTooltipText(const QString &text, const QString &shortcut)
{
    if (shortcut.isEmpty())
        return text;
    return text + QStringLiteral("\nShortcut: ") + shortcut;
}

QString controlTooltipRichText(const QString &plainText)
{
    if (plainText.isEmpty())
        return {};
    QString escaped = plainText.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    // white-space:pre keeps runs of spaces and stops the tooltip from
    // wrapping a long name in the middle of a line.
    return QStringLiteral("<p style='white-space:pre'>") + escaped + QStringLiteral("</p>");
}

void setControlTooltip(QAction *action, const QString &text, const QString &shortcut)
{
    if (!action)
        return;
    const QString plain = controlTooltipText(text, shortcut);
    action->setToolTip(controlTooltipRichText(plain));
}
