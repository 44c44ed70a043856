#include "window/OpenWithBarModel.h"

#include "FakeApplicationCatalog.h"
#include "app/AppStateTestSupport.h"
#include "app/OpenWithService.h"
#include "pane_model/ListingPool.h"
#include "platform/PathProbe.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QHash>
#include <QSemaphore>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace {

using apptest::AppStateFixture;
using panetest::TempTree;

class OpenWithBarModelTest : public AppStateFixture
{
protected:
    void SetUp() override
    {
        AppStateFixture::SetUp();
        tree.folder(QStringLiteral("l"));
        tree.folder(QStringLiteral("r"));
        for (const char *name : {"l/a.txt", "l/b.txt", "l/c.txt", "l/notes.qqqnone", "r/x.txt"})
            tree.file(QString::fromUtf8(name));
        tree.folder(QStringLiteral("l/sub"));
        catalog.types.insert(QStringLiteral("txt"), QStringLiteral("text/plain"));
        catalog.defaults.insert(QStringLiteral("text/plain"), QStringLiteral("editor.desktop"));
        catalog.byType.insert(QStringLiteral("text/plain"),
                              {FakeApplicationCatalog::app(QStringLiteral("ten.desktop"), QStringLiteral("App 10")),
                               FakeApplicationCatalog::app(QStringLiteral("editor.desktop"), QStringLiteral("Editor")),
                               FakeApplicationCatalog::app(QStringLiteral("nine.desktop"), QStringLiteral("App 9"))});
        storeSession({tree.path(QStringLiteral("l"))}, {tree.path(QStringLiteral("r"))});
        AppState &state = makeState();
        state.leftPane()->reload();
        state.rightPane()->reload();
        ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
        ASSERT_TRUE(panetest::waitForListing(*state.rightPane()));
    }

    void TearDown() override
    {
        // Lookups read the catalog, which goes with the fixture.
        PathProbe::waitForQuestionsForTesting();
        ListingPool::workers()->waitForDone(30000);
        AppStateFixture::TearDown();
    }

    void select(PaneModel &pane, const char *relative) { pane.setSelection({tree.path(QString::fromUtf8(relative))}); }

    // The bar shows the named item with its lookup answered.
    static bool settled(const OpenWithBarModel &model, const char *name)
    {
        return testutil::waitUntil(
            [&] { return !model.isLookingUp() && model.item() && model.item()->name == QString::fromUtf8(name); });
    }

    TempTree tree;
    FakeApplicationCatalog catalog;
};

QStringList names(const QList<ApplicationInfo> &apps)
{
    QStringList result;
    for (const ApplicationInfo &app : apps)
        result.append(app.name);
    return result;
}

} // namespace

TEST_F(OpenWithBarModelTest, ShowsTheFirstSelectedFileWithItsApplications)
{
    AppState &state = *m_state;
    OpenWithBarModel model(state, &catalog);
    // After a listing the cursor and the selection are on "..", which is no item.
    EXPECT_FALSE(model.item().has_value());

    select(*state.leftPane(), "l/a.txt");
    ASSERT_TRUE(settled(model, "a.txt"));
    EXPECT_TRUE(model.item()->hasApplicationControls);
    ASSERT_TRUE(model.item()->defaultApplication.has_value());
    EXPECT_EQ(model.item()->defaultApplication->name, QStringLiteral("Editor"));
    EXPECT_EQ(names(model.item()->applications),
              (QStringList{QStringLiteral("App 9"), QStringLiteral("App 10"), QStringLiteral("Editor")}));

    // A type nothing opens: no default, an empty menu.
    select(*state.leftPane(), "l/notes.qqqnone");
    ASSERT_TRUE(settled(model, "notes.qqqnone"));
    EXPECT_TRUE(model.item()->hasApplicationControls);
    EXPECT_FALSE(model.item()->defaultApplication.has_value());
    EXPECT_TRUE(model.item()->applications.isEmpty());

    // A folder gets no application controls and costs no question.
    const int before = model.catalogQueries();
    const int lookups = catalog.contentTypeQueries;
    select(*state.leftPane(), "l/sub");
    QCoreApplication::processEvents();
    ASSERT_TRUE(model.item().has_value());
    EXPECT_FALSE(model.item()->hasApplicationControls);
    EXPECT_EQ(model.catalogQueries(), before);
    EXPECT_EQ(catalog.contentTypeQueries, lookups);

    // The other pane becomes active: its selection is shown at once.
    select(*state.rightPane(), "r/x.txt");
    state.setActiveSide(PaneSide::right);
    ASSERT_TRUE(settled(model, "x.txt"));
    state.rightPane()->setSelection({});
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.item().has_value());
}

TEST_F(OpenWithBarModelTest, AsksTheCatalogOncePerTypeAndAtMostOncePerTurn)
{
    AppState &state = *m_state;
    OpenWithBarModel model(state, &catalog);
    int announced = 0;
    QObject::connect(&model, &OpenWithBarModel::itemChanged, &model, [&] { ++announced; });

    // A held arrow key: many selection changes within one turn of the loop.
    const char *files[] = {"l/a.txt", "l/b.txt", "l/c.txt"};
    for (int i = 0; i < 300; ++i)
        select(*state.leftPane(), files[i % 3]);
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(model.catalogQueries(), 0);
    ASSERT_TRUE(settled(model, "c.txt"));
    EXPECT_EQ(catalog.contentTypeQueries, 1);
    EXPECT_EQ(model.catalogQueries(), 1);
    // Shown once the applications are known, not first without them (the
    // lookup of a local file answers well within the grace period).
    EXPECT_LE(announced, 2);

    // One change per turn: every file of the same type is answered from the cache.
    for (int i = 0; i < 30; ++i) {
        select(*state.leftPane(), files[i % 3]);
        ASSERT_TRUE(settled(model, files[i % 3] + 2));
    }
    EXPECT_EQ(model.catalogQueries(), 1);
    EXPECT_EQ(catalog.defaultQueries + catalog.listQueries, 2);

    // Applications installed meanwhile are seen once the cache is dropped.
    model.clearCache();
    select(*state.leftPane(), "l/a.txt");
    ASSERT_TRUE(settled(model, "a.txt"));
    EXPECT_EQ(model.catalogQueries(), 2);
}

TEST_F(OpenWithBarModelTest, ApplicationsFollowTheTypeThatOpeningUsesLookedUpOffTheGuiThread)
{
    // A text file whose name says nothing: the catalog knows it as text
    // from its content, and so must the bar.
    {
        QFile readme(tree.path(QStringLiteral("l/README")));
        ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
        readme.write("plain words\n");
    }
    catalog.types.insert(QString(), QStringLiteral("text/plain"));
    AppState &state = *m_state;
    state.leftPane()->reload();
    ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
    OpenWithService::setCatalog(&catalog);
    OpenWithBarModel model(state, &catalog);

    select(*state.leftPane(), "l/README");
    ASSERT_TRUE(settled(model, "README"));
    EXPECT_EQ(model.item()->contentType, QStringLiteral("text/plain"));
    ASSERT_TRUE(model.item()->defaultApplication.has_value());
    EXPECT_EQ(model.item()->defaultApplication->id, QStringLiteral("editor.desktop"));
    EXPECT_EQ(model.item()->applications.size(), 3);
    EXPECT_EQ(catalog.contentTypeThreads.size(), 1);
    EXPECT_FALSE(catalog.contentTypeThreads.contains(QThread::currentThread()));

    // Opening names the same application.
    EXPECT_TRUE(OpenWithService::open({tree.path(QStringLiteral("l/README"))}).isEmpty());
    ASSERT_EQ(catalog.launches.size(), 1);
    EXPECT_EQ(catalog.launches.first().first, QStringLiteral("editor.desktop"));
    OpenWithService::setCatalog(nullptr);
}

TEST_F(OpenWithBarModelTest, AnAnswerForAnEarlierSelectionIsNotShown)
{
    QSemaphore gate;
    catalog.beforeContentType = [&gate](const QString &path) {
        if (path.endsWith(QStringLiteral("notes.qqqnone")))
            gate.acquire();
    };
    AppState &state = *m_state;
    OpenWithBarModel model(state, &catalog);
    select(*state.leftPane(), "l/notes.qqqnone");
    model.updateNow();
    ASSERT_TRUE(model.isLookingUp());
    // The selection moves on before the first lookup answers.
    select(*state.leftPane(), "l/a.txt");
    ASSERT_TRUE(settled(model, "a.txt"));
    gate.release();
    ASSERT_TRUE(PathProbe::waitForQuestionsForTesting());
    QCoreApplication::processEvents();
    ASSERT_TRUE(model.item().has_value());
    EXPECT_EQ(model.item()->name, QStringLiteral("a.txt"));
    EXPECT_EQ(model.item()->contentType, QStringLiteral("text/plain"));
}

// Lookups of files on a mount that does not answer keep their threads; however
// many hang, the panes still list at once.
TEST_F(OpenWithBarModelTest, LookupsThatHangNeverHoldUpAListing)
{
    std::mutex mutex;
    std::condition_variable changed;
    int hanging = 0;
    bool released = false;
    catalog.beforeContentType = [&](const QString &) {
        std::unique_lock lock(mutex);
        ++hanging;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    };
    AppState &state = *m_state;
    const int hangs = ListingPool::workers()->maxThreadCount() + 1;
    for (int round = 1; round <= hangs; ++round)
        tree.file(QStringLiteral("l/held%1.txt").arg(round));
    state.leftPane()->reload();
    ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
    OpenWithBarModel model(state, &catalog);
    for (int round = 1; round <= hangs; ++round) {
        state.leftPane()->setSelection({tree.path(QStringLiteral("l/held%1.txt").arg(round))});
        model.updateNow();
        ASSERT_TRUE(testutil::waitUntil([&] {
            std::lock_guard lock(mutex);
            return hanging >= round;
        }));
    }
    state.rightPane()->navigate(tree.path(QStringLiteral("l")));
    EXPECT_TRUE(panetest::waitForListing(*state.rightPane()));
    EXPECT_EQ(state.rightPane()->activeTab().location, tree.path(QStringLiteral("l")));
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    ASSERT_TRUE(PathProbe::waitForQuestionsForTesting());
}

// A held arrow key over files on a mount that does not answer: the lookups of
// one file are one lookup, and past the probe's limit a lookup is refused at
// once (the bar shows the file without applications) instead of taking
// another thread; the panes still go where they are sent.
TEST_F(OpenWithBarModelTest, LookupsOfOneFileJoinAndPastTheLimitAreRefused)
{
    const int limit = PathProbe::pooledThreads + PathProbe::extraThreadLimit;
    std::mutex mutex;
    std::condition_variable changed;
    QHash<QString, int> asked;
    bool released = false;
    catalog.beforeContentType = [&](const QString &path) {
        std::unique_lock lock(mutex);
        ++asked[path];
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    };
    const auto askedFiles = [&] {
        std::lock_guard lock(mutex);
        return asked.size();
    };
    AppState &state = *m_state;
    for (int i = 0; i <= limit; ++i)
        tree.file(QStringLiteral("l/held%1.txt").arg(i));
    state.leftPane()->reload();
    ASSERT_TRUE(panetest::waitForListing(*state.leftPane()));
    const auto held = [&](int i) { return tree.path(QStringLiteral("l/held%1.txt").arg(i)); };
    OpenWithBarModel model(state, &catalog);

    const auto hold = [&](int i) {
        state.leftPane()->setSelection({held(i)});
        model.updateNow();
        return testutil::waitUntil([&] { return askedFiles() == i + 1; });
    };
    // Back and forth over three files: three lookups, the others join them.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(hold(i)) << i;
    for (int round = 0; round < 200; ++round) {
        state.leftPane()->setSelection({held(round % 3)});
        model.updateNow();
    }
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(asked.size(), 3);
    }
    // More files, up to the limit, then one more.
    for (int i = 3; i < limit; ++i)
        ASSERT_TRUE(hold(i)) << i;
    state.leftPane()->setSelection({held(limit)});
    model.updateNow();
    ASSERT_TRUE(testutil::waitUntil([&] { return !model.isLookingUp(); }));
    ASSERT_TRUE(model.item().has_value());
    EXPECT_EQ(model.item()->path, held(limit));
    EXPECT_TRUE(model.item()->applications.isEmpty());
    EXPECT_LE(PathProbe::threadsForTesting(PathProbe::Lane::Reads), limit);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(asked.size(), limit);
        for (auto it = asked.cbegin(); it != asked.cend(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    }
    state.rightPane()->navigate(tree.path(QStringLiteral("l")));
    EXPECT_TRUE(panetest::waitForListing(*state.rightPane()));
    EXPECT_EQ(state.rightPane()->activeTab().location, tree.path(QStringLiteral("l")));

    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    ASSERT_TRUE(PathProbe::waitForQuestionsForTesting());
}
