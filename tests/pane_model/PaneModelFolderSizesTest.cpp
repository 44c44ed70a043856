/*
 * Tests the pane's folder-size calculation and the byte-count text of the size column. The fixture
 * lists a root with three empty folders F1 to F3 and one 1234-byte file, and installs a GateWalker
 * in the FolderSizeService before the pane exists, so every folder walk is recorded in
 * walker.started() and ends only when the test calls walker.release with a size, or with nullopt
 * for no size. The tests drive calculateFolderSizesForTab, tab changes, reloads and the automatic
 * preference, then check folderSizes(), counts of folderSizesChanged and isCalculatingFolderSizes.
 * Before any assertion they wait with testutil::waitUntil and flush, so that results the service
 * posts have reached the pane.
 */
#include "PaneModelTestSupport.h"

#include "pane_model/ByteCountText.h"
#include "pane_model/SearchMatch.h"

#include <gtest/gtest.h>

using namespace panetest;

namespace {

// Every test starts from the listed root, with no size computed yet and the gated walker in place.
class PaneModelFolderSizes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *name : {"F1", "F2", "F3"})
            tree.folder(QString::fromLatin1(name));
        tree.file(QStringLiteral("file"), 1234);
        // The walker must be set before the pane is built and listed, or a measurement could take
        // the real walk.
        service.setWalker(walker.walker());
        pane = std::make_unique<PaneModel>(tree.root(), std::nullopt, &service, false);
        pane->reload();
        ASSERT_TRUE(waitForListing(*pane));
    }

    // The folders of the listing in listing order, as the pane collects them.
    QStringList foldersInListingOrder() const
    {
        QStringList result;
        // Walks are started in the order of items(), not of the displayed rows, so tests use this
        // list to know which two folders form the first pair.
        for (const FileItem &item : pane->items()) {
            if (item.isDirectory)
                result.append(item.url);
        }
        return result;
    }
    // Waits until the service has handed the folder's result to its callers.
    bool waitForMeasurement(const QString &folder)
    {
        // flush() always returns true, so the result is the wait's alone; the flush lets the
        // result the service hands out reach the pane before the caller checks it.
        return testutil::waitUntil([&] { return !service.isMeasuring(folder); }) && flush();
    }
    static bool flush()
    {
        // Posted events are sent first, then any other pending events run, so queued deliveries of
        // a finished walk are handled in this thread.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return true;
    }
    // Builds the expected folderSizes() hash, one ready state per folder and byte count.
    QHash<QString, FolderSizeState> readySizes(std::initializer_list<std::pair<QString, qint64>> sizes)
    {
        QHash<QString, FolderSizeState> result;
        for (const auto &[folder, bytes] : sizes)
            result.insert(folder, FolderSizeState::ready(bytes));
        return result;
    }

    TempTree tree;
    GateWalker walker;
    FolderSizeService service{300};
    std::unique_ptr<PaneModel> pane;
};

// Folders are walked in pairs, and the pane writes its sizes twice: once with every folder
// calculating, once with all results.
TEST_F(PaneModelFolderSizes, TwoAtATimeAndAllResultsInOneWrite)
{
    const QStringList folders = foldersInListingOrder();
    ASSERT_EQ(folders.size(), 3);
    SignalCounter writes(pane.get(), &PaneModel::folderSizesChanged);

    pane->calculateFolderSizesForTab({.forceRefresh = true, .rememberForTab = true});
    EXPECT_TRUE(pane->isCalculatingFolderSizes());
    EXPECT_TRUE(pane->folderSizesEnabledForActiveTab());
    EXPECT_EQ(writes.count(), 1); // one write of every "…"
    for (const QString &folder : folders) {
        // The default is unavailable, so a folder missing from the hash fails the comparison with
        // calculating.
        EXPECT_EQ(pane->folderSizes().value(folder, FolderSizeState::unavailable()), FolderSizeState::calculating());
        EXPECT_EQ(pane->folderSizeText(*FileItem::load(folder)), QStringLiteral("\u2026"));
    }

    // Only the first pair starts; the third folder must not begin until both walks of the pair
    // have ended.
    ASSERT_TRUE(testutil::waitUntil([&] { return walker.started().size() == 2; }));
    QStringList firstPair = walker.started(); // measured together: either may start first
    firstPair.sort();
    QStringList expectedPair = folders.mid(0, 2);
    expectedPair.sort();
    EXPECT_EQ(firstPair, expectedPair);
    walker.release(folders.at(0), 100);
    ASSERT_TRUE(waitForMeasurement(folders.at(0)));
    // One finished walk of the pair is not enough to start the next batch.
    EXPECT_EQ(walker.started().size(), 2); // the third waits for the whole pair
    walker.release(folders.at(1), 200);
    ASSERT_TRUE(testutil::waitUntil([&] { return walker.started().size() == 3; }));
    EXPECT_EQ(walker.started().at(2), folders.at(2));
    // Two results are in, yet the write count is still one: nothing is published until the last
    // folder ends.
    EXPECT_EQ(writes.count(), 1); // nothing shown one by one
    EXPECT_TRUE(pane->isCalculatingFolderSizes());

    // Releasing with nullopt gives no size; the folder ends unavailable and its text is a dash
    // instead of the ellipsis.
    walker.release(folders.at(2), std::nullopt);
    ASSERT_TRUE(testutil::waitUntil([&] { return !pane->isCalculatingFolderSizes(); }));
    EXPECT_EQ(writes.count(), 2);
    QHash<QString, FolderSizeState> expected = readySizes({{folders.at(0), 100}, {folders.at(1), 200}});
    expected.insert(folders.at(2), FolderSizeState::unavailable());
    EXPECT_EQ(pane->folderSizes(), expected);
    EXPECT_EQ(pane->folderSizeText(*FileItem::load(folders.at(2))), QStringLiteral("\u2014"));
}

// The system refuses threads for a while (a process limit) and the walk pool
// has none to spare: the calculation asked meanwhile says it waits for a
// thread, and its sizes come by themselves once threads start again.
TEST_F(PaneModelFolderSizes, SizesAskedWhileThreadsAreRefusedComeByThemselves)
{
    // With no walker set the service uses TreeSizeWalker, whose work runs on its low-priority
    // pool.
    service.setWalker(nullptr); // the real walk, helpers and all
    WorkerPool &pool = *TreeSizeWalker::lowPriorityPool();
    pool.setRefusingThreadsForTesting(true);
    // The pool must first drop to zero threads, so the calculation below really finds none.
    ASSERT_TRUE(testutil::waitUntil([&] { return pool.threadsForTesting() == 0; }));
    SignalCounter told(pane.get(), &PaneModel::waitingForThreadChanged);
    pane->calculateFolderSizesForTab({.forceRefresh = true, .rememberForTab = true});
    EXPECT_TRUE(pane->isCalculatingFolderSizes());
    // The pane reports the wait exactly once; turning refusal off afterwards must finish the
    // calculation without another request.
    ASSERT_TRUE(testutil::waitUntil([&] { return pane->isWaitingForThread() && told.count() == 1; }));
    pool.setRefusingThreadsForTesting(false);

    ASSERT_TRUE(testutil::waitUntil([&] { return !pane->isCalculatingFolderSizes(); }));
    EXPECT_FALSE(pane->isWaitingForThread());
    const QStringList folders = foldersInListingOrder();
    // The folders are empty, so each real walk gives zero bytes.
    EXPECT_EQ(pane->folderSizes(), readySizes({{folders.at(0), 0}, {folders.at(1), 0}, {folders.at(2), 0}}));
}

// Switching to a tab where sizes are not enabled drops the pending entries at once and lets
// running walks end without further batches.
TEST_F(PaneModelFolderSizes, ChangingTabsDropsTheRunningCalculation)
{
    const QStringList folders = foldersInListingOrder();
    pane->calculateFolderSizesForTab({.forceRefresh = false, .rememberForTab = true});
    ASSERT_TRUE(testutil::waitUntil([&] { return walker.started().size() == 2; }));

    pane->addTab(); // same folder, folder sizes not switched on there
    EXPECT_FALSE(pane->isCalculatingFolderSizes());
    // All calculating entries vanish in the same call, before the new tab's listing arrives.
    EXPECT_TRUE(pane->folderSizes().isEmpty()); // every "…" gone at once
    ASSERT_TRUE(waitForListing(*pane));

    for (const QString &folder : folders)
        walker.release(folder, 7);
    ASSERT_TRUE(waitForMeasurement(folders.at(0)) && waitForMeasurement(folders.at(1)));
    flush();
    // Both walks of the first pair ended, but the dropped run started no walk for the third
    // folder.
    EXPECT_EQ(walker.started().size(), 2); // the cancelled run starts no further batch
    EXPECT_TRUE(pane->folderSizes().isEmpty());
    EXPECT_FALSE(pane->isCalculatingFolderSizes());

    // The finished walks filled the service's cache: the old tab shows them at once.
    pane->selectTab(pane->tabs().at(0).id);
    // Back on the first tab, the remembered setting starts a calculation; forceRefresh is false
    // there, so the cached size 7 is taken without a new walk.
    ASSERT_TRUE(waitForListing(*pane));
    EXPECT_TRUE(pane->folderSizesEnabledForActiveTab());
    ASSERT_TRUE(testutil::waitUntil([&] { return !pane->isCalculatingFolderSizes(); }));
    EXPECT_EQ(pane->folderSizes().value(folders.at(0), FolderSizeState::unavailable()), FolderSizeState::ready(7));
}

// Both search entries name one folder: one walk is started, and the run still ends when that
// single walk returns.
TEST_F(PaneModelFolderSizes, ASearchTabListingAFolderTwiceStillFinishes)
{
    // Search results may name one folder twice; both land in one pair.
    const QString folder = foldersInListingOrder().at(0);
    const auto hit = FileItem::load(folder);
    ASSERT_TRUE(hit);
    pane->showSearchResults({SearchMatch{*hit, false}, SearchMatch{*hit, false}}, QString(), tree.root());
    ASSERT_TRUE(waitForListing(*pane)); // the entries are re-read in the background
    pane->calculateFolderSizesForTab({.forceRefresh = true, .rememberForTab = true});
    ASSERT_TRUE(testutil::waitUntil([&] { return walker.started().size() == 1; }));
    walker.release(folder, 42);
    ASSERT_TRUE(testutil::waitUntil([&] { return !pane->isCalculatingFolderSizes(); }));
    EXPECT_EQ(pane->folderSizes().value(folder, FolderSizeState::unavailable()), FolderSizeState::ready(42));
}

TEST_F(PaneModelFolderSizes, ReloadKeepsShownSizesAndMeasuresOnlyNewFolders)
{
    // Switching the preference on starts the calculation without a listing.
    pane->setAutomaticallyCalculatesFolderSizes(true); // starts at once
    EXPECT_TRUE(pane->isCalculatingFolderSizes());
    for (const QString &folder : foldersInListingOrder())
        walker.release(folder, 10);
    ASSERT_TRUE(testutil::waitUntil([&] { return !pane->isCalculatingFolderSizes(); }));

    tree.folder(QStringLiteral("F4"));
    const QString f4 = tree.path(QStringLiteral("F4"));
    pane->reload();
    ASSERT_TRUE(waitForListing(*pane));
    // The reload starts a new calculation, but sizes already shown stay ready while only the new
    // folder F4 is calculating.
    EXPECT_TRUE(pane->isCalculatingFolderSizes());
    EXPECT_EQ(pane->folderSizes().value(tree.path(QStringLiteral("F1")), FolderSizeState::unavailable()),
              FolderSizeState::ready(10)); // no "…" for a shown size
    EXPECT_EQ(pane->folderSizes().value(f4, FolderSizeState::unavailable()), FolderSizeState::calculating());
    ASSERT_TRUE(testutil::waitUntil([&] { return walker.started().size() == 4; }));
    walker.release(f4, 40);
    ASSERT_TRUE(testutil::waitUntil([&] { return !pane->isCalculatingFolderSizes(); }));
    // Four walks in all: three before the reload plus F4, so cached folders are not walked again
    // without forceRefresh.
    EXPECT_EQ(walker.started().size(), 4); // the cached three were not walked again
    EXPECT_EQ(pane->folderSizes().value(f4, FolderSizeState::unavailable()), FolderSizeState::ready(40));

    // The command measures everything again; the old sizes stay until then.
    pane->calculateFolderSizesForTab({.forceRefresh = true, .rememberForTab = true});
    // With forceRefresh, every folder is walked again (four more, eight in all), yet F4 keeps its
    // old size until the new one arrives.
    EXPECT_EQ(pane->folderSizes().value(f4, FolderSizeState::unavailable()), FolderSizeState::ready(40));
    ASSERT_TRUE(testutil::waitUntil([&] { return !pane->isCalculatingFolderSizes(); }));
    EXPECT_EQ(walker.started().size(), 8);
}

// A listing with only files switches sizes on for the tab but starts nothing: no write and no
// change of the calculating flag.
TEST_F(PaneModelFolderSizes, AListingWithoutFoldersOnlySwitchesTheTabOn)
{
    tree.folder(QStringLiteral("F1/only-files"));
    tree.file(QStringLiteral("F1/only-files/x"), 3);
    pane->navigate(tree.path(QStringLiteral("F1/only-files")));
    ASSERT_TRUE(waitForListing(*pane));
    SignalCounter writes(pane.get(), &PaneModel::folderSizesChanged);
    SignalCounter calculating(pane.get(), &PaneModel::isCalculatingFolderSizesChanged);
    pane->calculateFolderSizesForTab({.forceRefresh = true, .rememberForTab = true});
    EXPECT_TRUE(pane->folderSizesEnabledForActiveTab());
    EXPECT_EQ(writes.count(), 0);
    EXPECT_EQ(calculating.count(), 0);
    EXPECT_FALSE(pane->isCalculatingFolderSizes());
}

// Switching the preference off stops a calculation only on a tab where the command was not used.
TEST_F(PaneModelFolderSizes, TurningThePreferenceOff)
{
    // Off on a tab where the command was used: sizes and calculation stay.
    pane->calculateFolderSizesForTab({.forceRefresh = false, .rememberForTab = true});
    pane->setAutomaticallyCalculatesFolderSizes(true);
    pane->setAutomaticallyCalculatesFolderSizes(false);
    EXPECT_TRUE(pane->isCalculatingFolderSizes());
    EXPECT_FALSE(pane->folderSizes().isEmpty());

    // Elsewhere: the calculation ends and every size goes.
    pane->addTab();
    ASSERT_TRUE(waitForListing(*pane));
    pane->setAutomaticallyCalculatesFolderSizes(true);
    EXPECT_TRUE(pane->isCalculatingFolderSizes());
    pane->setAutomaticallyCalculatesFolderSizes(false);
    EXPECT_FALSE(pane->isCalculatingFolderSizes());
    EXPECT_TRUE(pane->folderSizes().isEmpty());
}

// In a descending size sort the rows change only when results arrive, not for the calculating
// entries.
TEST_F(PaneModelFolderSizes, SizeSortReordersOnlyWhenSizesArrive)
{
    pane->setSort(FileSort::size);
    pane->setAscending(false);
    SignalCounter rows(pane.get(), &PaneModel::displayItemsChanged);
    pane->calculateFolderSizesForTab({.forceRefresh = false, .rememberForTab = true});
    EXPECT_EQ(rows.count(), 0); // "…" entries do not change the order
    const QStringList folders = foldersInListingOrder();
    walker.release(tree.path(QStringLiteral("F1")), 1);
    walker.release(tree.path(QStringLiteral("F2")), 300);
    walker.release(tree.path(QStringLiteral("F3")), 20);
    ASSERT_TRUE(testutil::waitUntil([&] { return !pane->isCalculatingFolderSizes(); }));
    EXPECT_EQ(rows.count(), 1);
    // Descending by size after "..": F2 (300), F3 (20), F1 (1).
    EXPECT_EQ(names(pane->displayItems()).mid(1, 3), QStringList({"F2", "F3", "F1"}));

    pane->setSort(FileSort::name);
    rows.reset();
    pane->calculateFolderSizesForTab(
        {.forceRefresh = true, .rememberForTab = true}); // sizes change, the order does not
    for (const QString &folder : folders)
        walker.release(folder, 5);
    // Six walks: three in the first run and three again for the forced refresh.
    ASSERT_TRUE(testutil::waitUntil([&] { return walker.started().size() == 6; }));
    ASSERT_TRUE(testutil::waitUntil([&] { return !pane->isCalculatingFolderSizes(); }));
    // Sorted by name, new sizes leave the row order alone and publish no row change.
    EXPECT_EQ(rows.count(), 0);
}

// A file's text is its own size (1234 bytes gives "1 KB"); a folder with no entry and the ".." row
// give an empty text.
TEST_F(PaneModelFolderSizes, SizeColumnTexts)
{
    const FileItem file = *FileItem::load(tree.path(QStringLiteral("file")));
    EXPECT_EQ(pane->folderSizeText(file), QStringLiteral("1 KB"));
    const FileItem folder = *FileItem::load(tree.path(QStringLiteral("F1")));
    EXPECT_EQ(pane->folderSizeText(folder), QString());                     // no entry
    EXPECT_EQ(pane->folderSizeText(pane->displayItems().at(0)), QString()); // ".."
}

// Units step by 1000. Below 1000 the count is in bytes, with "byte" for one; zero reads "Zero KB".
// KB has no decimals (1500 gives 2 KB, 999499 gives 999 KB), while 999999 rounds up into "1 MB".
// MB shows one decimal (1250000 gives 1.3 MB), GB two (1234567890 gives 1.23 GB), and trailing
// zeros drop (2000000 gives 2 MB). The qint64 maximum gives 9.22 EB, and German uses a decimal
// comma.
TEST(ByteCountText, FileStyle)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        qint64 bytes;
        const char *text;
    };
    const Case cases[] = {
        {0, "Zero KB"},          {1, "1 byte"},
        {2, "2 bytes"},          {999, "999 bytes"},
        {1000, "1 KB"},          {1234, "1 KB"},
        {1500, "2 KB"},          {999499, "999 KB"},
        {999999, "1 MB"},        {1000000, "1 MB"},
        {1250000, "1.3 MB"},     {2000000, "2 MB"},
        {1234567890, "1.23 GB"}, {1500000000, "1.5 GB"},
        {5000000000000, "5 TB"}, {std::numeric_limits<qint64>::max(), "9.22 EB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ByteCountText::fileStyle(c.bytes, english), QString::fromLatin1(c.text)) << c.bytes;
    EXPECT_EQ(ByteCountText::fileStyle(1250000, QLocale(QLocale::German)), QStringLiteral("1,3 MB"));
}

} // namespace
