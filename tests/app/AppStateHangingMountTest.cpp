#include "support/ListedFoldersFixture.h"

#include "pane_model/ListingPool.h"
#include "platform/ApplicationCatalog.h"
#include "platform/FileTransfer.h"
#include "support/EventLoopGaps.h"
#include "support/HangingStat.h"
#include "support/TestFiles.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>

using namespace apptest;

namespace {

using testfiles::writeFile;

class AppStateHangingMount : public ListedFoldersFixture
{
};

// A desktop where every file opens in one viewer; the launches are recorded
// (they come from worker threads).
class RecordingCatalog : public ApplicationCatalog
{
public:
    QString contentType(const QString &) override { return QStringLiteral("text/plain"); }
    std::optional<ApplicationInfo> defaultApplication(const QString &) override { return viewer(); }
    QList<ApplicationInfo> applications(const QString &) override { return {viewer()}; }
    std::optional<ApplicationInfo> application(const QString &) override { return viewer(); }
    std::optional<QString> launch(const QString &, const QStringList &paths) override
    {
        std::lock_guard lock(m_mutex);
        m_launched.append(paths);
        return std::nullopt;
    }
    QStringList launched() const
    {
        std::lock_guard lock(m_mutex);
        return m_launched;
    }
    static ApplicationInfo viewer() { return {"viewer.desktop", "Viewer", {}, {}}; }

private:
    mutable std::mutex m_mutex;
    QStringList m_launched;
};

// A folder on a mount that stops answering (a network share whose server is
// gone): creating a folder and renaming there, copying into it, dropping from
// it and opening an item of it from outside each ask the file system off the
// GUI thread: no command waits, the pane still navigates elsewhere at once,
// and every request completes when the mount answers again.
TEST_F(AppStateHangingMount, NoCommandWaitsForAMountThatStopsAnswering)
{
    const QString hanging = tree.path("H");
    const QString left = tree.path("L");
    const QString right = tree.path("R");
    tree.folder("H/sub/");
    for (const char *name : {"h1.txt", "h2.txt", "h3.txt"})
        writeFile(hanging + "/" + name, name);
    writeFile(right + "/r.txt", "r");
    AppState &state = startListed(hanging, right);
    PaneModel &pane = *state.leftPane();
    // Once while the mount answers, so that what is measured below is the
    // waiting and not the first run of this code.
    state.requestNewFolder();
    state.submitName("warm", *state.namingPrompt());
    state.handleOpenURLs({QUrl::fromLocalFile(hanging + "/h3.txt")});
    ASSERT_TRUE(deliverAnswers());
    ASSERT_TRUE(panetest::waitForListing(pane));
    ASSERT_TRUE(QFileInfo(hanging + "/warm").isDir());

    testutil::HangingStat mount(hanging);
    const auto gate = mount.gate();
    state.setBeforeNamingForTesting(gate);
    state.setWritableCheckForTesting([gate](const QString &folder) {
        gate(folder);
        return true;
    });
    auto hooks = std::make_shared<TransferHooks>();
    hooks->beforeChunk = [gate, hanging](const QByteArray &, qint64) {
        gate(hanging); // the dropped file's data is read from the mount
        return 0;
    };
    state.operationCenter()->setTransferHooks(hooks);
    // Each command returns without waiting. (Measured per call: between the
    // calls the GUI thread also stores the session, a file write of its own.)
    qint64 longestWait = 0;
    auto command = [&](const std::function<void()> &call) {
        const testutil::EventLoopGaps gaps;
        call();
        longestWait = std::max(longestWait, gaps.longestMs());
    };

    // A new folder and a rename in it: the prompt closes, nothing is said yet.
    state.requestNewFolder();
    command([&] { state.submitName("made", *state.namingPrompt()); });
    pane.setSelection({hanging + "/h1.txt"});
    state.requestRename();
    command([&] { state.submitName("renamed.txt", *state.namingPrompt()); });
    EXPECT_FALSE(state.namingPrompt());
    // A copy into it (its writability is asked), a drop from it, an item of it opened from outside.
    state.setActiveSide(PaneSide::right);
    state.rightPane()->setSelection({right + "/r.txt"});
    command([&] { state.copySelectionToOtherPane(); });
    command([&] { EXPECT_TRUE(state.acceptDropped({QUrl::fromLocalFile(hanging + "/h2.txt")}, PaneSide::right)); });
    command([&] { state.handleOpenURLs({QUrl::fromLocalFile(hanging + "/h3.txt")}); });
    // Into it by a path typed there (its listing waits).
    command([&] { pane.navigateToTypedPath("sub"); });
    ASSERT_TRUE(testutil::waitUntil([&] { return mount.hanging() == 6; }));
    EXPECT_TRUE(pane.isLoading());
    EXPECT_EQ(pane.activeTab().location, hanging);
    EXPECT_FALSE(state.notice());

    // Elsewhere: at once.
    command([&] { pane.navigate(left); });
    ASSERT_TRUE(panetest::waitForListing(pane));
    EXPECT_EQ(pane.activeTab().location, left);
    EXPECT_EQ(panetest::names(pane.items()).size(), 3);
    EXPECT_LT(longestWait, 50);
    EXPECT_FALSE(mount.askedOnGuiThread());

    // The mount answers again: every request completes, the superseded navigation excepted.
    mount.release();
    ASSERT_TRUE(testutil::waitUntil([&] {
        return QFileInfo(hanging + "/made").isDir() && QFileInfo::exists(hanging + "/renamed.txt")
            && QFileInfo::exists(hanging + "/r.txt") && QFileInfo::exists(right + "/h2.txt")
            && state.operationCenter()->activeOperations().isEmpty() && pane.activeTab().location == hanging
            && !pane.isLoading() && !state.rightPane()->isLoading();
    }));
    EXPECT_EQ(pane.tabs().size(), 2); // the opened item's folder in a new tab
    EXPECT_EQ(pane.tabs().first().location, left);
    EXPECT_FALSE(state.notice());
}

// Opening files there (F4 on a selection of two, Return on a third) and
// listings that hang after their folder answered: the window never waits, the
// pane still lists elsewhere at once, and when the mount answers again the
// files open, those of one request in their order.
TEST_F(AppStateHangingMount, OpeningThereAndHangingListingsNeverHoldUpTheWindow)
{
    const QString hanging = tree.path("H");
    const QString stuck = tree.path("S");
    const QString left = tree.path("L");
    tree.folder("H/");
    tree.folder("S/");
    for (const char *name : {"h1.txt", "h2.txt", "h3.txt"})
        writeFile(hanging + "/" + name, name);
    writeFile(stuck + "/s.txt", "s");
    RecordingCatalog catalog; // outlives the questions still out at the end
    OpenWithService::setCatalog(&catalog);
    const std::unique_ptr<RecordingCatalog, void (*)(RecordingCatalog *)> installed(&catalog, [](RecordingCatalog *) {
        OpenWithService::setCatalog(nullptr);
    });
    AppState &state = startListed(hanging, tree.path("R"));
    PaneModel &pane = *state.leftPane();
    panetest::GateLister lister;
    pane.setListerForTesting(lister.lister());
    // Once while the mount answers, so that what is measured below is the
    // waiting and not the first run of this code.
    pane.setSelection({hanging + "/h3.txt"});
    state.openSelection();
    ASSERT_TRUE(testutil::waitUntil([&] { return catalog.launched().size() == 1; }));

    {
        testutil::HangingStat mount(hanging);
        qint64 longestWait = 0;
        auto command = [&](const std::function<void()> &call) {
            const testutil::EventLoopGaps gaps;
            call();
            longestWait = std::max(longestWait, gaps.longestMs());
        };
        pane.setSelection({hanging + "/h2.txt", hanging + "/h1.txt"});
        const QList<FileItem> selection = pane.selectedItems();
        command([&] { state.openSelection(); });
        pane.setCursorURL(hanging + "/h3.txt");
        command([&] { state.activateCursor(); });
        ASSERT_TRUE(testutil::waitUntil([&] { return mount.hanging() == 2; }));
        EXPECT_EQ(catalog.launched().size(), 1);

        // Listings that hang once the folder answered, more than the pool has threads.
        lister.block(stuck);
        const int hangs = ListingPool::workers()->maxThreadCount() + 1;
        for (int round = 1; round <= hangs; ++round) {
            command([&] { pane.navigate(stuck); });
            ASSERT_TRUE(testutil::waitUntil([&] { return lister.waiting(stuck) == round; }));
        }
        // Elsewhere: at once.
        command([&] { pane.navigate(left); });
        ASSERT_TRUE(panetest::waitForListing(pane));
        EXPECT_EQ(pane.activeTab().location, left);
        EXPECT_EQ(panetest::names(pane.items()).size(), 3);
        EXPECT_LT(longestWait, 50);
        EXPECT_FALSE(mount.askedOnGuiThread());
        EXPECT_FALSE(state.notice());

        mount.release();
        ASSERT_TRUE(testutil::waitUntil([&] { return catalog.launched().size() == 4; }));
        const QStringList launched = catalog.launched();
        EXPECT_EQ(launched.count(hanging + "/h3.txt"), 2);
        EXPECT_LT(launched.indexOf(selection.at(0).url), launched.indexOf(selection.at(1).url));
    }
    lister.release(stuck);
    ASSERT_TRUE(deliverAnswers());
    ASSERT_TRUE(PaneModel::waitForListingThreadsForTesting());
    pane.setListerForTesting({});
    EXPECT_FALSE(state.notice());
}

} // namespace
