/*
 * Checks the keyboard shortcut guide: its fixed list of fifteen shortcuts and actions, and that
 * the onboarding and reference presentations differ only in the done button's title. It also
 * checks that Return and the button both call the done callback without closing the guide. Finally
 * it checks the layout: fifteen rows in an eight-row grid, where every key area has the same width
 * and every action stays on one line.
 */
#include "window/ShortcutGuideView.h"

#include "window/KeyCap.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include "support/TestUtil.h"

namespace {

// Collects the non-empty texts of all QLabel descendants in findChildren order, so that two views
// can be compared by their text alone.
QStringList labelTexts(const QWidget &widget)
{
    QStringList texts;
    for (const QLabel *label : widget.findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts.append(label->text());
    return texts;
}

TEST(ShortcutGuideView, TheTableInTheDesktopsKeys)
{
    const QList<ShortcutGuideView::Item> items = ShortcutGuideView::shortcuts();
    const QList<QStringList> keys = {
        {"Tab"},
        {"F3", "Space"},
        {"F4"},
        {"F5"},
        {"F6"},
        {"Shift+F6"},
        {"F7"},
        {"F8"},
        {"Ctrl+F"},
        {"Ctrl+T"},
        {"Ctrl+B"},
        {"Ctrl+Shift+B"},
        {"Ctrl++", "Ctrl+\u2212"},
        {"Ctrl+Alt+S"},
        {"Shift+F4"},
    };
    const QStringList actions = {
        "Switch active pane",
        "Quick Look",
        "Open selection",
        "Copy to other pane",
        "Move to other pane",
        "Rename",
        "New folder",
        "Move to Trash",
        "Find files",
        "New tab",
        "Add or remove favorite",
        "Open favorite folders",
        "Resize the interface",
        "Calculate folder sizes",
        "Toggle terminal",
    };
    // The keys and actions tables are indexed alongside items, so the size is checked first to
    // keep those lookups in range.
    ASSERT_EQ(items.size(), 15);
    for (qsizetype i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].keys, keys[i]) << i;
        EXPECT_EQ(items[i].action, actions[i]) << i;
    }
    // Several keys are joined with " or ", followed by a comma and the action.
    EXPECT_EQ(ShortcutGuideView::accessibleText(items[1]), QStringLiteral("F3 or Space, Quick Look"));
}

TEST(ShortcutGuideView, ButtonTitleIsTheOnlyDifference)
{
    ShortcutGuideView onboarding(ShortcutGuidePresentation::onboarding, [] {});
    ShortcutGuideView reference(ShortcutGuidePresentation::reference, [] {});
    EXPECT_EQ(onboarding.doneButton()->text(), QStringLiteral("Get Started"));
    EXPECT_EQ(reference.doneButton()->text(), QStringLiteral("Done"));
    EXPECT_EQ(labelTexts(onboarding), labelTexts(reference));
    EXPECT_TRUE(labelTexts(onboarding).contains(QStringLiteral("Meet Quillon")));

    QTextDocument tooltip;
    tooltip.setHtml(onboarding.doneButton()->toolTip());
    // The HTML line break comes out of toPlainText as U+2028, which is mapped back to a newline
    // before comparing.
    EXPECT_EQ(tooltip.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n')),
              QStringLiteral("Close the keyboard shortcut guide\nShortcut: Return"));
}

TEST(ShortcutGuideView, ReturnCallsDoneOnceAndTheGuideStaysOpen)
{
    int done = 0;
    ShortcutGuideView guide(ShortcutGuidePresentation::onboarding, [&] { ++done; });
    guide.show();
    ASSERT_TRUE(testutil::waitUntil([&] { return guide.isVisible(); }));
    QTest::keyClick(&guide, Qt::Key_Return);
    EXPECT_EQ(done, 1);
    // Return only calls done and the guide stays visible; a click on the button calls done a
    // second time.
    EXPECT_TRUE(guide.isVisible());
    guide.doneButton()->click();
    EXPECT_EQ(done, 2);
}

TEST(ShortcutGuideView, FixedWidthEightGridRowsAndOneLineActions)
{
    ShortcutGuideView guide(ShortcutGuidePresentation::reference, [] {});
    guide.show();
    EXPECT_EQ(guide.width(), ShortcutGuideView::contentWidth);
    EXPECT_GT(guide.height(), 300);

    const QList<QWidget *> rows = guide.findChildren<QWidget *>(QStringLiteral("shortcutRow"));
    ASSERT_EQ(rows.size(), 15);
    const auto *grid = guide.findChild<QGridLayout *>();
    ASSERT_NE(grid, nullptr);
    // Fifteen rows laid out two per grid row fill seven full rows plus one row holding a single
    // item at index 7, whose second cell is empty.
    EXPECT_EQ(grid->rowCount(), 8);
    ASSERT_NE(grid->itemAtPosition(7, 0), nullptr);
    EXPECT_EQ(grid->itemAtPosition(7, 0)->widget()->accessibleName(), QStringLiteral("Shift+F4, Toggle terminal"));
    EXPECT_EQ(grid->itemAtPosition(7, 1), nullptr);

    int keysWidth = -1;
    for (QWidget *row : rows) {
        const QList<KeyCap *> caps = row->findChildren<KeyCap *>();
        // The expected key names come from the row's accessible name: the part before the first
        // comma, split on " or ". For example, "F3 or Space" expects two caps.
        const QStringList keys
            = row->accessibleName().section(QStringLiteral(", "), 0, 0).split(QStringLiteral(" or "));
        ASSERT_EQ(caps.size(), keys.size()) << row->accessibleName().toStdString();
        for (qsizetype i = 0; i < caps.size(); ++i)
            EXPECT_EQ(caps[i]->text(), keys[i]);
        // Every row's keys area has the same width, at least 100, and its
        // caps fit in it.
        QWidget *area = caps.first()->parentWidget();
        if (keysWidth < 0)
            keysWidth = area->width();
        EXPECT_EQ(area->width(), keysWidth);
        // Caps are positioned in the area's coordinates, so the last cap's right edge must lie
        // within the area's width.
        EXPECT_LE(caps.last()->geometry().right(), area->width());
        for (const QLabel *label : row->findChildren<QLabel *>())
            EXPECT_FALSE(label->wordWrap());
    }
    EXPECT_GE(keysWidth, 100);
}

} // namespace
