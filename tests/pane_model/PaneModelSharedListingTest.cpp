#include "PaneModelTestSupport.h"

#include "pane_model/ListingPool.h"
#include "pane_model/SharedListings.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace panetest;

namespace {

// Two panes on one folder hold one listing when their listings are equal, and
// each keeps its own when the folder changed between them (or the hidden
// entries differ): sharing never shows a pane entries it did not list.
TEST(PaneModelSharedListing, PanesOnOneFolderShareEqualListingsOnly)
{
    TempTree tree;
    for (const char *name : {"one", "two", ".hidden"})
        tree.file(QString::fromLatin1(name), 2);
    FolderSizeService service{300};
    PaneModel left(tree.root(), std::nullopt, &service, false);
    PaneModel right(tree.root(), std::nullopt, &service, false);
    left.reload();
    ASSERT_TRUE(waitForListing(left));
    right.reload();
    ASSERT_TRUE(waitForListing(right));
    EXPECT_EQ(left.items(), right.items());
    EXPECT_EQ(left.items().constData(), right.items().constData()); // one copy of the entries

    // Hidden entries shown on one side only: two different listings.
    right.setShowHidden(true);
    right.reload();
    ASSERT_TRUE(waitForListing(right));
    EXPECT_EQ(right.items().size(), 3);
    EXPECT_EQ(left.items().size(), 2);

    // The folder changed: the new listing is the pane's own, the other pane keeps its rows.
    tree.file(QStringLiteral("three"), 2);
    left.setShowHidden(true);
    left.reload();
    ASSERT_TRUE(waitForListing(left));
    EXPECT_EQ(left.items().size(), 4);
    EXPECT_EQ(right.items().size(), 3);
    EXPECT_NE(left.items().constData(), right.items().constData());
    right.reload();
    ASSERT_TRUE(waitForListing(right));
    EXPECT_EQ(right.items().constData(), left.items().constData());
    for (const QString &path : {tree.path(QStringLiteral("three")), tree.path(QStringLiteral(".hidden"))})
        EXPECT_TRUE(right.isDisplayed(path)) << path.toStdString();
}

// Holds the first listing of `folder` at its start until released, and counts
// the listings that read the folder and the panes that joined one.
class HeldListing
{
public:
    explicit HeldListing(const QString &folder)
    {
        SharedListings::setListingHookForTesting([this, folder](const QString &listed, bool joined) {
            if (listed != folder)
                return;
            if (joined) {
                ++joins;
                return;
            }
            if (++reads > 1)
                return;
            std::unique_lock<std::mutex> lock(m_mutex);
            m_released.wait(lock, [this] { return m_release; });
        });
    }
    ~HeldListing()
    {
        release();
        PaneModel::waitForListingThreadsForTesting();
        SharedListings::setListingHookForTesting({});
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_release = true;
        m_released.notify_all();
    }

    std::atomic<int> reads{0};
    std::atomic<int> joins{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
};

// Both panes asking for one folder at once read it once: the second joins the
// listing the first has running, and both show the same entries.
TEST(PaneModelSharedListing, PaneJoinsTheListingRunningForItsFolder)
{
    TempTree tree;
    for (const char *name : {"one", "two"})
        tree.file(QString::fromLatin1(name), 2);
    FolderSizeService service{300};
    PaneModel left(tree.root(), std::nullopt, &service, false);
    PaneModel right(tree.root(), std::nullopt, &service, false);
    HeldListing held(tree.root());
    left.reload(); // as when the window opens: one request after the other
    right.reload();
    ASSERT_TRUE(testutil::waitUntil([&] { return held.reads == 1 && held.joins == 1; }));
    held.release();
    ASSERT_TRUE(waitForListing(left));
    ASSERT_TRUE(waitForListing(right));
    EXPECT_EQ(held.reads, 1);
    EXPECT_EQ(left.items().size(), 2);
    EXPECT_EQ(left.items().constData(), right.items().constData());
}

// A listing that began before entries were added is never handed to a pane
// that asked after that: neither to the other pane nor to the pane's own
// newer request, which both read the folder again.
TEST(PaneModelSharedListing, ListingOlderThanAChangeIsNotJoined)
{
    TempTree tree;
    tree.file(QStringLiteral("one"), 2);
    FolderSizeService service{300};
    PaneModel left(tree.root(), std::nullopt, &service, false);
    PaneModel right(tree.root(), std::nullopt, &service, false);
    HeldListing held(tree.root());
    left.reload();
    ASSERT_TRUE(testutil::waitUntil([&] { return held.reads == 1; }));
    tree.file(QStringLiteral("new"), 2);
    // Folder times tick coarsely on some kernels; move the modification time
    // clearly away, as a real change a moment later would.
    const timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(tree.root()).constData(), times, 0), 0);

    right.reload();
    ASSERT_TRUE(waitForListing(right));
    EXPECT_TRUE(right.isDisplayed(tree.path(QStringLiteral("new"))));
    left.reload(); // supersedes its own listing still running
    ASSERT_TRUE(waitForListing(left));
    EXPECT_TRUE(left.isDisplayed(tree.path(QStringLiteral("new"))));
    EXPECT_EQ(held.reads, 3);
    EXPECT_EQ(held.joins, 0);
    held.release();
}

// Many listings at once share the listing helpers (a bounded pool); each
// finishes, with every entry, however busy the helpers are.
TEST(FileSystemServiceListing, ConcurrentLargeListingsAllComplete)
{
    TempTree tree;
    for (int i = 0; i < 6000; ++i)
        tree.file(QStringLiteral("f%1").arg(i));
    std::vector<std::thread> threads;
    std::vector<qsizetype> counts(8, -1);
    for (size_t t = 0; t < counts.size(); ++t) {
        threads.emplace_back([&, t] {
            const auto listing = FileSystemService::contents(tree.root(), false);
            counts[t] = listing ? listing.value().size() : -2;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (qsizetype count : counts)
        EXPECT_EQ(count, 6000);
}

} // namespace

namespace {

// A folder with one entry that has a comment and tags and one that has none.
std::unique_ptr<QTemporaryDir> folderWithTaggedEntry()
{
    std::unique_ptr<QTemporaryDir> dir = testfiles::temporaryDirWithExtendedAttributes();
    if (!dir)
        return nullptr;
    for (const char *name : {"tagged.txt", "plain.txt"}) {
        QFile file(dir->path() + "/" + QString::fromLatin1(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QByteArray tagged = QFile::encodeName(dir->path() + "/tagged.txt");
    EXPECT_EQ(setxattr(tagged.constData(), "user.xdg.tags", "Red,Work", 8, 0), 0);
    EXPECT_EQ(setxattr(tagged.constData(), "user.xdg.comment", "a note", 6, 0), 0);
    return dir;
}

const FileItem *itemNamed(const PaneModel &pane, const QString &name)
{
    for (const FileItem &item : pane.items()) {
        if (item.name == name)
            return &item;
    }
    return nullptr;
}

} // namespace

// The comments and tags are read only for a pane that shows them, in a column
// or by its sort; the first such column lists the folder again with them and
// keeps the cursor and the selection.
TEST(PaneModelSharedListing, CommentsAndTagsAreReadWhenAColumnOrSortShowsThem)
{
    const std::unique_ptr<QTemporaryDir> dir = folderWithTaggedEntry();
    if (!dir)
        GTEST_SKIP() << "no writable file system here keeps user extended attributes";
    const QString tagged = dir->path() + "/tagged.txt";
    const QString plain = dir->path() + "/plain.txt";
    FolderSizeService service{300};

    struct Case {
        const char *what;
        std::function<void(PaneModel &)> show;
    };
    const Case cases[] = {
        {"tags column", [](PaneModel &pane) { pane.setListColumn(FileListColumn::tags, true); }},
        {"comments column", [](PaneModel &pane) { pane.setListColumn(FileListColumn::comments, true); }},
        {"sort by tags", [](PaneModel &pane) { pane.setSort(FileSort::tags); }},
        {"sort by comments", [](PaneModel &pane) { pane.setSortOrder(FileSort::comments, false); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PaneModel pane(dir->path(), std::nullopt, &service, false);
        pane.reload();
        ASSERT_TRUE(waitForListing(pane));
        ASSERT_NE(itemNamed(pane, "tagged.txt"), nullptr);
        EXPECT_TRUE(itemNamed(pane, "tagged.txt")->tags.isEmpty()); // nothing shows them yet
        pane.setCursorURL(plain);
        pane.setSelection({tagged, plain});

        c.show(pane);
        ASSERT_TRUE(testutil::waitUntil([&] {
            const FileItem *item = itemNamed(pane, "tagged.txt");
            return !pane.isLoading() && item && !item->tags.isEmpty();
        }));
        const FileItem *item = itemNamed(pane, "tagged.txt");
        EXPECT_EQ(item->tags, QStringList({"Red", "Work"}));
        EXPECT_EQ(item->comments, "a note");
        EXPECT_EQ(pane.cursorURL(), plain);
        EXPECT_EQ(pane.selection(), QSet<QString>({tagged, plain}));

        // Listed again, they stay read while they are shown.
        pane.reload();
        ASSERT_TRUE(waitForListing(pane));
        EXPECT_EQ(itemNamed(pane, "tagged.txt")->tags, QStringList({"Red", "Work"}));
    }
}

// A pane that does not show comments and tags may join a listing that reads
// them; a pane that shows them never joins one that leaves them out.
TEST(PaneModelSharedListing, PaneShowingTagsJoinsOnlyAListingThatReadsThem)
{
    const std::unique_ptr<QTemporaryDir> dir = folderWithTaggedEntry();
    if (!dir)
        GTEST_SKIP() << "no writable file system here keeps user extended attributes";
    FolderSizeService service{300};
    for (const bool firstShowsTags : {true, false}) {
        SCOPED_TRACE(firstShowsTags ? "the first pane shows tags" : "the second pane shows tags");
        PaneModel first(dir->path(), std::nullopt, &service, false);
        PaneModel second(dir->path(), std::nullopt, &service, false);
        (firstShowsTags ? first : second).setListColumn(FileListColumn::tags, true);
        HeldListing held(dir->path());
        first.reload();
        ASSERT_TRUE(testutil::waitUntil([&] { return held.reads == 1; }));
        second.reload();
        if (firstShowsTags) {
            ASSERT_TRUE(testutil::waitUntil([&] { return held.joins == 1; }));
        } else {
            ASSERT_TRUE(waitForListing(second)); // read on its own meanwhile
            EXPECT_EQ(held.joins, 0);
        }
        held.release();
        ASSERT_TRUE(waitForListing(first));
        ASSERT_TRUE(waitForListing(second));
        EXPECT_EQ(held.reads, firstShowsTags ? 1 : 2);
        const PaneModel &showing = firstShowsTags ? first : second;
        ASSERT_NE(itemNamed(showing, "tagged.txt"), nullptr);
        EXPECT_EQ(itemNamed(showing, "tagged.txt")->tags, QStringList({"Red", "Work"}));
    }
}

// A listing that another request joined is indexed while any of the two still
// wants it, and given up before its index only when both were superseded (the
// panes asked for something else meanwhile); a listing given up is read
// all the same and handed back without an index, for its askers to drop.
TEST(SharedListings, ListingIsIndexedWhileAnyOfItsAskersStillWantsIt)
{
    struct Case {
        const char *name;
        bool supersedeFirst;
        bool supersedeJoined;
    };
    const Case cases[] = {
        {"both still wanted", false, false},
        {"the first superseded", true, false},
        {"the one that joined superseded", false, true},
        {"both superseded", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        for (const char *name : {"one", "two"})
            tree.file(QString::fromLatin1(name), 2);
        std::atomic<int> indexes{0};
        SharedListings::setIndexHookForTesting([&, folder = tree.root()](const QString &listed) {
            if (listed == folder)
                ++indexes;
        });
        const int firstAsker = 0, joinedAsker = 0; // their addresses name them
        // Both asked before the first listing starts, so the second may join it.
        const SharedListings::Request first = SharedListings::request(tree.root(), false, true, &firstAsker);
        const SharedListings::Request joined = SharedListings::request(tree.root(), false, true, &joinedAsker);
        std::optional<SharedListings::Listed> firstListed, joinedListed;
        {
            HeldListing held(tree.root());
            const SharedListings::Lister lister = &FileSystemService::contents;
            ListingPool::workers()->start([&] { firstListed = SharedListings::list(first, lister); });
            ASSERT_TRUE(testutil::waitUntil([&] { return held.reads == 1; }));
            ListingPool::workers()->start([&] { joinedListed = SharedListings::list(joined, lister); });
            ASSERT_TRUE(testutil::waitUntil([&] { return held.joins == 1; }));
            if (c.supersedeFirst)
                SharedListings::request(tree.root(), false, true, &firstAsker);
            if (c.supersedeJoined)
                SharedListings::request(tree.root(), false, true, &joinedAsker);
        } // released, and waited for
        SharedListings::setIndexHookForTesting({});
        const bool wanted = !(c.supersedeFirst && c.supersedeJoined);
        EXPECT_EQ(indexes, wanted ? 1 : 0);
        ASSERT_TRUE(firstListed && joinedListed);
        for (const SharedListings::Listed *listed : {&*firstListed, &*joinedListed}) {
            ASSERT_TRUE(listed->result.ok());
            EXPECT_EQ(listed->result.value().size(), 2);
            EXPECT_EQ(listed->index != nullptr, wanted);
        }
        EXPECT_EQ(firstListed->index, joinedListed->index);
    }
}
