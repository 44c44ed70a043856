#include "PaneModelTestSupport.h"

#include "pane_model/ListingPool.h"
#include "pane_model/SearchMatch.h"
#include "pane_model/SharedListings.h"
#include "platform/PathProbe.h"
#include "platform/WorkerPool.h"
#include "support/EventLoopGaps.h"
#include "support/HangingStat.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>

#include <sys/stat.h>

using namespace panetest;

namespace {

class PaneModelNavigation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *name : {"A", "B", "C", "D"}) {
            tree.folder(QString::fromLatin1(name));
            tree.file(QString::fromLatin1(name) + QStringLiteral("/in-") + QString::fromLatin1(name));
        }
        tree.file(QStringLiteral("plain.txt"));
        pane = std::make_unique<PaneModel>(tree.root(), std::nullopt, &service, false,
                                           std::make_unique<FakeTerminal>(terminal));
        pane->setOnSessionChange([this] { ++sessionChanges; });
        pane->setListerForTesting(gate.lister());
    }

    QString at(const char *name) const { return tree.path(QString::fromLatin1(name)); }
    // Navigates and waits until the folder has answered and is listed.
    void go(const QString &folder)
    {
        pane->navigate(folder);
        ASSERT_TRUE(waitForListing(*pane));
    }
    QStringList history() const { return pane->activeTab().history; }
    qsizetype historyIndex() const { return pane->activeTab().historyIndex; }

    TempTree tree;
    GateLister gate;
    FolderSizeService service{300};
    std::shared_ptr<FakeTerminal::Log> terminal = std::make_shared<FakeTerminal::Log>();
    std::unique_ptr<PaneModel> pane;
    int sessionChanges = 0;
};

TEST_F(PaneModelNavigation, HistoryIsCutAtTheCurrentEntryAndNeverRepeatsIt)
{
    const QString A = at("A"), B = at("B"), C = at("C"), D = at("D");
    go(A);
    go(B);
    go(C);
    EXPECT_EQ(history(), QStringList({tree.root(), A, B, C}));
    EXPECT_EQ(historyIndex(), 3);
    EXPECT_FALSE(pane->canGoForward());

    pane->goBack();
    pane->goBack();
    EXPECT_EQ(pane->activeTab().location, A);
    EXPECT_EQ(historyIndex(), 1);
    EXPECT_TRUE(pane->canGoForward());

    go(D); // the forward entries B and C are dropped
    EXPECT_EQ(history(), QStringList({tree.root(), A, D}));
    EXPECT_EQ(historyIndex(), 2);

    // The same folder again: no new entry, but it is listed again.
    ASSERT_TRUE(waitForListing(*pane));
    SignalCounter listings(pane.get(), &PaneModel::itemsChanged);
    const int before = sessionChanges;
    go(D + QStringLiteral("/./"));
    EXPECT_EQ(history(), QStringList({tree.root(), A, D}));
    EXPECT_EQ(sessionChanges, before + 1);
    EXPECT_EQ(listings.count(), 1);
    EXPECT_EQ(names(pane->items()), QStringList{QStringLiteral("in-D")});

    pane->goBack();
    pane->goBack();
    pane->goBack(); // at the first entry: nothing
    EXPECT_EQ(historyIndex(), 0);
    EXPECT_EQ(pane->activeTab().location, tree.root());
    pane->goForward();
    pane->goForward();
    pane->goForward(); // at the last entry: nothing
    EXPECT_EQ(historyIndex(), 2);
    EXPECT_EQ(pane->activeTab().location, D);
}

// Whether `text` keeps a block of characters larger than itself: a listing's
// block of paths, or room it does not use.
bool keepsLargerBlock(const QString &text)
{
    return text.capacity() > text.size() || text.data_ptr().freeSpaceAtBegin() > 0;
}

TEST_F(PaneModelNavigation, FoldersOpenedFromListingsKeepNoneOfTheirBlocks)
{
    // A chain of folders, each opened from the listing of the one above, and
    // one more opened in a tab of its own.
    QStringList chain{QStringLiteral("deep")};
    for (int level = 0; level < 12; ++level)
        chain.append(QStringLiteral("level-%1").arg(level));
    tree.folder(chain.join(QLatin1Char('/')));
    tree.folder(QStringLiteral("deep/level-0/level-1/side"));
    pane->reload();
    ASSERT_TRUE(waitForListing(*pane));
    const auto listed = [&](const QString &name) {
        for (const FileItem &item : pane->items()) {
            if (item.name == name)
                return item.url;
        }
        ADD_FAILURE() << "not listed: " << name.toStdString();
        return QString();
    };

    // One path of each listing passed through, held here: its block lives on
    // with it, and nothing else may hold the block once its listing is gone.
    QStringList held;
    for (const QString &name : std::as_const(chain)) {
        held.append(listed(name));
        ASSERT_TRUE(keepsLargerBlock(held.constLast())) << "a listing's paths share blocks";
        go(held.constLast());
        if (name == QLatin1String("level-1")) {
            held.append(listed(QStringLiteral("side")));
            pane->addTab(held.constLast());
            ASSERT_TRUE(waitForListing(*pane));
            pane->selectTab(pane->tabs().constFirst().id);
            ASSERT_TRUE(waitForListing(*pane));
        }
    }
    pane->goBack();
    pane->goBack();
    ASSERT_TRUE(waitForListing(*pane));
    pane->goForward();
    go(at("A")); // none of those listings is shown any more

    for (const PaneTab &tab : pane->tabs()) {
        EXPECT_FALSE(keepsLargerBlock(tab.location)) << tab.location.toStdString();
        for (const QString &folder : tab.history)
            EXPECT_FALSE(keepsLargerBlock(folder)) << folder.toStdString();
    }
    for (const QString &folder : pane->sessionState().folderPaths)
        EXPECT_FALSE(keepsLargerBlock(folder)) << folder.toStdString();
    // A listing may be freed on the listing pool: wait for it.
    const auto pinned = [&] {
        QStringList paths;
        for (const QString &path : std::as_const(held)) {
            if (path.data_ptr().isShared())
                paths.append(path);
        }
        return paths;
    };
    EXPECT_TRUE(testutil::waitUntil([&] { return pinned().isEmpty(); }, 5000)) << pinned().join(u' ').toStdString();
}

TEST_F(PaneModelNavigation, NavigatingToAMissingFolderChangesNothingButTheMessage)
{
    pane->setFilterQuery(QString());
    pane->reload();
    ASSERT_TRUE(waitForListing(*pane));
    pane->setFilterQuery(QStringLiteral("A"));
    const QList<FileItem> items = pane->items();
    const auto cursor = pane->cursorURL();
    const auto selection = pane->selection();
    const PaneTab tab = pane->activeTab();
    const int before = sessionChanges;

    SignalCounter messages(pane.get(), &PaneModel::errorMessageChanged);
    for (const QString &target :
         {tree.path(QStringLiteral("plain.txt")), tree.path(QStringLiteral("gone")), QString()}) {
        pane->navigate(target);
        ASSERT_TRUE(testutil::waitUntil([&] { return !pane->isNavigationPending(); }));
        EXPECT_EQ(pane->errorMessage(), QStringLiteral("The folder no longer exists or cannot be opened."));
        EXPECT_EQ(pane->activeTab(), tab);
        EXPECT_EQ(pane->items(), items);
        EXPECT_EQ(pane->cursorURL(), cursor);
        EXPECT_EQ(pane->selection(), selection);
        EXPECT_EQ(pane->filterQuery(), QStringLiteral("A"));
        EXPECT_FALSE(pane->isLoading());
        EXPECT_EQ(sessionChanges, before);
    }
    EXPECT_EQ(messages.count(), 1); // the same message each time
    // A symbolic link to a folder is followed.
    ASSERT_TRUE(QFile::link(at("B"), tree.path(QStringLiteral("link-to-B"))));
    go(tree.path(QStringLiteral("link-to-B")));
    EXPECT_EQ(pane->activeTab().location, tree.path(QStringLiteral("link-to-B")));
    EXPECT_FALSE(pane->errorMessage());
    EXPECT_EQ(names(pane->items()), QStringList{QStringLiteral("in-B")});
}

TEST_F(PaneModelNavigation, GoUpPutsTheCursorOnTheFolderLeftBehind)
{
    go(at("C"));
    pane->goUp();
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_EQ(pane->activeTab().location, tree.root());
    EXPECT_EQ(pane->cursorURL(), at("C"));
    EXPECT_EQ(pane->selection(), QSet<QString>{at("C")});

    auto root = std::make_unique<PaneModel>(QStringLiteral("/"), std::nullopt, &service, false);
    root->setOnSessionChange([this] { ++sessionChanges; });
    const int before = sessionChanges;
    root->goUp();
    EXPECT_EQ(root->activeTab().history, QStringList{QStringLiteral("/")});
    EXPECT_EQ(sessionChanges, before);
}

TEST_F(PaneModelNavigation, GoingUpAgainBeforeTheFolderAnswersGoesUpFromIt)
{
    // Backspace twice in quick succession: the second goes up from the folder
    // the first is on its way to, not again from the folder still shown.
    tree.folder(QStringLiteral("A/deep"));
    go(at("A/deep"));
    gate.block(at("A"));
    pane->goUp();
    ASSERT_TRUE(testutil::waitUntil([&] { return gate.waiting(at("A")) == 1; }));
    pane->goUp();
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_EQ(pane->activeTab().location, tree.root());
    EXPECT_EQ(pane->cursorURL(), at("A"));
    gate.release(at("A"));
}

TEST_F(PaneModelNavigation, BackToADeletedFolderShowsTheErrorAndKeepsTheHistory)
{
    go(at("A"));
    go(at("B"));
    ASSERT_TRUE(QDir(at("A")).removeRecursively());
    pane->goBack();
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_EQ(pane->activeTab().location, at("A"));
    ASSERT_TRUE(pane->errorMessage());
    EXPECT_FALSE(pane->errorMessage()->isEmpty());
    EXPECT_FALSE(pane->accessDenied());
    EXPECT_TRUE(pane->items().isEmpty());
    EXPECT_FALSE(pane->cursorURL());
    EXPECT_TRUE(pane->selection().isEmpty());
    EXPECT_EQ(history(), QStringList({tree.root(), at("A"), at("B")}));

    pane->goForward();
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_FALSE(pane->errorMessage());
    EXPECT_EQ(names(pane->items()), QStringList{QStringLiteral("in-B")});
}

TEST_F(PaneModelNavigation, ListingErrorsTellPermissionFromOtherFailures)
{
    struct Case {
        int code;
        bool denied;
    };
    for (const Case c : {Case{EACCES, true}, Case{EPERM, true}, Case{ENOENT, false}, Case{EIO, false}}) {
        SCOPED_TRACE(c.code);
        pane->setListerForTesting([c](const QString &folder, bool) -> FileSystemResult<QList<FileItem>> {
            return FileSystemError::fromErrno(c.code, folder);
        });
        pane->reload();
        ASSERT_TRUE(waitForListing(*pane));
        EXPECT_EQ(pane->accessDenied(), c.denied);
        EXPECT_EQ(pane->errorMessage(), FileSystemError::fromErrno(c.code, tree.root()).description);
        EXPECT_TRUE(pane->items().isEmpty());
        EXPECT_FALSE(pane->cursorURL());
        // The next successful listing clears the error.
        pane->setListerForTesting({});
        pane->reload();
        EXPECT_FALSE(pane->errorMessage());
        EXPECT_FALSE(pane->accessDenied());
        ASSERT_TRUE(waitForListing(*pane));
        EXPECT_FALSE(pane->items().isEmpty());
    }
}

TEST_F(PaneModelNavigation, AnOlderListingNeverOverwritesANewerOne)
{
    // Another tab's slow listing is dropped when it arrives.
    pane->addTab(at("B"));
    ASSERT_TRUE(waitForListing(*pane));
    gate.block(at("A"));
    pane->navigate(at("A"));
    ASSERT_TRUE(testutil::waitUntil([&] { return gate.waiting(at("A")) == 1; }));
    pane->selectTab(pane->tabs().at(0).id);
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_EQ(pane->activeTab().location, tree.root());
    gate.release(at("A"));
    ASSERT_TRUE(deliverAllListings());
    EXPECT_FALSE(pane->isLoading());
    EXPECT_TRUE(names(pane->items()).contains(QStringLiteral("plain.txt")));
    EXPECT_FALSE(names(pane->items()).contains(QStringLiteral("in-A")));

    // Two listings of the same folder: the older one, read before a file was
    // added and finishing last, is dropped.
    gate.holdNextResult(tree.root());
    pane->reload();
    ASSERT_TRUE(testutil::waitUntil([&] { return gate.isHolding(tree.root()); }));
    tree.file(QStringLiteral("new-file"));
    pane->reload();
    ASSERT_TRUE(testutil::waitUntil([&] { return names(pane->items()).contains(QStringLiteral("new-file")); }));
    EXPECT_FALSE(pane->isLoading());
    gate.releaseHeld(tree.root());
    ASSERT_TRUE(deliverAllListings());
    EXPECT_FALSE(pane->isLoading());
    EXPECT_TRUE(names(pane->items()).contains(QStringLiteral("new-file")));
}

TEST_F(PaneModelNavigation, SlowListingsNeverLandInOtherTabs)
{
    // An earlier tab's listing of the same folder must not land in a
    // search-results tab rooted there.
    ASSERT_TRUE(QFile(tree.path(QStringLiteral("plain.txt"))).exists());
    gate.block(tree.root());
    pane->reload();
    ASSERT_TRUE(testutil::waitUntil([&] { return gate.waiting(tree.root()) == 1; }));
    const auto hit = FileItem::load(tree.path(QStringLiteral("A/in-A")));
    ASSERT_TRUE(hit);
    pane->showSearchResults({SearchMatch{*hit, false}}, QStringLiteral("in"), tree.root());
    ASSERT_TRUE(waitForListing(*pane)); // the entries are re-read, not the blocked folder
    EXPECT_EQ(names(pane->items()), QStringList{QStringLiteral("in-A")});
    gate.release(tree.root());
    ASSERT_TRUE(deliverAllListings());
    EXPECT_EQ(names(pane->items()), QStringList{QStringLiteral("in-A")});
    pane->addTab(at("B"));
    ASSERT_TRUE(waitForListing(*pane));
    pane->selectTab(pane->tabs().at(1).id);
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_EQ(names(pane->items()), QStringList{QStringLiteral("in-A")});
    EXPECT_TRUE(pane->activeTab().isSearchResults());
}

TEST_F(PaneModelNavigation, SearchTabRereadLandsOnlyInTheTabThatAskedForIt)
{
    // Two search-results tabs; each re-read runs on the listing pool, and one
    // that arrives after the other tab was activated is dropped.
    const auto a = FileItem::load(tree.path(QStringLiteral("A/in-A")));
    const auto b = FileItem::load(tree.path(QStringLiteral("B/in-B")));
    ASSERT_TRUE(a && b);
    pane->showSearchResults({SearchMatch{*a, false}}, QStringLiteral("a"), tree.root());
    const QUuid first = pane->activeTab().id;
    pane->showSearchResults({SearchMatch{*b, false}}, QStringLiteral("b"), tree.root());
    EXPECT_TRUE(pane->isLoading());
    ASSERT_TRUE(deliverAllListings());
    EXPECT_EQ(names(pane->items()), QStringList{QStringLiteral("in-B")});

    pane->selectTab(first);
    pane->navigate(at("C")); // supersedes the first tab's re-read before it lands
    ASSERT_TRUE(deliverAllListings());
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_FALSE(pane->activeTab().isSearchResults());
    EXPECT_EQ(names(pane->items()), QStringList{QStringLiteral("in-C")});
}

TEST_F(PaneModelNavigation, SearchTabReloadDropsVanishedEntriesAndClearsAnOldError)
{
    tree.file(QStringLiteral("B/second"));
    tree.file(QStringLiteral("C/third"));
    pane->setListerForTesting([](const QString &folder, bool) -> FileSystemResult<QList<FileItem>> {
        return FileSystemError::fromErrno(EACCES, folder);
    });
    pane->reload();
    ASSERT_TRUE(waitForListing(*pane));
    ASSERT_TRUE(pane->accessDenied());

    QList<SearchMatch> matches;
    for (const char *relative : {"C/third", "A/in-A", "B/second"})
        matches.append(SearchMatch{*FileItem::load(tree.path(QString::fromLatin1(relative))), true});
    pane->showSearchResults(matches, QString(), tree.root());
    EXPECT_EQ(pane->activeTab().title(), QStringLiteral("Search results"));
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_FALSE(pane->errorMessage());
    EXPECT_FALSE(pane->accessDenied());
    EXPECT_EQ(names(pane->items()),
              QStringList({QStringLiteral("third"), QStringLiteral("in-A"), QStringLiteral("second")}));

    ASSERT_TRUE(QFile::remove(tree.path(QStringLiteral("A/in-A"))));
    pane->reload();
    EXPECT_TRUE(pane->isLoading());
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_EQ(names(pane->items()), QStringList({QStringLiteral("third"), QStringLiteral("second")}));
    EXPECT_EQ(pane->activeTab().virtualItems->size(), 2);

    // Navigating inside it makes it a plain folder tab again.
    go(at("B"));
    EXPECT_FALSE(pane->activeTab().isSearchResults());
    EXPECT_FALSE(pane->activeTab().titleOverride);
    EXPECT_EQ(pane->activeTab().title(), QStringLiteral("B"));
}

} // namespace

// A name that is not valid UTF-8 shows with U+FFFD, like a look-alike whose
// name really holds that character. Only the bytes decide: entering the one
// that is not text is refused and never shows (or moves the shell into) the
// look-alike, and a folder whose name really holds U+FFFD opens like any other.
TEST_F(PaneModelNavigation, OnlyAFolderWhoseNameIsNotTextIsRefusedNeverItsLookAlike)
{
    const testfiles::RawNameRemoval removal(tree.root());
    const QByteArray root = QFile::encodeName(tree.root());
    ASSERT_EQ(::mkdir(root + "/n\xff m", 0755), 0);
    ASSERT_EQ(::mkdir(root + "/n\xef\xbf\xbd m", 0755), 0);
    ASSERT_EQ(::mkdir(root + "/n\xef\xbf\xbd m/inside-look-alike", 0755), 0);
    const testfiles::LookAlikeNames names(tree.root());
    ASSERT_TRUE(names.make());
    pane->reload();
    ASSERT_TRUE(waitForListing(*pane));
    const PaneTab tab = pane->activeTab();
    QStringList shownAlike;
    QString notText;
    for (const FileItem &item : pane->items()) {
        if (item.name == QStringLiteral("n\uFFFD m"))
            shownAlike.append(item.url);
        if (item.name == QStringLiteral("n\uFFFD m") && item.url != tree.path(QStringLiteral("n\uFFFD m")))
            notText = item.url;
    }
    ASSERT_EQ(shownAlike.size(), 2);
    ASSERT_FALSE(notText.isEmpty()) << "both entries have the look-alike's path";

    pane->navigate(notText);
    EXPECT_EQ(pane->errorMessage(),
              QStringLiteral("The folder \u201cn\uFFFD m\u201d cannot be opened: its name is not valid text."));
    EXPECT_EQ(pane->activeTab(), tab);
    EXPECT_TRUE(terminal->directoryChanges.isEmpty());

    go(tree.path(QStringLiteral("n\uFFFD m")));
    EXPECT_EQ(pane->activeTab().location, tree.path(QStringLiteral("n\uFFFD m")));
    EXPECT_EQ(panetest::names(pane->items()), QStringList{QStringLiteral("inside-look-alike")});
    go(names.okFolder);
    EXPECT_EQ(pane->activeTab().location, names.okFolder);
    EXPECT_EQ(panetest::names(pane->items()), QStringList{QStringLiteral("inside")});
}

// A navigation changes nothing until its folder has answered: the pane shows
// that it is loading over the rows it has, and one that is superseded, by
// another folder or a tab switch, never lands.
TEST_F(PaneModelNavigation, ANavigationChangesNothingUntilItsFolderAnswers)
{
    pane->toggleTerminal(); // the shell follows only a folder that is shown
    pane->reload();
    ASSERT_TRUE(waitForListing(*pane));
    pane->setFilterQuery(QStringLiteral("p"));
    const PaneTab tab = pane->activeTab();
    const QList<FileItem> rows = pane->filteredItems();
    const int before = sessionChanges;

    gate.block(at("A"));
    pane->navigate(at("A"), true, at("A/in-A"));
    ASSERT_TRUE(testutil::waitUntil([&] { return gate.waiting(at("A")) == 1; }));
    EXPECT_TRUE(pane->isLoading());
    EXPECT_TRUE(pane->isNavigationPending());
    EXPECT_EQ(pane->activeTab(), tab);
    EXPECT_EQ(pane->filteredItems(), rows);
    EXPECT_EQ(pane->filterQuery(), QStringLiteral("p"));
    EXPECT_EQ(sessionChanges, before);
    EXPECT_TRUE(terminal->directoryChanges.isEmpty());

    // The answer commits location, history, rows, filter and cursor at once.
    SignalCounter tabChanges(pane.get(), &PaneModel::tabsChanged);
    gate.release(at("A"));
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_EQ(pane->activeTab().location, at("A"));
    EXPECT_EQ(history(), QStringList({tree.root(), at("A")}));
    EXPECT_EQ(names(pane->items()), QStringList{QStringLiteral("in-A")});
    EXPECT_TRUE(pane->filterQuery().isEmpty());
    EXPECT_EQ(pane->cursorURL(), at("A/in-A"));
    EXPECT_EQ(sessionChanges, before + 1);
    EXPECT_EQ(tabChanges.count(), 1);
    EXPECT_EQ(terminal->directoryChanges, QStringList{at("A")});

    // Superseded by another folder, then by a tab switch: neither lands.
    struct Case {
        const char *name;
        std::function<void()> supersede;
        QString shown;
    };
    const Case cases[] = {
        {"another folder", [&] { pane->navigate(at("C")); }, at("C")},
        {"a tab switch", [&] { pane->selectTab(pane->activeTab().id); }, at("C")},
        {"a step back", [&] { pane->goBack(); }, at("A")},
    };
    int listingsOfB = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gate.block(at("B"));
        pane->navigate(at("B"));
        ++listingsOfB;
        ASSERT_TRUE(testutil::waitUntil([&] { return gate.waiting(at("B")) == listingsOfB; }));
        c.supersede();
        ASSERT_TRUE(waitForListing(*pane));
        gate.release(at("B"));
        ASSERT_TRUE(deliverAllListings());
        EXPECT_EQ(pane->activeTab().location, c.shown);
        EXPECT_FALSE(pane->activeTab().history.contains(at("B")));
        EXPECT_FALSE(pane->isLoading());
        EXPECT_FALSE(names(pane->items()).contains(QStringLiteral("in-B")));
    }
}

// A mount that stops answering (a network share whose server is gone) never
// freezes the window: navigating into it, typing a path there and stepping
// back into it leave the event loop turning, show the loading state, and a
// navigation elsewhere still works at once, however many requests hang.
TEST_F(PaneModelNavigation, AMountThatNeverAnswersNeverHoldsUpTheWindow)
{
    const QString hanging = at("D");
    go(hanging);
    go(at("A"));
    testutil::HangingStat stat(hanging);
    gate.block(hanging); // its listing does not answer either
    testutil::EventLoopGaps gaps;

    // Back into it: the history steps at once and the listing waits.
    pane->goBack();
    EXPECT_EQ(pane->activeTab().location, hanging);
    EXPECT_TRUE(pane->isLoading());
    ASSERT_TRUE(testutil::waitUntil([&] { return gate.waiting(hanging) == 1; }));
    go(at("C"));
    EXPECT_EQ(names(pane->items()), QStringList{QStringLiteral("in-C")});

    for (int round = 0; round < 6; ++round) { // more than the probe pool's threads
        SCOPED_TRACE(round);
        const PaneTab before = pane->activeTab();
        const QList<FileItem> rows = pane->items();
        if (round % 2 == 0)
            pane->navigate(hanging + QStringLiteral("/inside"));
        else
            pane->navigateToTypedPath(QStringLiteral("../D"));
        ASSERT_TRUE(testutil::waitUntil([&] { return stat.hanging() == round + 1; }));
        EXPECT_TRUE(pane->isLoading());
        EXPECT_EQ(pane->activeTab(), before);
        EXPECT_EQ(pane->items(), rows);

        const QString elsewhere = round % 2 == 0 ? at("B") : at("A");
        go(elsewhere); // at once, whatever hangs
        EXPECT_EQ(pane->activeTab().location, elsewhere);
        EXPECT_FALSE(pane->errorMessage());
    }

    EXPECT_LT(gaps.longestMs(), 50);
    EXPECT_FALSE(stat.askedOnGuiThread());
}

// A folder whose listing hangs after its check answered (the mount stops
// answering between the two) keeps a listing thread for ever; however many do,
// a navigation elsewhere is listed at once.
TEST_F(PaneModelNavigation, ListingsThatHangNeverHoldUpTheNextOne)
{
    const QString hanging = at("D");
    gate.block(hanging);
    const int hangs = ListingPool::workers()->maxThreadCount() + 2;
    for (int round = 1; round <= hangs; ++round) {
        SCOPED_TRACE(round);
        pane->navigate(hanging);
        ASSERT_TRUE(testutil::waitUntil([&] { return gate.waiting(hanging) == round; }));
        EXPECT_TRUE(pane->isLoading());
    }
    testutil::EventLoopGaps gaps;
    go(at("B"));
    EXPECT_EQ(pane->activeTab().location, at("B"));
    EXPECT_EQ(names(pane->items()), QStringList{QStringLiteral("in-B")});
    EXPECT_LT(gaps.longestMs(), 50);
}

// The system refuses new threads for a while (a process limit) and the
// listing pool has none to spare: the listings asked meanwhile wait, more of
// them than the pool has threads, and the pane says it waits for a thread.
// Once threads start again the pane lists by itself, and a reload lists again.
TEST_F(PaneModelNavigation, AListingAskedWhileThreadsAreRefusedComesByItselfAndAReloadListsAgain)
{
    WorkerPool &workers = *ListingPool::workers();
    ASSERT_TRUE(waitForListing(*pane));
    workers.setRefusingThreadsForTesting(true);
    ASSERT_TRUE(testutil::waitUntil([&] { return workers.threadsForTesting() == 0; }));
    SignalCounter told(pane.get(), &PaneModel::waitingForThreadChanged);
    for (int i = 0; i <= workers.maxThreadCount(); ++i)
        pane->reload();
    EXPECT_FALSE(workers.waitForDone(50));
    EXPECT_TRUE(pane->isLoading());
    EXPECT_TRUE(pane->isWaitingForThread());
    ASSERT_TRUE(testutil::waitUntil([&] { return told.count() == 1; }));
    tree.file(QStringLiteral("meanwhile"));
    workers.setRefusingThreadsForTesting(false);

    ASSERT_TRUE(testutil::waitUntil([&] { return !pane->isLoading(); }));
    EXPECT_FALSE(pane->isWaitingForThread());
    EXPECT_TRUE(names(pane->items()).contains(QStringLiteral("meanwhile")));
    ASSERT_TRUE(testutil::waitUntil([&] { return told.count() == 2; }));

    tree.file(QStringLiteral("after"));
    pane->reload();
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_TRUE(names(pane->items()).contains(QStringLiteral("after")));
}

// Navigations in quick succession whose folders are slow to read: once read,
// only the one the pane still waits for builds its index, and the reading is
// the only part that does not count against the listing pool's limit.
TEST_F(PaneModelNavigation, SupersededNavigationsStopBeforeTheirIndex)
{
    const QStringList folders{at("A"), at("B"), at("C"), at("D")};
    std::mutex mutex;
    QStringList indexed;
    bool waitCoversIndex = false;
    std::atomic<bool> waitCoversReading = true;
    SharedListings::setIndexHookForTesting([&](const QString &folder) {
        if (!folders.contains(folder))
            return;
        std::lock_guard lock(mutex);
        indexed.append(folder);
        waitCoversIndex = waitCoversIndex || ListingPool::FileSystemWait::heldHere();
    });
    pane->setListerForTesting([&, inner = gate.lister()](const QString &folder, bool showHidden) {
        if (!ListingPool::FileSystemWait::heldHere())
            waitCoversReading = false;
        return inner(folder, showHidden);
    });
    for (const QString &folder : folders)
        gate.block(folder);
    for (const QString &folder : folders) {
        pane->navigate(folder);
        ASSERT_TRUE(testutil::waitUntil([&] { return gate.waiting(folder) == 1; }));
    }
    for (const QString &folder : folders)
        gate.release(folder);
    ASSERT_TRUE(waitForListing(*pane));
    ASSERT_TRUE(deliverAllListings());
    SharedListings::setIndexHookForTesting({});
    EXPECT_EQ(pane->activeTab().location, at("D"));
    EXPECT_EQ(names(pane->items()), QStringList{QStringLiteral("in-D")});
    std::lock_guard lock(mutex);
    EXPECT_EQ(indexed, QStringList{at("D")});
    EXPECT_TRUE(waitCoversReading);
    EXPECT_FALSE(waitCoversIndex);
}

// So many places hang that the folder probe has no thread left: a navigation
// is answered at once with the folder not opened, never left loading.
TEST_F(PaneModelNavigation, NavigationPastTheProbesThreadsFailsAtOnce)
{
    ASSERT_TRUE(PathProbe::waitForQuestionsForTesting());
    ASSERT_TRUE(testutil::waitUntil([] { return PathProbe::threadsForTesting() <= PathProbe::pooledThreads; }));
    const QString hanging = at("D");
    testutil::HangingStat stat(hanging);
    const int budget = PathProbe::pooledThreads + PathProbe::extraThreadLimit;
    for (int i = 0; i < budget; ++i)
        pane->navigate(hanging + QStringLiteral("/") + QString::number(i));
    ASSERT_TRUE(testutil::waitUntil([&] { return stat.hanging() == budget; }));
    const PaneTab before = pane->activeTab();
    pane->navigate(at("B"));
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_EQ(pane->activeTab(), before);
    EXPECT_EQ(pane->errorMessage(), QStringLiteral("The folder no longer exists or cannot be opened."));
}
