/*
 * Checks through a table of cases that controlTooltipText adds the shortcut under the text as a
 * line "Shortcut: …", and returns the text unchanged, with its line breaks and spaces kept, when
 * the shortcut is null or empty.
 */
#include "app/ControlTooltipText.h"

#include <gtest/gtest.h>

namespace {

TEST(ControlTooltipText, TextAndShortcutLine)
{
    struct Case {
        QString text;
        QString shortcut;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("Open"), QStringLiteral("F4 or Return"), QStringLiteral("Open\nShortcut: F4 or Return")},
        {QStringLiteral("Open"), QString(), QStringLiteral("Open")},
        {QStringLiteral("Open"), QStringLiteral(""), QStringLiteral("Open")},
        {QStringLiteral("a\nb"), QStringLiteral("Esc"), QStringLiteral("a\nb\nShortcut: Esc")},
        {QStringLiteral("  padded  "), QString(), QStringLiteral("  padded  ")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(controlTooltipText(c.text, c.shortcut), c.expected) << c.text.toStdString();
}

} // namespace
