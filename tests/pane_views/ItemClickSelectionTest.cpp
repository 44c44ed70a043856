/*
 * Drives ItemClickSelection::press directly against the right pane of a fixture state, with no
 * view in between. Each test checks what a press does to the active side, the cursor, the
 * selection and the list of opened files. The fixture adds three files under right/ and starts
 * both panes before each test. entry turns a name into the FileItem the pane currently displays,
 * so each press gets the item a click on that row would carry. The fifth argument of press is the
 * toggle flag and the sixth the click count.
 */
#include "support/PaneEntriesFixture.h"

#include "pane_views/ItemClickSelection.h"

#include <gtest/gtest.h>

using namespace apptest;

namespace {

class ItemClickSelectionTest : public PaneEntriesFixture
{
protected:
    // The files go into the tree before startPanes, so the right pane's first listing already
    // contains them.
    void SetUp() override
    {
        PaneEntriesFixture::SetUp();
        for (const char *name : {"right/a.txt", "right/b.txt", "right/c.txt"})
            tree.file(QString::fromLatin1(name), 1);
        startPanes();
    }

    // Goes through displayRow, so the item comes from the current display order and filter rather
    // than from the raw listing.
    FileItem entry(const QString &name) const
    {
        PaneModel &pane = right();
        return pane.displayItems().at(pane.displayRow(path(name)));
    }
};

TEST_F(ItemClickSelectionTest, APressActivatesThePaneMovesTheCursorAndSelectsOrToggles)
{
    AppState &state = *m_state;
    PaneModel &right = *state.rightPane();
    // Starting on the left side lets the first press show that it switches the active side.
    ASSERT_EQ(state.activeSide(), PaneSide::left);

    ItemClickSelection::press(state, right, PaneSide::right, entry(QStringLiteral("b.txt")), false, 1);
    EXPECT_EQ(state.activeSide(), PaneSide::right);
    EXPECT_EQ(right.cursorURL(), std::optional<QString>(tree.path(QStringLiteral("right/b.txt"))));
    EXPECT_EQ(right.selection(), QSet<QString>{tree.path(QStringLiteral("right/b.txt"))});

    // With the toggle flag set, c.txt joins b.txt in the selection instead of replacing it.
    ItemClickSelection::press(state, right, PaneSide::right, entry(QStringLiteral("c.txt")), true, 1);
    EXPECT_EQ(right.selection(),
              QSet<QString>({tree.path(QStringLiteral("right/b.txt")), tree.path(QStringLiteral("right/c.txt"))}));
    // Ctrl on a selected entry takes it out and still moves the cursor to it.
    ItemClickSelection::press(state, right, PaneSide::right, entry(QStringLiteral("b.txt")), true, 1);
    EXPECT_EQ(right.selection(), QSet<QString>{tree.path(QStringLiteral("right/c.txt"))});
    EXPECT_EQ(right.cursorURL(), std::optional<QString>(tree.path(QStringLiteral("right/b.txt"))));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ItemClickSelectionTest, OnlyTheSecondPressOfADoubleClickActivates)
{
    AppState &state = *m_state;
    PaneModel &right = *state.rightPane();
    // A file opens in its application, once for a triple click.
    for (int count : {1, 2, 3})
        ItemClickSelection::press(state, right, PaneSide::right, entry(QStringLiteral("a.txt")), false, count);
    // Counts 1 and 3 leave opened alone; only count 2 opened a.txt, hence the single entry.
    EXPECT_EQ(opened, QStringList{tree.path(QStringLiteral("right/a.txt"))});

    // A folder opens in the pane; ".." goes up with the folder left under the cursor.
    ItemClickSelection::press(state, right, PaneSide::right, entry(QStringLiteral("folder")), false, 2);
    ASSERT_TRUE(panetest::waitForListing(right));
    EXPECT_EQ(right.activeTab().location, tree.path(QStringLiteral("right/folder")));
    // Row 0 of the new folder's display is "..", so this double click goes up.
    ItemClickSelection::press(state, right, PaneSide::right, right.displayItems().at(0), false, 2);
    ASSERT_TRUE(panetest::waitForListing(right));
    EXPECT_EQ(right.activeTab().location, tree.path(QStringLiteral("right")));
    // After going up, the cursor lands on the folder just left.
    EXPECT_EQ(right.cursorURL(), std::optional<QString>(tree.path(QStringLiteral("right/folder"))));
}

} // namespace
