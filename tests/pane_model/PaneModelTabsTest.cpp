/*
 * Tests how PaneModel moves, closes, detaches, adopts, selects, adds and reveals tabs, how it
 * shows search results in a tab, and which changes reach the session callback. The fixture opens a
 * pane with four folder tabs A to D; each folder holds one file named "in-" plus its name. Each
 * time the session callback runs, it records the tab locations and the active tab id in `calls`. A
 * test can then check both how often the callback ran and what state it saw. The helpers name tabs
 * by folder name and read the pane's current tabs on every call.
 */
#include "PaneModelTestSupport.h"

#include "pane_model/SearchMatch.h"
#include "platform/PathNames.h"

#include <gtest/gtest.h>

#include <limits>

using namespace panetest;

namespace {

// What the session callback saw at the moment it was called.
struct SessionCall {
    QStringList locations;
    QUuid activeTabID;
};

class PaneModelTabs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *name : {"A", "B", "C", "D"}) {
            tree.folder(QString::fromLatin1(name));
            tree.file(QString::fromLatin1(name) + QStringLiteral("/in-") + QString::fromLatin1(name));
        }
        pane = makePane(PaneSessionState{{at("A"), at("B"), at("C"), at("D")}, 0});
    }

    // The callback reads the model through a raw pointer at call time, so each SessionCall shows
    // the tabs as they were when the pane called back. Every pane made here shares one terminal
    // log.
    std::unique_ptr<PaneModel> makePane(const std::optional<PaneSessionState> &session)
    {
        auto model = std::make_unique<PaneModel>(tree.root(), session, &service, false,
                                                 std::make_unique<FakeTerminal>(terminal));
        PaneModel *raw = model.get();
        model->setOnSessionChange([this, raw] {
            SessionCall call;
            for (const PaneTab &tab : raw->tabs())
                call.locations.append(tab.location);
            call.activeTabID = raw->activeTabID();
            calls.append(call);
        });
        return model;
    }

    QString at(const char *name) const { return tree.path(QString::fromLatin1(name)); }
    // Returns a null QUuid when no tab shows that folder, as for "X". Tests use this to check that
    // operations given an unknown id do nothing.
    QUuid idOf(const char *name) const
    {
        for (const PaneTab &tab : pane->tabs()) {
            if (tab.location == at(name))
                return tab.id;
        }
        return {};
    }
    QStringList order() const
    {
        QStringList result;
        for (const PaneTab &tab : pane->tabs())
            result.append(PathNames::fileName(tab.location));
        return result;
    }
    QString active() const { return PathNames::fileName(pane->activeTab().location); }

    TempTree tree;
    FolderSizeService service{300};
    std::shared_ptr<FakeTerminal::Log> terminal = std::make_shared<FakeTerminal::Log>();
    std::unique_ptr<PaneModel> pane;
    QList<SessionCall> calls;
};

TEST_F(PaneModelTabs, MoveKeepsTheFirstTabPinned)
{
    struct Case {
        const char *tab;
        qsizetype destination;
        bool moved;
        QStringList order;
    };
    // The destination is a slot between tabs, counted before the move. Moving B to 3 puts it
    // before D: A C B D. Moving B to 2 or 1 leaves it where it is, so nothing is reported. Slot 0,
    // and -7, clamp to 1 behind the pinned A. 99 and the largest value go to the end. A never
    // moves, and the null id of X matches no tab.
    const Case cases[] = {
        {"B", 3, true, {"A", "C", "B", "D"}},
        {"B", 2, false, {"A", "B", "C", "D"}},
        {"B", 1, false, {"A", "B", "C", "D"}},
        {"D", 0, true, {"A", "D", "B", "C"}},
        {"D", -7, true, {"A", "D", "B", "C"}},
        {"C", 99, true, {"A", "B", "D", "C"}},
        {"C", std::numeric_limits<qsizetype>::max(), true, {"A", "B", "D", "C"}},
        {"A", 3, false, {"A", "B", "C", "D"}},
        {"X", 2, false, {"A", "B", "C", "D"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tab) + " to " + std::to_string(c.destination));
        pane = makePane(PaneSessionState{{at("A"), at("B"), at("C"), at("D")}, 2});
        calls.clear();
        const QUuid activeBefore = pane->activeTabID();
        EXPECT_EQ(pane->moveTab(idOf(c.tab), c.destination), c.moved);
        EXPECT_EQ(order(), c.order);
        // The callback runs exactly once for a real move and never for a refused one.
        EXPECT_EQ(calls.size(), c.moved ? 1 : 0);
        // A move keeps the active tab and starts no listing.
        EXPECT_EQ(pane->activeTabID(), activeBefore);
        EXPECT_FALSE(pane->isLoading()); // no listing
    }
    EXPECT_FALSE(pane->canMoveTab(idOf("A")));
    EXPECT_TRUE(pane->canMoveTab(idOf("B")));
    EXPECT_FALSE(pane->canMoveTab(QUuid::createUuid()));
}

TEST_F(PaneModelTabs, ClosingChoosesTheNextTabAndReportsLast)
{
    struct Case {
        QStringList tabs;
        const char *active;
        const char *close;
        QStringList order;
        const char *activeAfter;
    };
    // Closing the active last tab C activates the one before it, B. Closing the active middle tab
    // B activates the next one, C. Closing an inactive tab keeps the active one. The first tab can
    // be closed when another remains. A lone tab cannot be closed, and X matches no tab.
    const Case cases[] = {
        {{"A", "B", "C"}, "C", "C", {"A", "B"}, "B"},
        {{"A", "B", "C"}, "B", "B", {"A", "C"}, "C"},
        {{"A", "B", "C"}, "B", "A", {"B", "C"}, "B"},
        {{"A", "B"}, "A", "A", {"B"}, "B"},
        {{"A"}, "A", "A", {"A"}, "A"},
        {{"A", "B"}, "A", "X", {"A", "B"}, "A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("close ") + c.close + " with " + c.active + " active");
        QStringList paths;
        for (const QString &name : c.tabs)
            paths.append(tree.path(name));
        // The active index is the position of the active name in this case's list.
        pane = makePane(PaneSessionState{paths, c.tabs.indexOf(QString::fromLatin1(c.active))});
        pane->reload();
        ASSERT_TRUE(waitForListing(*pane));
        // Counts only the loading changes after the first listing has finished, so any count means
        // closing started a new listing.
        SignalCounter listings(pane.get(), &PaneModel::isLoadingChanged);
        calls.clear();
        pane->closeTab(idOf(c.close));
        EXPECT_EQ(order(), c.order);
        EXPECT_EQ(active(), QString::fromLatin1(c.activeAfter));
        const bool changed = c.order.size() != c.tabs.size();
        ASSERT_EQ(calls.size(), changed ? 1 : 0);
        if (changed) {
            // Called last: it sees the new tabs and the new active tab.
            EXPECT_EQ(calls.last().locations.size(), c.order.size());
            EXPECT_EQ(calls.last().activeTabID, pane->activeTabID());
        }
        // Only closing the active tab lists again.
        const bool closedActive = changed && QString::fromLatin1(c.close) == QString::fromLatin1(c.active);
        EXPECT_EQ(listings.count() > 0, closedActive);
    }
}

TEST_F(PaneModelTabs, DetachAndAdoptCarryTheFolderSizeChoice)
{
    pane->selectTab(idOf("C"));
    ASSERT_TRUE(waitForListing(*pane));
    // rememberForTab stores the folder-size choice on tab C itself, so it travels with the tab
    // when the tab is detached.
    pane->calculateFolderSizesForTab({.forceRefresh = true, .rememberForTab = true}); // switched on by hand for C
    EXPECT_TRUE(pane->folderSizesEnabledForActiveTab());

    // The first tab is pinned and an unknown id matches nothing; both give no tab, and the order
    // stays the same.
    EXPECT_FALSE(pane->detachTab(idOf("A"))); // pinned
    EXPECT_FALSE(pane->detachTab(QUuid::createUuid()));
    EXPECT_EQ(order(), QStringList({"A", "B", "C", "D"}));

    calls.clear();
    const PaneTab tabC = pane->activeTab();
    // Detaching the active C hands back the tab and its size choice, activates the next tab D, and
    // runs the callback once after the switch.
    std::optional<DetachedPaneTab> detached = pane->detachTab(idOf("C"));
    ASSERT_TRUE(detached);
    EXPECT_TRUE(detached->calculatesFolderSizes);
    EXPECT_EQ(detached->tab, tabC);
    EXPECT_EQ(order(), QStringList({"A", "B", "D"}));
    EXPECT_EQ(active(), QStringLiteral("D"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.last().activeTabID, pane->activeTabID());
    EXPECT_FALSE(pane->folderSizesEnabledForActiveTab());

    // The other pane adopts it where it is dropped, at 1 at the earliest.
    auto other = makePane(PaneSessionState{{at("B")}, 0});
    calls.clear();
    // Slot 0 is raised to 1 because the first tab is pinned. The adopted tab keeps its id and
    // history, becomes active, and brings its size choice along.
    other->adoptTab(*detached, 0);
    EXPECT_EQ(other->tabs().size(), 2);
    EXPECT_EQ(other->tabs().at(1).id, tabC.id);
    EXPECT_EQ(other->activeTabID(), tabC.id);
    EXPECT_EQ(other->activeTab().history, tabC.history);
    EXPECT_TRUE(other->folderSizesEnabledForActiveTab());
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.last().activeTabID, tabC.id);

    std::optional<DetachedPaneTab> plain = pane->detachTab(idOf("B"));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->calculatesFolderSizes);
    // The largest index appends the tab at the end. B had no size choice, so the active tab does
    // not calculate sizes.
    other->adoptTab(*plain, std::numeric_limits<qsizetype>::max());
    EXPECT_EQ(other->tabs().last().id, plain->tab.id);
    EXPECT_FALSE(other->folderSizesEnabledForActiveTab());
}

TEST_F(PaneModelTabs, SelectingTheActiveTabClearsTheFilterAndListsAgain)
{
    pane->reload();
    ASSERT_TRUE(waitForListing(*pane));
    pane->setFilterQuery(QStringLiteral("zz"));
    SignalCounter items(pane.get(), &PaneModel::itemsChanged);
    calls.clear();
    // Selecting the tab that is already active clears the filter and the cursor at once and runs
    // the callback. After the new listing, the cursor lands on "..", which for folder A is the
    // tree root.
    pane->selectTab(pane->activeTabID());
    EXPECT_TRUE(pane->filterQuery().isEmpty());
    EXPECT_FALSE(pane->cursorURL());
    EXPECT_EQ(calls.size(), 1);
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_EQ(items.count(), 1);
    EXPECT_EQ(pane->cursorURL(), tree.root()); // "..", the first row

    calls.clear();
    // An unknown id changes nothing and does not call back.
    pane->selectTab(QUuid::createUuid());
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(PaneModelTabs, AddTabAppendsAtTheActiveFolderOrTheGivenOne)
{
    pane->selectTab(idOf("B"));
    calls.clear();
    // Without arguments, a copy of the active folder B is appended and activated. The callback
    // runs after the switch, so it sees the new tab as active.
    pane->addTab();
    EXPECT_EQ(order(), QStringList({"A", "B", "C", "D", "B"}));
    EXPECT_EQ(pane->activeTabID(), pane->tabs().last().id);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.last().activeTabID, pane->tabs().last().id); // called after the switch

    // The trailing slash is dropped from the folder, and once the listing arrives the cursor is
    // put on the given entry.
    pane->addTab(at("C") + QStringLiteral("/"), at("C") + QStringLiteral("/in-C"));
    EXPECT_EQ(pane->activeTab().location, at("C"));
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_EQ(pane->cursorURL(), at("C") + QStringLiteral("/in-C"));
}

TEST_F(PaneModelTabs, RevealUsesAFolderTabAndPutsTheCursorOnTheEntry)
{
    tree.file(QStringLiteral("D/second"));
    pane->reload();
    ASSERT_TRUE(waitForListing(*pane));
    // D already has a folder tab, so that tab is reused ("/./" is standardized) and the tab count
    // stays at 4. After delivery, the cursor sits on the revealed entry.
    pane->revealInTab(at("D") + QStringLiteral("/./"), at("D") + QStringLiteral("/second"));
    EXPECT_EQ(pane->tabs().size(), 4);
    EXPECT_EQ(active(), QStringLiteral("D"));
    ASSERT_TRUE(deliverAllListings());
    EXPECT_FALSE(pane->isLoading());
    EXPECT_EQ(pane->cursorURL(), at("D") + QStringLiteral("/second"));

    // A folder that only a search-results tab shows gets a new tab.
    const auto hit = FileItem::load(at("B") + QStringLiteral("/in-B"));
    // Only the new search tab (the fifth) shows the root. Revealing the root therefore opens a
    // sixth, plain folder tab.
    pane->showSearchResults({SearchMatch{*hit, false}}, QStringLiteral("in"), tree.root());
    pane->revealInTab(tree.root());
    EXPECT_EQ(pane->tabs().size(), 6);
    EXPECT_FALSE(pane->activeTab().isSearchResults());
    EXPECT_EQ(pane->activeTab().location, tree.root());
}

TEST_F(PaneModelTabs, SearchResultsTab)
{
    const auto first = FileItem::load(at("C") + QStringLiteral("/in-C"));
    const auto second = FileItem::load(at("A") + QStringLiteral("/in-A"));
    ASSERT_TRUE(first && second);
    calls.clear();
    // The matches stay in the order given, in-C before in-A, and the root loses its trailing
    // slash. The tab is appended, activated and reported once, and the session stores its root.
    pane->showSearchResults({SearchMatch{*first, true}, SearchMatch{*second, false}}, QStringLiteral("report"),
                            tree.root() + QStringLiteral("/"));
    const PaneTab &tab = pane->activeTab();
    EXPECT_EQ(pane->tabs().last().id, tab.id);
    EXPECT_EQ(tab.title(), QStringLiteral("Search: report"));
    EXPECT_EQ(tab.location, tree.root());
    EXPECT_EQ(tab.history, QStringList{tree.root()});
    EXPECT_EQ(names(*tab.virtualItems), QStringList({QStringLiteral("in-C"), QStringLiteral("in-A")}));
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_EQ(names(pane->items()), QStringList({QStringLiteral("in-C"), QStringLiteral("in-A")}));
    // The first display row is "..", which points to the parent of the search root.
    EXPECT_EQ(pane->displayItems().at(0).url, PathNames::parentPath(tree.root())); // ".." of the root folder
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.last().activeTabID, tab.id);
    EXPECT_EQ(pane->sessionState().folderPaths.last(), tree.root());
}

TEST_F(PaneModelTabs, OnlyTabAndLocationChangesReachTheSessionCallback)
{
    // None of these calls changes a tab or a tab's location. goBack and goForward have no history
    // to move through here, and navigating to a missing folder leaves the location as it was, so
    // the callback never runs.
    pane->reload();
    ASSERT_TRUE(waitForListing(*pane));
    calls.clear();
    pane->reload();
    ASSERT_TRUE(waitForListing(*pane));
    pane->setFilterQuery(QStringLiteral("x"));
    pane->moveCursor(CursorMovement::down);
    pane->setSort(FileSort::kind);
    pane->setListColumn(FileListColumn::tags, true);
    pane->setTerminalHeight(300, 400);
    pane->toggleTerminal();
    pane->setAutomaticallyCalculatesFolderSizes(true);
    pane->goBack(); // at the first entry: nothing
    pane->goForward();
    pane->navigate(tree.path(QStringLiteral("missing")));
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_TRUE(calls.isEmpty());

    // Navigating to B, going back to A, going forward to B and going up to the root are four
    // location changes of the first tab. Each one calls back, and the last call already sees the
    // root.
    pane->navigate(at("B"));
    ASSERT_TRUE(waitForListing(*pane));
    pane->goBack();
    pane->goForward();
    pane->goUp();
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_EQ(calls.size(), 4);
    EXPECT_EQ(calls.last().locations.first(), tree.root()); // after the change
}

} // namespace
