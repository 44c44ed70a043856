/*
 * Tests the location bar over a real PaneModel on a temporary tree, and the places provider that
 * feeds its places menu. The fixture lists folder a before building the bar, so the bar starts on
 * a finished listing. submit types into the path field, submits it and waits for the listing that
 * the navigation starts. The bar's buttons, path field, slider and menus are checked against the
 * pane's history, location, hidden-file flag, view mode, icon size and sort, in both directions
 * where a test changes the model directly. The PlacesProvider tests parse mount tables given as
 * text, so only the last of their checks depends on the machine's own mounts.
 */
#include "pane_views/LocationBar.h"
#include "app/InterfaceScale.h"
#include "pane_model/FolderSizeService.h"
#include "pane_model/PaneModel.h"
#include "pane_model/PaneModelTestSupport.h"
#include "pane_model/PaneTab.h"
#include "pane_views/ControlTooltip.h"
#include "pane_views/PlacesProvider.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using panetest::TempTree;

class LocationBarFixture : public ::testing::Test
{
protected:
    // a/.hidden is there so the hidden-files toggle has exactly one entry to add.
    LocationBarFixture() : service(300)
    {
        tree.folder(QStringLiteral("a/b"));
        tree.folder(QStringLiteral("a/c"));
        tree.file(QStringLiteral("a/file"));
        tree.file(QStringLiteral("a/.hidden"));
        pane = std::make_unique<PaneModel>(tree.path(QStringLiteral("a")), std::nullopt, &service, false);
        // Listing before the bar exists means the bar is built over a pane that already has its
        // folder and items.
        list();
        bar = std::make_unique<LocationBar>(*pane, scale);
        bar->show();
    }
    void list()
    {
        pane->reload();
        ASSERT_TRUE(panetest::waitForListing(*pane));
    }
    // Sets the text the way a user would leave it and then submits it; relative text resolves
    // against the pane's current folder.
    void submit(const QString &text)
    {
        bar->pathField()->setText(text);
        bar->submitPath();
        ASSERT_TRUE(panetest::waitForListing(*pane));
    }

    TempTree tree;
    FolderSizeService service;
    InterfaceScale scale;
    std::unique_ptr<PaneModel> pane;
    std::unique_ptr<LocationBar> bar;
};

TEST_F(LocationBarFixture, BackForwardAndUpEnableWithTheHistoryAndTheFolder)
{
    // At first there is no history, so back and forward are off, while up is on because a has a
    // parent.
    EXPECT_FALSE(bar->backButton()->isEnabled());
    EXPECT_FALSE(bar->forwardButton()->isEnabled());
    EXPECT_TRUE(bar->upButton()->isEnabled());
    submit(QStringLiteral("b"));
    EXPECT_EQ(pane->activeTab().location, tree.path(QStringLiteral("a/b")));
    EXPECT_TRUE(bar->backButton()->isEnabled());
    bar->backButton()->click();
    ASSERT_TRUE(panetest::waitForListing(*pane));
    // Going back rewrites the field with the full path of the folder returned to.
    EXPECT_EQ(bar->pathField()->text(), tree.path(QStringLiteral("a")));
    EXPECT_TRUE(bar->forwardButton()->isEnabled());
    submit(QStringLiteral("/"));
    // The root has no parent, so up turns off.
    EXPECT_FALSE(bar->upButton()->isEnabled());
}

TEST_F(LocationBarFixture, TypedPathsOpenRelativeToTheFolderAndAMissingOneKeepsTheText)
{
    struct Case {
        QString typed;
        QString expected;
    };
    // The cases run in order against the same pane, so each relative one resolves against the
    // folder opened by the case before it. "../c" from a/b gives a/c, and "./" from a/c stays
    // there, with the field rewritten to the full path.
    const Case cases[] = {
        {QStringLiteral("~"), QDir::cleanPath(QDir::homePath())},
        {tree.path(QStringLiteral("a/b")), tree.path(QStringLiteral("a/b"))},
        {QStringLiteral("../c"), tree.path(QStringLiteral("a/c"))},
        {QStringLiteral("./"), tree.path(QStringLiteral("a/c"))}, // the same folder: the field is standardized
    };
    for (const Case &c : cases) {
        submit(c.typed);
        EXPECT_EQ(pane->activeTab().location, c.expected) << qPrintable(c.typed);
        EXPECT_EQ(bar->pathField()->text(), c.expected) << qPrintable(c.typed);
    }
    // None of these opens a folder: a path that does not exist, " b" with its leading space kept,
    // and text with a NUL character inside.
    for (const QString &missing :
         {QStringLiteral("/nonexistent/folder"), QStringLiteral(" b"), QStringLiteral("x\u0000y")}) {
        bar->pathField()->setText(missing);
        bar->submitPath();
        ASSERT_TRUE(testutil::waitUntil([&] { return !pane->isNavigationPending(); }));
        EXPECT_EQ(pane->errorMessage(), QStringLiteral("The folder no longer exists or cannot be opened."));
        // The typed text stays so it can be corrected, and the pane stays on a/c.
        EXPECT_EQ(bar->pathField()->text(), missing);
        EXPECT_EQ(pane->activeTab().location, tree.path(QStringLiteral("a/c")));
    }
    // Each of them was answered, also with the message already shown: what
    // is typed next stays while the folder stays.
    bar->pathField()->setText(QStringLiteral("half typed"));
    // Adding a tab opens the same folder, so the field is not rewritten.
    pane->addTab();
    ASSERT_TRUE(panetest::waitForListing(*pane));
    EXPECT_EQ(bar->pathField()->text(), QStringLiteral("half typed"));
}

TEST_F(LocationBarFixture, TypedTextIsReplacedOnlyWhenTheFolderChanges)
{
    bar->pathField()->setText(QStringLiteral("half typed"));
    // Neither a view mode change nor a new tab at the same folder counts as a change of folder.
    pane->setViewMode(PaneViewMode::grid);
    pane->addTab(); // a new tab at the same folder
    EXPECT_EQ(bar->pathField()->text(), QStringLiteral("half typed"));
    pane->navigate(tree.path(QStringLiteral("a/b")));
    // navigate alone leaves the field as it is; the listing of the new folder is what rewrites it.
    EXPECT_EQ(bar->pathField()->text(), QStringLiteral("half typed")); // until the folder answers
    ASSERT_TRUE(panetest::waitForListing(*pane));
    EXPECT_EQ(bar->pathField()->text(), tree.path(QStringLiteral("a/b")));
}

TEST_F(LocationBarFixture, HiddenFilesAndViewModeButtonsFollowTheModel)
{
    const qsizetype before = pane->items().size();
    EXPECT_FALSE(bar->hiddenFilesButton()->isChecked());
    EXPECT_EQ(bar->hiddenFilesButton()->accessibleDescription(),
              QStringLiteral("Show hidden files\nShortcut: Ctrl+Shift+."));
    bar->hiddenFilesButton()->click();
    ASSERT_TRUE(panetest::waitForListing(*pane));
    EXPECT_TRUE(pane->showHidden());
    // The one extra item is a/.hidden.
    EXPECT_EQ(pane->items().size(), before + 1);
    EXPECT_TRUE(bar->hiddenFilesButton()->isChecked());
    EXPECT_TRUE(bar->hiddenFilesButton()->accessibleDescription().startsWith(QStringLiteral("Hide hidden files")));

    EXPECT_TRUE(bar->listButton()->isChecked());
    // The sort button is hidden in list mode and shown in grid mode.
    EXPECT_TRUE(bar->sortButton()->isHidden());
    bar->gridButton()->click();
    EXPECT_EQ(pane->viewMode(), PaneViewMode::grid);
    EXPECT_FALSE(bar->sortButton()->isHidden());
    // A mode set on the model is reflected back in the bar's checked button.
    pane->setViewMode(PaneViewMode::list);
    EXPECT_TRUE(bar->listButton()->isChecked());
}

TEST_F(LocationBarFixture, TheIconSizeSliderNeverRoundsAShownSizeAndMovesInSteps)
{
    // Set in list mode, 54 is kept unchanged once the grid shows it. The slider's single step then
    // takes it from 54 to 56, and its maximum is 96.
    pane->setGridIconSize(54);
    pane->setViewMode(PaneViewMode::grid);
    EXPECT_EQ(pane->gridIconSize(), 54);
    bar->iconSizeSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(pane->gridIconSize(), 56);
    bar->iconSizeSlider()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(pane->gridIconSize(), 96);
}

TEST_F(LocationBarFixture, TheSortMenuPicksAKeyThenFlipsItsDirection)
{
    pane->setSortOrder(FileSort::name, false);
    // The menu is rebuilt before each lookup because its action texts depend on the current sort.
    // A text that is not found fails the test and reports that text.
    auto choose = [&](const QString &text) {
        bar->rebuildSortMenu();
        for (QAction *action : bar->sortMenu()->actions())
            if (action->text() == text)
                return action->trigger();
        FAIL() << qPrintable(text);
    };
    // From name descending, picking another key starts it ascending; picking the same key again
    // flips the direction.
    choose(QStringLiteral("Kind"));
    EXPECT_EQ(pane->sort(), FileSort::kind);
    EXPECT_TRUE(pane->ascending());
    choose(QStringLiteral("Kind"));
    EXPECT_FALSE(pane->ascending());
    bar->rebuildSortMenu();
    // The last action offers the direction opposite to the current one.
    EXPECT_EQ(bar->sortMenu()->actions().last()->text(), QStringLiteral("Use Ascending Order"));
}

TEST(PlacesProvider, VolumesComeFromTheMountTableWithoutPseudoFileSystems)
{
    // In mountinfo lines the mount point is the fifth field, with spaces escaped as \040, and the
    // file system type follows the " - " separator. proc, sysfs, devtmpfs and tmpfs are dropped,
    // nfs4 and fuse.sshfs are kept, and the line with too few fields is skipped.
    const QByteArray table = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                             "23 22 0:21 / /proc rw - proc proc rw\n"
                             "24 22 0:22 / /sys rw - sysfs sysfs rw\n"
                             "25 22 0:5 / /dev rw - devtmpfs udev rw\n"
                             "26 22 0:23 / /run rw - tmpfs tmpfs rw\n"
                             "27 22 8:17 / /run/media/me/USB\\040Stick rw - vfat /dev/sdb1 rw\n"
                             "28 22 0:40 / /mnt/nas rw - nfs4 nas:/export rw\n"
                             "29 22 0:41 / /home/me/a&b rw - fuse.sshfs me@host: rw\n"
                             "broken line\n";
    const QList<PlacesProvider::Place> places = PlacesProvider::volumesFromMountInfo(table);
    // Each place is a label, a path and a tooltip text. The label is the last path component, or
    // "/" for the root, and the escape becomes a space.
    const QList<PlacesProvider::Place> expected{
        {QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("Open /")},
        {QStringLiteral("USB Stick"), QStringLiteral("/run/media/me/USB Stick"), QStringLiteral("Open USB Stick")},
        {QStringLiteral("nas"), QStringLiteral("/mnt/nas"), QStringLiteral("Open nas")},
        {QStringLiteral("a&b"), QStringLiteral("/home/me/a&b"), QStringLiteral("Open a&b")},
    };
    EXPECT_EQ(places, expected);
}

TEST(PlacesProvider, TheRootIsListedWhenTheMountTableLacksIt)
{
    // A chroot or a container: the root is no mount point in the process's
    // view, and without /proc there is no table at all.
    const QByteArray chroot = "40 39 0:50 / /proc rw - proc proc rw\n"
                              "41 39 0:51 /srv/build/home /home rw - ext4 /dev/sda2 rw\n";
    // A table without / still gets the root, placed first, and an empty table gives the root
    // alone.
    const PlacesProvider::Place root{QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("Open /")};
    EXPECT_EQ(PlacesProvider::volumesFromMountInfo(chroot),
              (QList<PlacesProvider::Place>{root,
                                            {QStringLiteral("home"), QStringLiteral("/home"),
                                             QStringLiteral("Open home")}}));
    EXPECT_EQ(PlacesProvider::volumesFromMountInfo({}), QList<PlacesProvider::Place>{root});
    // On the running system the root appears exactly once, whether or not the table lists it.
    EXPECT_EQ(PlacesProvider::volumes().count(root), 1);
}

TEST_F(LocationBarFixture, ThePlacesMenuListsFoldersThenVolumesAndOpensThem)
{
    bar->rebuildPlacesMenu();
    const QList<QAction *> actions = bar->placesMenu()->actions();
    // Four folders, a separator and at least the root.
    ASSERT_GE(actions.size(), 6);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Home"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Desktop"));
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Documents"));
    EXPECT_EQ(actions[3]->text(), QStringLiteral("Downloads"));
    EXPECT_TRUE(actions[4]->isSeparator());
    const auto root = std::find_if(actions.begin() + 5, actions.end(),
                                   [](QAction *action) { return action->text() == QStringLiteral("/"); });
    ASSERT_NE(root, actions.end());
    // The tooltip is the place's text passed through controlTooltipRichText.
    EXPECT_EQ((*root)->toolTip(), controlTooltipRichText(QStringLiteral("Open /")));
    (*root)->trigger();
    ASSERT_TRUE(panetest::waitForListing(*pane));
    EXPECT_EQ(pane->activeTab().location, QStringLiteral("/"));
}

} // namespace
