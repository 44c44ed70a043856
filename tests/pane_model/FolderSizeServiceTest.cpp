// The folder size service's cache and its joined measurements, with a walker
// and a clock that the tests control.

#include "pane_model/FolderSizeService.h"
#include "platform/TreeSizeWalker.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

using namespace std::chrono_literals;

namespace {

using Result = std::optional<qint64>;

// A walker that counts its walks per folder and, while closed, holds every
// walk until the test opens it. Results come from a table the test sets.
class FakeWalker
{
public:
    // The returned lambda captures this, so the FakeWalker must outlive every walk it serves. A
    // folder with no result set measures 0 bytes, not no size.
    FolderSizeService::Walker walker()
    {
        return [this](const QString &folder) -> Result {
            std::unique_lock lock(m_mutex);
            ++m_walks[folder];
            ++m_running;
            // Waiting with a predicate covers spurious wakeups; a walk that starts while open
            // passes straight through.
            m_changed.wait(lock, [this] { return m_open; });
            --m_running;
            ++m_finished;
            const auto it = m_results.find(folder);
            return it == m_results.end() ? Result(0) : it->second;
        };
    }
    // A std::nullopt result stands for a walk that could not measure the folder.
    void setResult(const QString &folder, Result bytes)
    {
        std::lock_guard lock(m_mutex);
        m_results[folder] = bytes;
    }
    // notify_all releases every held walk at once, which several tests need when two or more walks
    // are blocked.
    void setOpen(bool open)
    {
        std::lock_guard lock(m_mutex);
        m_open = open;
        m_changed.notify_all();
    }
    int walks(const QString &folder)
    {
        std::lock_guard lock(m_mutex);
        return m_walks[folder];
    }
    int running()
    {
        std::lock_guard lock(m_mutex);
        return m_running;
    }
    int finished()
    {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }
    ~FakeWalker() { setOpen(true); } // never leave a pool thread blocked

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<QString, Result> m_results;
    std::map<QString, int> m_walks;
    // Open by default, so walks finish at once unless a test closes the gate.
    bool m_open = true;
    int m_running = 0;
    int m_finished = 0;
};

// One request's outcome as seen by its caller.
struct Answer {
    bool arrived = false;
    // Left empty both before an answer and when the answer is no size; arrived tells the two
    // apart.
    Result bytes;
};

class FolderSizeServiceTest : public ::testing::Test
{
protected:
    FolderSizeServiceTest()
    {
        // Time comes only from now, so cache ageing moves only when a test assigns it.
        service.setWalker(fake.walker());
        service.setClock([this] { return now; });
    }

    // The callback writes through a shared_ptr, so the Answer outlives ask. The EXPECT inside
    // fails if the service answers one request twice.
    std::shared_ptr<Answer> ask(const QString &folder, bool forceRefresh = false, QObject *context = nullptr)
    {
        auto answer = std::make_shared<Answer>();
        service.size(folder, forceRefresh, context, [answer](Result bytes) {
            EXPECT_FALSE(answer->arrived) << "answered twice";
            answer->arrived = true;
            answer->bytes = bytes;
        });
        return answer;
    }
    static bool arrived(const std::shared_ptr<Answer> &answer)
    {
        // Returns whether the answer came within waitUntil's limit, for use in ASSERTs.
        return testutil::waitUntil([&] { return answer->arrived; });
    }

    FakeWalker fake; // declared first: destroyed after the service, opened on the way
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(1000s);
    // 300 is the cache lifetime in seconds: CacheEntryLivesExactlyTheLifetime finds an entry still
    // valid at +300s and gone at +300s plus 1ms.
    FolderSizeService service{300};
};

TEST_F(FolderSizeServiceTest, RequestsForAFolderBeingMeasuredJoinOneWalk)
{
    fake.setResult("/data/a", 4096);
    fake.setOpen(false);
    // Plain, "." and ".." forms of one folder, and a forced request: one walk.
    auto first = ask("/data/a");
    // Waiting until the walk is actually held guarantees the next requests find a measurement in
    // progress.
    ASSERT_TRUE(testutil::waitUntil([&] { return fake.running() == 1; }));
    auto second = ask("/data/./a");
    // A forced request joins the running walk rather than starting a second one.
    auto forced = ask("/data/b/../a", true);
    EXPECT_TRUE(service.isMeasuring("/data/a"));
    EXPECT_EQ(service.state("/data/a"), FolderSizeState::calculating());
    // Nothing is cached while the first measurement is still running.
    EXPECT_TRUE(service.cachedSizes({"/data/a"}).isEmpty());

    fake.setOpen(true);
    ASSERT_TRUE(arrived(first) && arrived(second) && arrived(forced));
    for (const auto &answer : {first, second, forced})
        EXPECT_EQ(answer->bytes, Result(4096));
    EXPECT_EQ(fake.walks("/data/a"), 1);
    EXPECT_FALSE(service.isMeasuring("/data/a"));

    // Cached now, under the standardized key, for every spelling.
    const QHash<QString, qint64> expected{{"/data/a", 4096}};
    // A trailing slash and ".." map to the same key; an unmeasured folder is left out rather than
    // mapped to a value.
    EXPECT_EQ(service.cachedSizes({"/data/a/", "/data/x/../a", "/data/missing"}), expected);
    EXPECT_EQ(service.state("/data/./a"), FolderSizeState::ready(4096));
    auto again = ask("/data/a");
    ASSERT_TRUE(arrived(again));
    EXPECT_EQ(again->bytes, Result(4096));
    EXPECT_EQ(fake.walks("/data/a"), 1);
}

TEST_F(FolderSizeServiceTest, DifferentFoldersAreMeasuredAtTheSameTime)
{
    fake.setOpen(false);
    auto a = ask("/data/a");
    auto b = ask("/data/b");
    // Both walks held at once shows that two folders don't wait for each other.
    EXPECT_TRUE(testutil::waitUntil([&] { return fake.running() == 2; }));
    fake.setOpen(true);
    EXPECT_TRUE(arrived(a) && arrived(b));
}

TEST_F(FolderSizeServiceTest, ForcedRequestForACachedFolderWalksAgainAndReplacesTheEntryAtTheEnd)
{
    fake.setResult("/data/a", 100);
    ASSERT_TRUE(arrived(ask("/data/a")));

    fake.setResult("/data/a", 250);
    fake.setOpen(false);
    auto forced = ask("/data/a", true);
    ASSERT_TRUE(testutil::waitUntil([&] { return fake.running() == 1; }));
    // The old size stays until the new one arrives, and plain requests get it.
    EXPECT_EQ(service.cachedSizes({"/data/a"}).value("/data/a"), 100);
    auto plain = ask("/data/a");
    ASSERT_TRUE(arrived(plain));
    EXPECT_EQ(plain->bytes, Result(100));

    fake.setOpen(true);
    ASSERT_TRUE(arrived(forced));
    EXPECT_EQ(forced->bytes, Result(250));
    EXPECT_EQ(service.cachedSizes({"/data/a"}).value("/data/a"), 250);
    // The forced request walked again even with a cached value, so there were two walks in all.
    EXPECT_EQ(fake.walks("/data/a"), 2);
}

TEST_F(FolderSizeServiceTest, CacheEntryLivesExactlyTheLifetime)
{
    fake.setResult("/data/a", 7);
    ASSERT_TRUE(arrived(ask("/data/a")));
    const auto savedAt = now;

    now = savedAt + 300s; // exactly the lifetime: still valid
    EXPECT_EQ(service.cachedSizes({"/data/a"}).value("/data/a", -1), 7);
    ASSERT_TRUE(arrived(ask("/data/a")));
    EXPECT_EQ(fake.walks("/data/a"), 1);

    now = savedAt + 300s + 1ms; // just past it: gone, so the next request walks
    EXPECT_EQ(service.state("/data/a"), std::nullopt);
    // Past the lifetime, state and cachedSizes both treat the entry as gone.
    EXPECT_TRUE(service.cachedSizes({"/data/a"}).isEmpty());
    auto answer = ask("/data/a");
    ASSERT_TRUE(arrived(answer));
    EXPECT_EQ(answer->bytes, Result(7));
    EXPECT_EQ(fake.walks("/data/a"), 2);

    // The new entry ages from its own measurement.
    now += 200s;
    EXPECT_EQ(service.cachedSizes({"/data/a"}).value("/data/a", -1), 7);
}

TEST_F(FolderSizeServiceTest, NoSizeIsNeverCached)
{
    fake.setResult("/data/broken", std::nullopt);
    auto answer = ask("/data/broken");
    ASSERT_TRUE(arrived(answer));
    EXPECT_EQ(answer->bytes, std::nullopt);
    EXPECT_TRUE(service.cachedSizes({"/data/broken"}).isEmpty());
    EXPECT_EQ(service.state("/data/broken"), std::nullopt);
    ASSERT_TRUE(arrived(ask("/data/broken")));
    // A failed result isn't cached, so asking again walks a second time.
    EXPECT_EQ(fake.walks("/data/broken"), 2);
}

TEST_F(FolderSizeServiceTest, UnreadableSubfolderGivesNoSizeThroughTheRealWalk)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath("tree/locked/inner")));
    QFile file(dir.filePath("tree/file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(10, 'x'));
    file.close();
    // The fault hook receives encoded byte paths, so the locked path is compared in the same
    // encoded form.
    const std::string locked = QFile::encodeName(dir.filePath("tree/locked")).toStdString();
    // Atomic because the walker runs on pool threads while the test reads the count.
    std::atomic<int> walks = 0;
    service.setWalker([&](const QString &folder) {
        ++walks;
        TreeSizeWalker::Options options;
        options.pool = TreeSizeWalker::lowPriorityPool();
        options.maxWorkers = 4;
        // EACCES on one subfolder makes the whole measurement give no size, not a partial total.
        options.openFault = [locked](const std::string &path) { return path == locked ? EACCES : 0; };
        return TreeSizeWalker::measure(QFile::encodeName(folder).toStdString(), options);
    });
    const QString tree = dir.filePath("tree");
    auto answer = ask(tree);
    ASSERT_TRUE(arrived(answer));
    EXPECT_EQ(FolderSizeState::fromResult(answer->bytes), FolderSizeState::unavailable());
    EXPECT_TRUE(service.cachedSizes({tree}).isEmpty());
    ASSERT_TRUE(arrived(ask(tree)));
    EXPECT_EQ(walks, 2);
}

TEST_F(FolderSizeServiceTest, AnswersAreQueuedAndSkipDestroyedContexts)
{
    fake.setResult("/data/a", 5);
    ASSERT_TRUE(arrived(ask("/data/a")));

    // A cached answer still comes by a queued call, not from inside size().
    auto cached = ask("/data/a");
    // Checked right after size() returns, before any waiting, so a synchronous answer would show
    // up here.
    EXPECT_FALSE(cached->arrived);
    ASSERT_TRUE(arrived(cached));

    // A caller that goes away gets nothing, from the cache or from a walk; the
    // walk still fills the cache.
    auto context = std::make_unique<QObject>();
    auto gone = ask("/data/a", false, context.get());
    // The context dies while its answer is still queued, so the callback must be dropped.
    context.reset();
    fake.setOpen(false);
    context = std::make_unique<QObject>();
    // goneToo and stays ask for the same folder and share one walk; only stays still has a live
    // caller.
    auto goneToo = ask("/data/b", false, context.get());
    auto stays = ask("/data/b");
    ASSERT_TRUE(testutil::waitUntil([&] { return fake.running() == 1; }));
    context.reset();
    fake.setOpen(true);
    ASSERT_TRUE(arrived(stays));
    EXPECT_FALSE(gone->arrived);
    EXPECT_FALSE(goneToo->arrived);
    EXPECT_TRUE(service.cachedSizes({"/data/b"}).contains("/data/b"));
}

TEST_F(FolderSizeServiceTest, AnswersArriveOnTheGuiThread)
{
    fake.setResult("/data/a", 64);
    QObject context;
    Result seen;
    bool onGuiThread = false;
    bool done = false;
    service.size("/data/a", false, &context, [&](Result bytes) {
        seen = bytes;
        // The context was created on the test thread, so matching its thread means the callback
        // ran there.
        onGuiThread = QThread::currentThread() == context.thread();
        done = true;
    });
    ASSERT_TRUE(testutil::waitUntil([&] { return done; }));
    EXPECT_EQ(seen, Result(64));
    EXPECT_TRUE(onGuiThread);
}

TEST(FolderSizeServiceLifetime, DestroyingTheServiceNeverWaitsForAWalk)
{
    FakeWalker fake;
    fake.setOpen(false);
    bool answered = false;
    {
        FolderSizeService service(300);
        service.setWalker(fake.walker());
        service.size("/data/a", false, nullptr, [&](Result) { answered = true; });
        ASSERT_TRUE(testutil::waitUntil([&] { return fake.running() == 1; }));
    } // returns while the walk is still held
    EXPECT_EQ(fake.running(), 1);
    fake.setOpen(true);
    ASSERT_TRUE(testutil::waitUntil([&] { return fake.finished() == 1; }));
    // Let a (wrongly) posted answer arrive, if there were one.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    // The callback must not run once its service is gone, even after events are flushed.
    EXPECT_FALSE(answered);
}

TEST(FolderSizeServiceLifetime, StandardizedPaths)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"/a/b", "/a/b"},      {"/a/./b", "/a/b"},
        {"/a/c/../b", "/a/b"}, {"/a/b/", "/a/b"},
        {"//a//b", "/a/b"},    {"/", "/"},
        {"/..", "/"},          {"/../../a/..", "/"},
        {"/../a", "/a"},       {"rel", QDir::cleanPath(QDir::currentPath() + "/rel")},
    };
    // Paths are cleaned, ".." at the root stays at "/", and a relative path is resolved against
    // the current directory.
    for (const auto &c : cases)
        EXPECT_EQ(FolderSizeService::standardizedPath(c.in), c.out) << c.in.toStdString();
}

} // namespace

namespace {

TEST(FolderSizeServiceLifetime, ProcessExitNeverWaitsForAWalk)
{
    // In a fresh process: a walk that would never end is running when the
    // process exits. A pool that is waited for at exit would hang here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto *walking = new std::atomic<bool>(false);
            auto *service = new FolderSizeService(300);
            service->setWalker([walking](const QString &) -> Result {
                // The flag is set only once the walk is really running, so exit code 7 proves exit
                // happened during the walk. Both the flag and the service are allocated with new,
                // so no destructor runs before exit.
                walking->store(true);
                std::mutex mutex;
                std::condition_variable never;
                std::unique_lock lock(mutex);
                // The mutex and condition variable are local and never notified, and the predicate
                // is always false, so this walk never returns.
                never.wait(lock, [] { return false; });
                return 0;
            });
            service->size("/data/a", false, nullptr, [](Result) {});
            testutil::waitUntil([walking] { return walking->load(); });
            std::exit(walking->load() ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

} // namespace
