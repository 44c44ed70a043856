/*
 * Tests the favourites sheet: the static filter that matches query terms against a favourite's
 * display name and path, arrow-key selection within the filtered list, opening a favourite in the
 * left pane, and removal. The fixture stores three favourites and a session, builds the state and
 * waits for the left pane to list "start". It then shows the sheet over it. Tests act through the
 * view's field, list and buttons and read the state back.
 */
#include "window/FavoritesOverlayView.h"

#include "app/AppStateTestSupport.h"
#include "pane_views/EmptyStateWidget.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

using apptest::AppStateFixture;
using panetest::TempTree;

class FavoritesOverlayViewTest : public AppStateFixture
{
protected:
    // Favourites for cherry, banana, apple (newest first), the left pane on "start".
    void SetUp() override
    {
        AppStateFixture::SetUp();
        for (const char *name : {"start", "apple", "banana", "cherry"})
            tree.folder(QString::fromUtf8(name));
        storeSession({tree.path(QStringLiteral("start"))}, {tree.path(QStringLiteral("start"))});
        QList<FavoriteFolder> favorites;
        for (const char *name : {"cherry", "banana", "apple"})
            favorites.append(FavoriteFolder{tree.path(QString::fromUtf8(name))});
        // Written to the defaults before makeState, so the new state starts with these favourites
        // in this order.
        defaults->setData(QStringLiteral("favoriteFolders.v1"), FavoriteFolder::encodeList(favorites));
        AppState &state = makeState();
        state.leftPane()->reload();
        ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
        view = std::make_unique<FavoritesOverlayView>(state);
        view->show();
    }

    void TearDown() override
    {
        view.reset();
        AppStateFixture::TearDown();
    }

    QString path(const char *name) const { return tree.path(QString::fromUtf8(name)); }

    TempTree tree;
    std::unique_ptr<FavoritesOverlayView> view;
};

} // namespace

TEST(FavoritesFilter, EveryTermInTheNameOrThePath)
{
    struct Case {
        const char *path;
        const char *query;
        bool listed;
    };
    // Every whitespace-separated term must appear, in any case, in the display name or the path;
    // blanks alone, tab and no-break space included, give no terms and list everything.
    const Case cases[] = {
        {"/home/me/Projects/Docs", " \t\u00a0", true},   // blanks only: everything
        {"/", "file", true},                             // "/" by its name "File System"
        {"/home/me/Projects/Docs", "docs proj", true},   // name, then path
        {"/home/me/Projects/Docs", "PROJ docs", true},   // any order, any case
        {"/home/me/Projects/Docs", "docs music", false}, // one term matches nothing
        {"/home/me/Projects/Docs/", "docs", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FavoritesOverlayView::matches(QString::fromUtf8(c.path), QString::fromUtf8(c.query)), c.listed)
            << c.path << " / " << c.query;
    EXPECT_EQ(FavoritesOverlayView::displayName(QStringLiteral("/")), QStringLiteral("File System"));
    // The count is singular only for exactly 1; both 0 and 2 take "favorites".
    EXPECT_EQ(FavoritesOverlayView::footerText(0),
              QStringLiteral("0 favorites  \u2022  \u2191\u2193 select  \u2022  Return open"));
    EXPECT_EQ(FavoritesOverlayView::footerText(1),
              QStringLiteral("1 favorite  \u2022  \u2191\u2193 select  \u2022  Return open"));
    EXPECT_EQ(FavoritesOverlayView::footerText(2),
              QStringLiteral("2 favorites  \u2022  \u2191\u2193 select  \u2022  Return open"));
}

TEST_F(FavoritesOverlayViewTest, ArrowsMoveTheSelectionWithinTheListedFavourites)
{
    EXPECT_EQ(view->selection(), path("cherry"));
    EXPECT_TRUE(view->filterField()->hasFocus() || !view->isActiveWindow());
    // Up on the first entry keeps it, and Down stops at the last: three presses from cherry pass
    // banana and stay on apple.
    QTest::keyClick(view->filterField(), Qt::Key_Up);
    EXPECT_EQ(view->selection(), path("cherry"));
    QTest::keyClick(view->filterField(), Qt::Key_Down);
    QTest::keyClick(view->filterField(), Qt::Key_Down);
    QTest::keyClick(view->filterField(), Qt::Key_Down);
    EXPECT_EQ(view->selection(), path("apple"));
    EXPECT_EQ(view->filterField()->cursorPosition(), 0);

    // Nothing selected: Down takes the second, Up the first.
    view->list()->clearSelection();
    EXPECT_FALSE(view->selection().has_value());
    QTest::keyClick(view->filterField(), Qt::Key_Down);
    EXPECT_EQ(view->selection(), path("banana"));
    view->list()->clearSelection();
    QTest::keyClick(view->filterField(), Qt::Key_Up);
    EXPECT_EQ(view->selection(), path("cherry"));

    // A query that hides the selection moves it to the first match; one that keeps it, keeps it.
    view->setQuery(QFileInfo(path("banana")).fileName());
    EXPECT_EQ(view->selection(), path("banana"));
    EXPECT_EQ(view->footerLabel()->text(), FavoritesOverlayView::footerText(1));
    view->setQuery(QStringLiteral("no such folder"));
    EXPECT_FALSE(view->selection().has_value());
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("No Matching Favorites"));
    EXPECT_FALSE(view->openButton()->isEnabled());
}

TEST_F(FavoritesOverlayViewTest, ReturnOpensTheSelectedFavouriteExactlyOnce)
{
    AppState &state = *m_state;
    int navigations = 0;
    // Counting tabsChanged shows whether one Return led to more than one navigation.
    QObject::connect(state.leftPane(), &PaneModel::tabsChanged, view.get(), [&] { ++navigations; });
    int accepted = 0;
    QObject::connect(view.get(), &QDialog::accepted, view.get(), [&] { ++accepted; });
    // One step down from cherry selects banana, which the left pane must then show.
    view->moveSelection(1);
    view->list()->setFocus();
    QTest::keyClick(view->list(), Qt::Key_Return);
    EXPECT_EQ(accepted, 1);
    // Waits for the new listing before counting, so a late second navigation has had time to
    // arrive.
    ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
    EXPECT_EQ(navigations, 1);
    EXPECT_EQ(state.leftPane()->activeTab().location, path("banana"));
}

TEST_F(FavoritesOverlayViewTest, ReturnInTheFieldOpensOnceAndDoesNothingWithoutASelection)
{
    AppState &state = *m_state;
    int accepted = 0;
    QObject::connect(view.get(), &QDialog::accepted, view.get(), [&] { ++accepted; });
    // With nothing matching there is no selection, so Return in the field must neither accept nor
    // close the sheet.
    view->setQuery(QStringLiteral("nothing matches this"));
    QTest::keyClick(view->filterField(), Qt::Key_Return);
    EXPECT_EQ(accepted, 0);
    EXPECT_TRUE(view->isVisible());

    // Clearing the query lists all three again with cherry, the first, selected, so Return opens
    // it.
    view->setQuery(QString());
    QTest::keyClick(view->filterField(), Qt::Key_Return);
    EXPECT_EQ(accepted, 1);
    ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
    EXPECT_EQ(state.leftPane()->activeTab().location, path("cherry"));
}

TEST_F(FavoritesOverlayViewTest, RemovingFavouritesKeepsTheSheetOpen)
{
    AppState &state = *m_state;
    view->moveSelection(1);
    // Removing banana, the selected middle entry, leaves cherry and apple with cherry selected;
    // two more clicks remove those.
    view->removeButton()->click();
    EXPECT_EQ(state.favoriteFolders().size(), 2);
    EXPECT_EQ(view->selection(), path("cherry"));
    view->removeButton()->click();
    view->removeButton()->click();
    EXPECT_TRUE(state.favoriteFolders().isEmpty());
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("No Favorite Folders"));
    EXPECT_FALSE(view->removeButton()->isEnabled());
    EXPECT_FALSE(view->openButton()->isEnabled());
    EXPECT_EQ(view->footerLabel()->text(), FavoritesOverlayView::footerText(0));
    // With no favourites at all, a query still shows the "no favourites" state rather than "No
    // Matching Favorites".
    view->setQuery(QStringLiteral("x"));
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("No Favorite Folders"));
    EXPECT_TRUE(view->isVisible());
}

TEST_F(FavoritesOverlayViewTest, AFavouriteThatIsGoneStillClosesTheSheet)
{
    AppState &state = *m_state;
    ASSERT_TRUE(QDir(path("cherry")).removeRecursively());
    // Opening a deleted folder still accepts the sheet; the left pane's navigation then ends
    // without moving, so it stays on "start".
    view->open(FavoriteFolder{path("cherry")});
    EXPECT_EQ(view->result(), QDialog::Accepted);
    ASSERT_TRUE(testutil::waitUntil([&] { return !state.leftPane()->isNavigationPending(); }));
    EXPECT_EQ(state.leftPane()->activeTab().location, path("start"));
}
