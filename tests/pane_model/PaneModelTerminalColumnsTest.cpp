/*
 * Checks how a PaneModel drives its shell panel and how it clamps the panel's height and the list
 * column widths. The fixture builds a temporary tree with folders A, B and C, and gives the pane a
 * FakeTerminal. It keeps the shared Log so the test can read it, and flip `running`, after the
 * pane has taken ownership of the terminal. Folder changes finish asynchronously, so each check
 * first waits for the pending listing. Only then are the recorded starts, folder-change lines and
 * handler installs compared.
 */
#include "PaneModelTestSupport.h"

#include "pane_model/SearchMatch.h"
#include "pane_model/TerminalSession.h"
#include "platform/terminal/TerminalEmulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace panetest;

namespace {

class PaneModelTerminal : public ::testing::Test
{
protected:
    // The folders are made before the pane exists, so every listing the tests trigger finds them
    // on disk.
    void SetUp() override
    {
        for (const char *name : {"A", "B", "C"})
            tree.folder(QString::fromLatin1(name));
        pane = std::make_unique<PaneModel>(tree.root(), std::nullopt, &service, false,
                                           std::make_unique<FakeTerminal>(log));
    }
    QString at(const char *name) const { return tree.path(QString::fromLatin1(name)); }

    TempTree tree;
    FolderSizeService service{300};
    std::shared_ptr<FakeTerminal::Log> log = std::make_shared<FakeTerminal::Log>();
    // Declared last, so it is destroyed first, while the service and tree it was given still
    // exist.
    std::unique_ptr<PaneModel> pane;
};

// The first show starts one shell at the root without a change line. Hiding leaves the shell
// running, and navigating while hidden sends nothing. Showing again sends the current folder to
// the running shell instead of starting a second one.
TEST_F(PaneModelTerminal, ShowingStartsOneShellAndLaterSendsTheFolder)
{
    pane->toggleTerminal();
    EXPECT_TRUE(pane->terminalVisible());
    EXPECT_EQ(log->starts, QStringList{tree.root()});
    EXPECT_TRUE(log->directoryChanges.isEmpty());

    pane->toggleTerminal(); // hidden: the shell keeps running
    EXPECT_TRUE(log->running);
    pane->navigate(at("A")); // nothing sent while hidden
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_TRUE(log->directoryChanges.isEmpty());
    pane->toggleTerminal();
    EXPECT_EQ(log->starts.size(), 1);
    EXPECT_EQ(log->directoryChanges, QStringList{at("A")});
    EXPECT_EQ(log->handlerInstalls, 2); // replaced each time, never added
}

// Each step starts from the state the previous step left, so the table must run in order. Only a
// change of the active tab's folder is sent to the shell; reloading, listing search results and a
// failed navigation send nothing.
TEST_F(PaneModelTerminal, EveryChangeOfTheActiveFolderFollowsButSearchAndReorderDoNot)
{
    pane->toggleTerminal();
    struct Step {
        const char *label;
        std::function<void()> action;
        QStringList sent; // folders sent by this step
    };
    // Kept so a later step can return to the root tab by its ID.
    const QUuid first = pane->activeTabID();
    const Step steps[] = {
        {"navigate", [&] { pane->navigate(at("A")); }, {at("A")}},
        {"up", [&] { pane->goUp(); }, {tree.root()}},
        {"back", [&] { pane->goBack(); }, {at("A")}},
        {"forward", [&] { pane->goForward(); }, {tree.root()}},
        {"new tab", [&] { pane->addTab(at("B")); }, {at("B")}},
        {"select tab", [&] { pane->selectTab(first); }, {tree.root()}},
        {"reorder",
         [&] {
             // Adding C already sends C; moving it to index 1 must add no second line, so the
             // expected list holds C once.
             pane->addTab(at("C"));
             pane->moveTab(pane->activeTabID(), 1);
         },
         {at("C")}},
        {"close active", [&] { pane->closeTab(pane->activeTabID()); }, {at("B")}},
        {"reload", [&] { pane->reload(); }, {}},
        {"search results", [&] { pane->showSearchResults({}, QStringLiteral("x"), at("C")); }, {}},
        {"detach active", [&] { pane->detachTab(pane->activeTabID()); }, {at("B")}},
        {"adopt",
         [&] {
             pane->adoptTab(DetachedPaneTab{PaneTab::make(at("C")), false}, 1);
         },
         {at("C")}},
        {"missing folder", [&] { pane->navigate(at("missing")); }, {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.label);
        log->directoryChanges.clear();
        step.action();
        // Waited on after every step, even those that start no listing, because a navigation's
        // folder is sent only once its listing has answered.
        ASSERT_TRUE(waitForListing(*pane)); // a navigation follows once its folder answered
        EXPECT_EQ(log->directoryChanges, step.sent);
    }
    // After the shell ended nothing is sent and nothing starts it again but showing the panel.
    log->running = false;
    log->directoryChanges.clear();
    pane->navigate(at("A"));
    ASSERT_TRUE(waitForListing(*pane));
    pane->selectTab(first);
    EXPECT_TRUE(log->directoryChanges.isEmpty());
    EXPECT_EQ(log->starts.size(), 1);
    pane->toggleTerminal();
    pane->toggleTerminal();
    EXPECT_EQ(log->starts.size(), 2);
    EXPECT_EQ(log->starts.last(), tree.root());
}

// The installed handler stands in for the shell reporting its folder. The first report navigates
// with a history entry and is echoed back once. A repeat of the current folder adds neither
// history nor a line.
TEST_F(PaneModelTerminal, AReportedFolderMovesThePaneOnce)
{
    pane->toggleTerminal();
    ASSERT_TRUE(log->handler);
    log->directoryChanges.clear();
    log->handler(at("B"));
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_EQ(pane->activeTab().location, at("B"));
    EXPECT_EQ(pane->activeTab().history, QStringList({tree.root(), at("B")}));
    EXPECT_EQ(log->directoryChanges, QStringList{at("B")}); // the pane answers with the folder
    log->handler(at("B"));                                  // the shell's echo changes nothing
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_EQ(pane->activeTab().history.size(), 2);
    EXPECT_EQ(log->directoryChanges.size(), 1);
    log->handler(at("gone")); // a folder that does not exist only shows the error
    ASSERT_TRUE(testutil::waitUntil([&] { return !pane->isNavigationPending(); }));
    EXPECT_EQ(pane->activeTab().location, at("B"));
    // The failed move leaves the location at B and sets the error.
    EXPECT_TRUE(pane->errorMessage());

    // The handler holds the pane weakly.
    auto handler = log->handler;
    pane.reset();
    handler(at("A"));
}

// Uses the pane's real terminal session rather than a FakeTerminal. `onDirectoryChange` is only
// set once the panel is first shown.
TEST(PaneModelTerminalSession, TheApplicationPaneDrivesItsTerminalSession)
{
    TempTree tree;
    tree.folder(QStringLiteral("A"));
    FolderSizeService service(300);
    PaneModel pane(tree.root(), std::nullopt, &service, false);
    TerminalSession *session = pane.terminal();
    ASSERT_NE(session, nullptr);
    ASSERT_NE(session->terminal(), nullptr);
    EXPECT_FALSE(session->onDirectoryChange);
    bool shellReported = false;
    QObject::connect(session->terminal(), &TerminalEmulator::currentDirectoryReported, session,
                     [&] { shellReported = true; });
    pane.toggleTerminal();
    ASSERT_TRUE(session->onDirectoryChange);
    // The shell says where it started first; a report of that folder arriving
    // after the move would (rightly) move the pane back. The terminal passes
    // the report on as it comes; the session looks at it and tells the pane
    // from the event loop.
    ASSERT_TRUE(testutil::waitUntil([&] { return shellReported && !session->hasPendingFolderNotes(); }));
    // Flushes posted events so the shell's own report of its start folder reaches the pane before
    // the manual move to A; otherwise that late report would move the pane back.
    QCoreApplication::sendPostedEvents();
    session->onDirectoryChange(tree.path(QStringLiteral("A")));
    ASSERT_TRUE(waitForListing(pane));
    EXPECT_EQ(pane.activeTab().location, tree.path(QStringLiteral("A")));
}

// The stored height is kept between 90 and the smaller of `maximum` and 900, and never below 90.
// So (500, 40) gives 90, (1000, 2000) gives 900, and a NaN in either argument gives 90.
TEST(PaneModelTerminalHeight, KeptWithinItsLimits)
{
    FolderSizeService service(300);
    PaneModel pane(QStringLiteral("/"), std::nullopt, &service, false,
                   std::make_unique<FakeTerminal>(std::make_shared<FakeTerminal::Log>()));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double height, maximum, expected;
    };
    const Case cases[] = {
        {50, 2000, 90},  {500, 300, 300}, {500, 40, 90},  {1000, 2000, 900},
        {200, 900, 200}, {nan, 500, 90},  {300, nan, 90},
    };
    for (const Case &c : cases) {
        pane.setTerminalHeight(c.height, c.maximum);
        EXPECT_EQ(pane.terminalHeight(), c.expected) << c.height << " " << c.maximum;
    }
    SignalCounter changes(&pane, &PaneModel::terminalHeightChanged);
    // The last case left 90 stored, and clamping (10, 10) gives 90 again, so no change signal is
    // expected.
    pane.setTerminalHeight(10, 10); // 90 again
    EXPECT_EQ(changes.count(), 0);
    pane.setTerminalHeight(91, 100);
    EXPECT_EQ(changes.count(), 1);
}

TEST(PaneModelColumns, VisibilityWidthsAndMinimumListWidth)
{
    FolderSizeService service(300);
    PaneModel pane(QStringLiteral("/"), std::nullopt, &service, false,
                   std::make_unique<FakeTerminal>(std::make_shared<FakeTerminal::Log>()));
    // Default columns give 148 + 115 + 83 + 135 = 481.
    EXPECT_EQ(pane.minimumListWidth(), 481); // 148 + 115 + 83 + 135

    // Hiding the sort column sorts by name, ascending; hiding another keeps the sort.
    pane.setSort(FileSort::size);
    pane.setAscending(false);
    // Hiding kind, which is not the sort column, leaves size descending untouched.
    pane.setListColumn(FileListColumn::kind, false);
    EXPECT_EQ(pane.sort(), FileSort::size);
    EXPECT_FALSE(pane.ascending());
    pane.setListColumn(FileListColumn::size, false);
    EXPECT_EQ(pane.sort(), FileSort::name);
    EXPECT_TRUE(pane.ascending());
    EXPECT_EQ(pane.visibleListColumns(), QSet<FileListColumn>{FileListColumn::modified});

    // Showing a visible column changes nothing.
    SignalCounter visible(&pane, &PaneModel::visibleListColumnsChanged);
    pane.setListColumn(FileListColumn::modified, true);
    EXPECT_EQ(visible.count(), 0);
    EXPECT_EQ(pane.visibleListColumns(), QSet<FileListColumn>{FileListColumn::modified});

    // Each column keeps its own range. Size stores at least 52 and version at least 60, and 420 is
    // the cap. NaN stores 80 for comments, minus infinity stores 96 for modified, and plus
    // infinity stores the 420 cap.
    struct Case {
        FileListColumn column;
        double width, stored;
    };
    const Case cases[] = {
        {FileListColumn::size, 10, 52},
        {FileListColumn::size, 52, 52},
        {FileListColumn::version, 59.9, 60},
        {FileListColumn::kind, 1000, 420},
        {FileListColumn::tags, 200.5, 200.5},
        {FileListColumn::comments, std::numeric_limits<double>::quiet_NaN(), 80},
        {FileListColumn::modified, -std::numeric_limits<double>::infinity(), 96},
        {FileListColumn::created, std::numeric_limits<double>::infinity(), 420},
    };
    for (const Case &c : cases) {
        pane.setListColumnWidth(c.column, c.width);
        EXPECT_EQ(pane.listColumnWidth(c.column), c.stored) << rawValue(c.column).toStdString() << " " << c.width;
    }
    SignalCounter widths(&pane, &PaneModel::listColumnWidthsChanged);
    // 5000 clamps to the 420 already stored, so no signal; 400 is a real change and emits once.
    pane.setListColumnWidth(FileListColumn::kind, 5000); // 420 again
    EXPECT_EQ(widths.count(), 0);
    pane.setListColumnWidth(FileListColumn::kind, 400);
    EXPECT_EQ(widths.count(), 1);

    for (FileListColumn column : allFileListColumns())
        pane.setListColumn(column, true);
    // With every column shown the minimum is 560; with none it falls to 148. Showing only tags
    // adds its stored 200.5 plus 5.
    EXPECT_EQ(pane.minimumListWidth(), 560);
    for (FileListColumn column : allFileListColumns())
        pane.setListColumn(column, false);
    EXPECT_EQ(pane.minimumListWidth(), 148);
    pane.setListColumn(FileListColumn::tags, true);
    EXPECT_EQ(pane.minimumListWidth(), 148 + 200.5 + 5);
}

} // namespace
