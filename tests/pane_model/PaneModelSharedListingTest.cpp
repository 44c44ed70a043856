#include "PaneModelTestSupport.h"

#include <gtest/gtest.h>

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
