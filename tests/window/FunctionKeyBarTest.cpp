/*
 * Tests FunctionKeyBar, a row of ten caps that act like keyboard commands over an AppState with
 * two panes, and KeyCapRowLayout, which fits caps into rows. The fixture builds a temporary tree
 * with folders l and r and a file in l, opens l on the left and r on the right, and waits for both
 * listings. It then creates a shown bar on that state and on an InterfaceScale that tests change
 * to resize the caps. Clicks go through QTest, and results are read back from the state and the
 * caps.
 */
#include "window/FunctionKeyBar.h"

#include "app/AppStateTestSupport.h"
#include "app/InterfaceScale.h"
#include "window/KeyCapRowLayout.h"

#include <QLayout>
#include <QTest>

namespace {

using apptest::AppStateFixture;
using panetest::TempTree;

class FunctionKeyBarTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        tree.folder(QStringLiteral("l"));
        tree.folder(QStringLiteral("r"));
        tree.file(QStringLiteral("l/a.txt"), 10);
        // The session is stored before makeState, so the state starts with l on the left and r on
        // the right.
        storeSession({tree.path(QStringLiteral("l"))}, {tree.path(QStringLiteral("r"))});
        AppState &state = makeState();
        state.leftPane()->reload();
        state.rightPane()->reload();
        // ASSERT here stops the test if a listing never arrives.
        ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
        ASSERT_TRUE(panetest::waitForListing(*state.rightPane()));
        bar = std::make_unique<FunctionKeyBar>(state, scale);
        bar->resize(1000, 30);
        bar->show();
    }

    void TearDown() override
    {
        // The bar is destroyed before the fixture tears the state down, because the bar was built
        // on that state.
        bar.reset();
        AppStateFixture::TearDown();
    }

    // The accessible description holds the help text followed by a Shortcut line.
    QString help(int index) const { return bar->caps().at(index)->accessibleDescription(); }

    TempTree tree;
    InterfaceScale scale;
    std::unique_ptr<FunctionKeyBar> bar;
};

} // namespace

TEST_F(FunctionKeyBarTest, TenCapsWithTheirKeysTitlesAndHelp)
{
    QStringList keys;
    QStringList titles;
    for (FunctionKeyCap *cap : bar->caps()) {
        keys.append(cap->key());
        titles.append(cap->title());
    }
    EXPECT_EQ(keys,
              (QStringList{"Ctrl+B", "Ctrl+Shift+B", "F3", "F4", "F5", "F6", "Shift+F6", "F7", "F8", "Shift+F4"}));
    EXPECT_EQ(titles,
              (QStringList{"Favorite", "Favorites", "View", "Open", "Copy", "Move", "Rename", "New folder", "Trash",
                           "Terminal"}));
    EXPECT_EQ(help(2), QStringLiteral("View\nShortcut: F3"));
    EXPECT_EQ(help(1), QStringLiteral("Browse and filter favorite folders\nShortcut: Ctrl+Shift+B"));
    EXPECT_EQ(help(0),
              QStringLiteral("Add the active folder to favorites; Shift-click to browse favorites\n"
                             "Shortcut: Ctrl+B; Ctrl+Shift+B opens favorites"));

    // Sizes follow the scale: caps at least 21 high, padding 2, spacing 1.
    QLayout *layout = bar->layout();
    // At scale 1.0 the layout uses spacing 1, a 2 px margin on each side and a cap height of at
    // least 21.
    EXPECT_EQ(layout->spacing(), 1);
    EXPECT_EQ(layout->contentsMargins(), QMargins(2, 2, 2, 2));
    EXPECT_GE(bar->caps().at(4)->sizeHint().height(), 21);
    // At 0.7 the cap shrinks below 21 but stays at least 14, since 21 × 0.7 is 14.7.
    scale.setValue(0.7);
    EXPECT_GE(bar->caps().at(4)->sizeHint().height(), 14);
    EXPECT_LT(bar->caps().at(4)->sizeHint().height(), 21);
}

TEST_F(FunctionKeyBarTest, TheFavouriteCapTogglesAndShiftClickBrowses)
{
    AppState &state = *m_state;
    FunctionKeyCap *star = bar->favoriteCap();
    QTest::mouseClick(star, Qt::LeftButton);
    EXPECT_TRUE(state.isActiveFolderFavorite());
    EXPECT_TRUE(star->isLit());
    EXPECT_EQ(star->title(), QStringLiteral("Unfavourite"));
    EXPECT_TRUE(help(0).startsWith(QStringLiteral("Remove the active folder from favorites; Shift-click")));

    // Shift-click opens the browser and leaves the favourites alone, lit or not.
    for (int round = 0; round < 2; ++round) {
        // Round 0 starts lit and round 1 starts unlit, because round 0 ends with a plain click
        // that clears the favourite. Clearing the presentation first makes each check see only the
        // shift-click.
        const QList<FavoriteFolder> before = state.favoriteFolders();
        state.setFavoritesPresentation(std::nullopt);
        QTest::mouseClick(star, Qt::LeftButton, Qt::ShiftModifier);
        EXPECT_EQ(state.favoritesPresentation(), FavoritesPresentation::browser);
        EXPECT_EQ(state.favoriteFolders(), before);
        if (round == 0)
            QTest::mouseClick(star, Qt::LeftButton);
    }
    EXPECT_FALSE(star->isLit());
    EXPECT_EQ(star->title(), QStringLiteral("Favorite"));

    // The other pane's folder is not a favourite: switching sides follows it.
    QTest::mouseClick(star, Qt::LeftButton);
    // Switching to the right pane, whose folder r is not a favourite, unlights the star.
    EXPECT_TRUE(star->isLit());
    state.setActiveSide(PaneSide::right);
    EXPECT_FALSE(star->isLit());
}

TEST_F(FunctionKeyBarTest, CapsActAsTheirKeysAndOnlyTwoEverLight)
{
    AppState &state = *m_state;
    state.leftPane()->setSelection({tree.path(QStringLiteral("l/a.txt"))});
    // F5 copies the selection into the other pane's folder. The test waits for r/a.txt because the
    // copy does not finish within the click.
    QTest::mouseClick(bar->caps().at(4), Qt::LeftButton); // F5 Copy
    EXPECT_TRUE(testutil::waitUntil([&] { return QFileInfo::exists(tree.path(QStringLiteral("r/a.txt"))); }));

    // With nothing selected the command reports it; the cap checks nothing.
    state.leftPane()->setSelection({});
    QTest::mouseClick(bar->caps().at(8), Qt::LeftButton); // F8 Trash
    ASSERT_TRUE(state.notice().has_value());
    EXPECT_EQ(state.notice()->title, QStringLiteral("Nothing selected"));

    // Cap 1 opens the favourites browser.
    QTest::mouseClick(bar->caps().at(1), Qt::LeftButton);
    EXPECT_EQ(state.favoritesPresentation(), FavoritesPresentation::browser);

    // The terminal cap follows the active pane.
    QTest::mouseClick(bar->terminalCap(), Qt::LeftButton);
    // The terminal cap lights only while the active pane shows its terminal.
    EXPECT_TRUE(state.leftPane()->terminalVisible());
    EXPECT_TRUE(bar->terminalCap()->isLit());
    state.setActiveSide(PaneSide::right);
    EXPECT_FALSE(bar->terminalCap()->isLit());
    state.setActiveSide(PaneSide::left);
    EXPECT_TRUE(bar->terminalCap()->isLit());
    // Closes the terminal again so the lit check below starts from a dark bar.
    state.leftPane()->toggleTerminal();

    // Caps 1 to 8 never light; only the star at 0 and the terminal at 9 can.
    for (int i = 1; i < 9; ++i)
        EXPECT_FALSE(bar->caps().at(i)->isLit()) << i;
}

TEST_F(FunctionKeyBarTest, EveryCapKeepsItsNaturalWidthDownToTheWindowsSmallestWidth)
{
    // The bar spans the window; at its smallest width the effective scale is
    // at most 1.0, and at a chosen scale s a window s times as wide keeps s.
    AppState &state = *m_state;
    // Both titles are tried because Unfavourite is the longer one and widens the star.
    for (const bool favorite : {false, true}) {
        if (state.isActiveFolderFavorite() != favorite)
            state.toggleFavoriteForActiveFolder(); // "Unfavourite" is the longer title
        for (const double s : {0.7, 1.0, 1.5}) {
            SCOPED_TRACE(testing::Message() << "scale " << s << (favorite ? " lit" : ""));
            scale.setValue(s);
            // The width is ceil(s × 640): 448 at 0.7, 640 at 1.0 and 960 at 1.5.
            const int width = int(std::ceil(s * 640));
            bar->resize(width, bar->heightForWidth(width));
            // Posted events are flushed and the layout is activated so the caps' geometry reflects
            // the new size before it is read.
            QCoreApplication::sendPostedEvents();
            bar->layout()->activate();
            const QRect inside = bar->contentsRect();
            for (FunctionKeyCap *cap : bar->caps()) {
                EXPECT_GE(cap->width(), cap->sizeHint().width()) << cap->key().toStdString();
                EXPECT_TRUE(inside.contains(cap->geometry())) << cap->key().toStdString();
            }
        }
    }
    // A wide bar keeps one row and shares the rest out equally.
    scale.setValue(1.0);
    bar->resize(3000, bar->heightForWidth(3000));
    bar->layout()->activate();
    // One row is a cap's height plus the 2 px top and bottom margins.
    const int oneRow = bar->caps().at(0)->height() + 4;
    EXPECT_EQ(bar->heightForWidth(3000), oneRow);
    const QList<FunctionKeyCap *> caps = bar->caps();
    for (FunctionKeyCap *cap : caps) {
        EXPECT_EQ(cap->y(), caps.at(0)->y());
        // Each cap's width beyond its natural width matches cap 2's within 1 px, which allows for
        // the remainder of equal sharing.
        EXPECT_NEAR(cap->width() - cap->sizeHint().width(), caps.at(2)->width() - caps.at(2)->sizeHint().width(), 1);
    }
}

TEST(KeyCapRowLayoutTest, NaturalWidthsFirstThenRowsThatHoldThem)
{
    // In one row the natural widths need 280 plus three 1 px spacings, 283 in all.
    const QList<int> natural{100, 40, 60, 80};
    // At 300 the extra 17 is shared as 5, 4, 4, 4. At 200 the split {100,40}{60,80} makes both
    // rows 141, against 182 for {100}{40,60,80}, and each row then grows to 200. At 100 no two
    // caps fit together, since 40 + 1 + 60 = 101.
    const struct {
        const char *name;
        int available;
        QList<QList<int>> expected;
    } cases[] = {
        {"one row, the rest shared equally", 300, {{105, 44, 64, 84}}},
        {"exactly the natural widths", 283, {{100, 40, 60, 80}}},
        {"two rows split where the wider row is narrowest", 200, {{130, 69}, {90, 109}}},
        {"a row per cap", 100, {{100}, {100}, {100}, {100}}},
        {"narrower than a cap: it gives way", 90, {{90}, {90}, {90}, {90}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeyCapRowLayout::arrange(natural, 1, c.available), c.expected);
    }
    // An empty list of caps gives no rows.
    EXPECT_TRUE(KeyCapRowLayout::arrange({}, 1, 100).isEmpty());
}
