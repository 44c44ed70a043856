/*
 * Checks that setControlTooltip shows a file name as it is written, even when the name holds
 * markup or runs of spaces, and gives the same plain text as the widget's accessible description.
 * shownText stands in for a tooltip label: Qt::mightBeRichText decides whether the text would be
 * rendered as HTML, and if so the rendered plain text is what the user reads.
 */
#include "pane_views/ControlTooltip.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTextDocument>
#include <QWidget>

namespace {

// What a tooltip label shows for a tooltip text: rich text when it looks like
// it, else the text itself.
QString shownText(const QString &toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    // Renders the tooltip as HTML and takes the text a reader would see.
    QTextDocument document;
    document.setHtml(toolTip);
    QString text = document.toPlainText();
    // Any line break left as U+2028 becomes "\n", so it compares equal to the expected text.
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

TEST(ControlTooltip, FileNamesAreShownAsWritten)
{
    // A tag with an entity and quotes, an image tag, and a double space that HTML would collapse
    // into one.
    const QString names[] = {
        QStringLiteral("Open <b>bold</b> & \"quoted\""),
        QStringLiteral("Open <img src=x>"),
        QStringLiteral("Open a  b.txt"),
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        QWidget widget;
        setControlTooltip(&widget, name, QStringLiteral("F4 or Return"));
        // With a shortcut, the tooltip is the name, a new line and "Shortcut: " followed by the
        // keys.
        const QString plain = name + QStringLiteral("\nShortcut: F4 or Return");
        EXPECT_EQ(shownText(widget.toolTip()), plain);
        EXPECT_EQ(widget.accessibleDescription(), plain);

        QAction action(QStringLiteral("Open"));
        setControlTooltip(&action, name);
        // An action given no shortcut shows just the name.
        EXPECT_EQ(shownText(action.toolTip()), name);
    }
}

} // namespace
