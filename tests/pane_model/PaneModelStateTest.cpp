/*
 * Tests the state a PaneModel starts in and reports back: how a stored session becomes tabs, what
 * a new pane shows before its first reload, how a search tab is stored in the session, and how a
 * tab's title is chosen. Each pane is built through makePane with a FakeTerminal and a
 * FolderSizeService.
 */
#include "PaneModelTestSupport.h"

#include "pane_model/PaneTab.h"
#include "pane_model/SearchMatch.h"

#include <gtest/gtest.h>

using namespace panetest;

namespace {

std::unique_ptr<PaneModel> makePane(const QString &location, const std::optional<PaneSessionState> &session,
                                    FolderSizeService *service)
{
    // The terminal log is created here and no test reads it.
    auto log = std::make_shared<FakeTerminal::Log>();
    return std::make_unique<PaneModel>(location, session, service, false, std::make_unique<FakeTerminal>(log));
}

TEST(PaneModelState, TabsComeFromTheStoredSessionWithTheIndexClamped)
{
    FolderSizeService service(300);
    struct Case {
        const char *label;
        std::optional<PaneSessionState> session;
        QStringList locations;
        qsizetype active;
    };
    const QString start = QStringLiteral("/start/here/");
    // Traces: with {"/a", "", "/b"} the empty path is dropped, leaving two tabs, so index 5 clamps
    // to 1 and -2 clamps to 0. When no path is left, the start location, without its trailing
    // slash, becomes the only tab. "." and ".." are resolved, and the largest qint64 index clamps
    // to 0 when there is one tab.
    const Case cases[] = {
        {"index above range", PaneSessionState{{"/a", "", "/b"}, 5}, {"/a", "/b"}, 1},
        {"negative index", PaneSessionState{{"/a", "", "/b"}, -2}, {"/a", "/b"}, 0},
        {"only empty paths", PaneSessionState{{"", ""}, 1}, {"/start/here"}, 0},
        {"empty list", PaneSessionState{{}, 0}, {"/start/here"}, 0},
        {"no session", std::nullopt, {"/start/here"}, 0},
        {"paths standardized", PaneSessionState{{"/x/./y/", "/x/../z"}, 1}, {"/x/y", "/z"}, 1},
        {"huge index", PaneSessionState{{"/a"}, std::numeric_limits<qint64>::max()}, {"/a"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        auto pane = makePane(start, c.session, &service);
        QStringList locations;
        for (const PaneTab &tab : pane->tabs()) {
            locations.append(tab.location);
            // Every tab made from a session starts with a history holding only its own location,
            // at index 0, with no title override.
            EXPECT_EQ(tab.history, QStringList{tab.location});
            EXPECT_EQ(tab.historyIndex, 0);
            EXPECT_FALSE(tab.titleOverride);
            EXPECT_FALSE(tab.isSearchResults());
        }
        EXPECT_EQ(locations, c.locations);
        EXPECT_EQ(pane->activeTabID(), pane->tabs().at(c.active).id);
        EXPECT_EQ(pane->sessionState().activeTabIndex, c.active);
    }
}

TEST(PaneModelState, AFreshPaneListsNothingUntilReloaded)
{
    FolderSizeService service(300);
    TempTree tree;
    tree.file(QStringLiteral("a"));
    auto pane = makePane(tree.root(), std::nullopt, &service);
    int listings = 0;
    pane->setListerForTesting([&listings](const QString &folder, bool hidden) {
        ++listings;
        return FileSystemService::contents(folder, hidden);
    });
    // Events are processed before the checks, so nothing the constructor queued can start a
    // listing; the lister counts 0 until reload().
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane->items().isEmpty());
    EXPECT_FALSE(pane->cursorURL());
    EXPECT_FALSE(pane->isLoading());
    EXPECT_FALSE(pane->errorMessage());
    EXPECT_EQ(listings, 0);
    EXPECT_EQ(pane->sort(), FileSort::name);
    EXPECT_TRUE(pane->ascending());
    EXPECT_EQ(pane->viewMode(), PaneViewMode::list);
    EXPECT_EQ(pane->gridIconSize(), 54);
    EXPECT_EQ(pane->gridColumnCount(), 1);
    EXPECT_EQ(pane->terminalHeight(), 165);
    EXPECT_EQ(pane->visibleListColumns(), defaultFileListColumns());
    // The width list has 11 entries, covering every column whether it is shown or not.
    EXPECT_EQ(pane->listColumnWidths().size(), 11);

    pane->reload();
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_EQ(listings, 1);
    EXPECT_EQ(names(pane->items()), QStringList{QStringLiteral("a")});
}

TEST(PaneModelState, SessionStateStoresSearchTabsAsTheirRoot)
{
    FolderSizeService service(300);
    TempTree tree;
    tree.folder(QStringLiteral("ruz"));
    tree.file(QStringLiteral("ruz/report.txt"));
    auto pane = makePane(tree.root(), std::nullopt, &service);
    const auto item = FileItem::load(tree.path(QStringLiteral("ruz/report.txt")));
    ASSERT_TRUE(item);
    // The search root "ruz/." is standardized. The session stores that root in place of the
    // results, so restoring it gives a plain folder tab. The search tab is appended after the
    // start tab, which makes it index 1.
    pane->showSearchResults({SearchMatch{*item, false}}, QStringLiteral("report"), tree.path(QStringLiteral("ruz/.")));
    const PaneSessionState state = pane->sessionState();
    EXPECT_EQ(state.folderPaths, QStringList({tree.root(), tree.path(QStringLiteral("ruz"))}));
    EXPECT_EQ(state.activeTabIndex, 1);
}

TEST(PaneTab, TitleRules)
{
    // The title is the last path component, and a trailing slash is ignored. "/" is titled "File
    // System". An override wins over both. Each make() gives a new id, even for the same location.
    PaneTab tab = PaneTab::make(QStringLiteral("/Users/ruz/Documents/"));
    EXPECT_EQ(tab.title(), QStringLiteral("Documents"));
    tab = PaneTab::make(QStringLiteral("/"));
    EXPECT_EQ(tab.title(), QStringLiteral("File System"));
    tab.titleOverride = QStringLiteral("Search: x");
    EXPECT_EQ(tab.title(), QStringLiteral("Search: x"));
    EXPECT_NE(PaneTab::make(QStringLiteral("/a")).id, PaneTab::make(QStringLiteral("/a")).id);
}

} // namespace
