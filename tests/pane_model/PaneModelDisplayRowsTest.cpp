#include "PaneModelTestSupport.h"

#include "pane_model/TextOrder.h"

#include <gtest/gtest.h>

using namespace panetest;

namespace {

class PaneModelDisplayRows : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TextOrder::setLocale(QLocale(QLocale::English, QLocale::UnitedStates)); }
    static void TearDownTestSuite() { TextOrder::resetLocale(); }

    void SetUp() override
    {
        tree.folder(QStringLiteral("a"));
        tree.folder(QStringLiteral("b"));
        for (const char *name : {"a/one", "a/two", "a/three", "b/only"})
            tree.file(QString::fromLatin1(name), 3);
        pane = std::make_unique<PaneModel>(tree.path(QStringLiteral("a")), std::nullopt, &service, false);
        pane->setListerForTesting(gate.lister());
        pane->reload();
        ASSERT_TRUE(waitForListing(*pane));
    }
    void TearDown() override { deliverAllListings(); }

    TempTree tree;
    FolderSizeService service{300};
    GateLister gate;
    std::unique_ptr<PaneModel> pane;
};

// The rows are the listing itself, read through the display order: the same
// objects as items(), not copies; a copy of the rows is a snapshot that a later
// change of the pane leaves alone.
TEST_F(PaneModelDisplayRows, RowsAreReadInPlaceAndACopyIsAStableSnapshot)
{
    const PaneDisplayRows &rows = pane->displayItems();
    ASSERT_EQ(rows.size(), 4);
    for (qsizetype row = 1; row < rows.size(); ++row) {
        const FileItem *inListing = nullptr;
        for (const FileItem &item : pane->items()) {
            if (item.url == rows.at(row).url)
                inListing = &item;
        }
        EXPECT_EQ(&rows.at(row), inListing) << row;
    }

    const PaneDisplayRows snapshot = rows;
    pane->setFilterQuery(QStringLiteral("t"));
    pane->setSortOrder(FileSort::name, false);
    EXPECT_EQ(names(snapshot), QStringList({"..", "one", "three", "two"}));
    EXPECT_EQ(names(pane->displayItems()), QStringList({"..", "two", "three"}));
}

// The rows always belong to the folder the tab shows. A navigation keeps the
// old folder and its rows until the new one has answered; a step back shows
// the new folder at once, and only its ".." until its listing arrives: a click
// in that time cannot reach an entry of the folder left behind.
TEST_F(PaneModelDisplayRows, RowsNeverShowAnotherFolderThanTheTabs)
{
    const QString a = tree.path(QStringLiteral("a"));
    const QString b = tree.path(QStringLiteral("b"));
    gate.block(b);
    pane->navigate(b);
    ASSERT_TRUE(testutil::waitUntil([&] { return gate.waiting(b) == 1; }));
    ASSERT_TRUE(pane->isLoading());
    EXPECT_EQ(pane->activeTab().location, a);
    EXPECT_EQ(names(pane->displayItems()), QStringList({"..", "one", "three", "two"}));
    gate.release(b);
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_EQ(pane->activeTab().location, b);
    EXPECT_EQ(names(pane->displayItems()), QStringList({"..", "only"}));

    gate.block(a);
    pane->goBack();
    ASSERT_TRUE(pane->isLoading());
    EXPECT_EQ(pane->activeTab().location, a);
    EXPECT_EQ(names(pane->displayItems()), QStringList({".."}));
    EXPECT_EQ(pane->displayItems().at(0).url, tree.root());
    EXPECT_EQ(pane->displayRow(tree.path(QStringLiteral("b/only"))), -1);
    pane->moveCursor(CursorMovement::down);
    EXPECT_EQ(pane->cursorURL(), std::optional<QString>(tree.root()));

    gate.release(a);
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_EQ(names(pane->displayItems()), QStringList({"..", "one", "three", "two"}));
}

TEST_F(PaneModelDisplayRows, SortKeyAndDirectionTogetherAnnounceOneChange)
{
    pane->setSort(FileSort::size);
    pane->setAscending(false);
    SignalCounter display(pane.get(), &PaneModel::displayItemsChanged);
    SignalCounter sort(pane.get(), &PaneModel::sortChanged);
    pane->setSortOrder(FileSort::name, true);
    EXPECT_EQ(display.count(), 1);
    EXPECT_EQ(sort.count(), 1);
    EXPECT_EQ(names(pane->displayItems()), QStringList({"..", "one", "three", "two"}));

    // Hiding the sorted column goes back to name, ascending, in one change too.
    pane->setSortOrder(FileSort::kind, false);
    display.reset();
    pane->setListColumn(FileListColumn::kind, false);
    EXPECT_EQ(display.count(), 1);
    EXPECT_EQ(pane->sort(), FileSort::name);
    EXPECT_TRUE(pane->ascending());
}

} // namespace
