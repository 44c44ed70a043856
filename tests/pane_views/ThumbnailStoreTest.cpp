/*
 * Checks the thumbnail store: its pixel edges and cache keys, caching of decoded pictures per file
 * version and edge, failures that are remembered, a bounded request queue trimmed to what each
 * view still wants, a settle delay before reading, and a memory cap on kept pictures. Most tests
 * use a fake reader that logs each requested key and can be held shut, so reads start but block
 * while the test reshapes the queue. Requests arrive either one at a time through `request` or as
 * a view's whole wanted list through `setWanted`, keyed by an address. One test uses the real
 * `ThumbnailReader` on a FIFO, a link to /dev/zero, a non-image and two real images.
 */
#include "pane_views/ThumbnailStore.h"

#include "platform/ThumbnailReader.h"
#include "support/TestFiles.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QImage>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWaitCondition>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A reader that records what it is asked, can be held shut, and answers with
// a 64 x 64 picture unless the path contains "bad". Its state outlives the
// test, since a read may still be finishing on the pool afterwards.
class FakeReader
{
public:
    ThumbnailStore::Reader function()
    {
        // Captures the shared state by value, so a read still running on the pool after the test
        // keeps the mutex and condition alive.
        return [state = m_state](const QString &path, int edge) {
            QMutexLocker lock(&state->mutex);
            // The key is recorded before waiting, so a read blocked on a closed reader already
            // counts as a call.
            state->calls.append(ThumbnailStore::cacheKey(path, edge));
            // Loops on the flag because a wait on `QWaitCondition` may return before `open` is
            // called.
            while (state->closed)
                state->opened.wait(&state->mutex);
            if (path.contains(QLatin1String("bad")))
                return QImage();
            QImage image(64, 64, QImage::Format_RGB32);
            image.fill(Qt::red);
            return image;
        };
    }
    void close()
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->closed = true;
    }
    void open()
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->closed = false;
        m_state->opened.wakeAll();
    }
    QStringList calls()
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->calls;
    }

private:
    struct State {
        QMutex mutex;
        QWaitCondition opened;
        QStringList calls;
        bool closed = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

ThumbnailRequest req(const QString &path, int edge = 108, qint64 size = 10)
{
    // A fixed modification time with size 10 and edge 108, so repeated `req` calls for a path
    // describe the same file version.
    return {path, edge, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC), size};
}

class ThumbnailStoreTest : public ::testing::Test
{
protected:
    // Opens the reader so any read still blocked on a pool thread can return after the test ends.
    ~ThumbnailStoreTest() override { m_reader.open(); }

    std::unique_ptr<ThumbnailStore> makeStore(int threads = 1, int pendingLimit = 256, int settleMs = 0,
                                              qint64 memoryLimit = 48ll << 20)
    {
        ThumbnailStore::Options options;
        options.reader = m_reader.function();
        options.threads = threads;
        options.pendingLimit = pendingLimit;
        options.settleMs = settleMs;
        options.memoryLimit = memoryLimit;
        return std::make_unique<ThumbnailStore>(options);
    }
    // Waits until nothing is queued or running.
    static bool idle(const ThumbnailStore &store)
    {
        return testutil::waitUntil([&] { return store.pendingCount() == 0 && store.runningCount() == 0; });
    }
    void request(ThumbnailStore &store, const ThumbnailRequest &r)
    {
        store.request(r.path, r.edge, r.modifiedAt, r.size);
    }

    FakeReader m_reader;
};

TEST(ThumbnailStoreKeys, EdgesAndKeys)
{
    struct Case {
        double points;
        int edge;
    };
    for (const Case c :
         {Case{20, 64}, Case{32, 64}, Case{54, 108}, Case{54 * 0.7, 75}, Case{96 * 1.5, 288}, Case{0, 64}}) {
        SCOPED_TRACE(c.points);
        EXPECT_EQ(ThumbnailStore::pixelEdge(c.points), c.edge);
    }
    EXPECT_EQ(ThumbnailStore::cacheKey(QStringLiteral("/Users/a/b.png"), 108), QStringLiteral("/Users/a/b.png|108"));
    // The key is path and edge joined by "|"; the path is not normalised, so "/a/../b.png" is kept
    // as written.
    EXPECT_EQ(ThumbnailStore::cacheKey(QStringLiteral("/a/../b.png"), 64), QStringLiteral("/a/../b.png|64"));
}

TEST_F(ThumbnailStoreTest, AReadyPictureIsKeptForThatFileVersionAndEdge)
{
    auto store = makeStore();
    QSignalSpy ready(store.get(), &ThumbnailStore::thumbnailReady);
    const ThumbnailRequest photo = req(QStringLiteral("/p/photo.png"));
    EXPECT_TRUE(store->lookup(photo.path, photo.edge, photo.modifiedAt, photo.size).isNull());
    request(*store, photo);
    // A second request for the same key while the first is pending produces no second read or
    // signal.
    request(*store, photo); // merged with the first
    ASSERT_TRUE(testutil::waitUntil([&] { return ready.count() == 1; }));
    EXPECT_EQ(ready.at(0).at(0).toString(), photo.path);
    EXPECT_EQ(ready.at(0).at(1).toInt(), 108);
    EXPECT_EQ(store->lookup(photo.path, 108, photo.modifiedAt, photo.size).size(), QSize(64, 64));

    request(*store, photo);
    EXPECT_TRUE(idle(*store));
    // Once the picture is cached, a further request reads nothing: still one call.
    EXPECT_EQ(m_reader.calls().size(), 1);

    // Another edge, or the same file after it changed, is another picture.
    EXPECT_TRUE(store->lookup(photo.path, 64, photo.modifiedAt, photo.size).isNull());
    // Size and modification time are part of the key, so a change in either misses the cache.
    EXPECT_TRUE(store->lookup(photo.path, 108, photo.modifiedAt, photo.size + 1).isNull());
    EXPECT_TRUE(store->lookup(photo.path, 108, photo.modifiedAt->addSecs(1), photo.size).isNull());
    request(*store, req(photo.path, 108, photo.size + 1));
    ASSERT_TRUE(testutil::waitUntil([&] { return ready.count() == 2; }));
    EXPECT_EQ(m_reader.calls().size(), 2);
}

TEST_F(ThumbnailStoreTest, AFailureIsNotAskedAgainUntilTheFileChanges)
{
    auto store = makeStore();
    const ThumbnailRequest fake = req(QStringLiteral("/p/bad.jpg"));
    request(*store, fake);
    ASSERT_TRUE(idle(*store));
    EXPECT_TRUE(store->hasFailed(fake.path, fake.modifiedAt, fake.size));

    // Painting asks again and again, at any edge: nothing is read.
    for (int i = 0; i < 5; ++i) {
        request(*store, fake);
        // Failures are tracked by path, time and size without the edge, so wanting the file at 64
        // reads nothing either.
        store->setWanted(this, {req(fake.path, 64), fake});
    }
    EXPECT_TRUE(idle(*store));
    EXPECT_EQ(m_reader.calls().size(), 1);

    // One byte larger is a new version of the file, so it is read again.
    request(*store, req(fake.path, 108, fake.size + 1));
    ASSERT_TRUE(idle(*store));
    EXPECT_EQ(m_reader.calls().size(), 2);
}

// Cells scrolled away and sizes no longer shown leave the queue before they
// are read; what both panes want is read once.
TEST_F(ThumbnailStoreTest, TheQueueHoldsOnlyWhatIsStillWanted)
{
    auto store = makeStore(/*threads=*/1);
    m_reader.close();
    int left = 0;
    int right = 0;
    const auto a = req(QStringLiteral("/p/a.png"));
    const auto b = req(QStringLiteral("/p/b.png"));
    const auto c = req(QStringLiteral("/p/c.png"));
    const auto d = req(QStringLiteral("/p/d.png"));
    store->setWanted(&left, {a, b, c});
    // With one thread, a starts reading and blocks; b and c remain queued.
    ASSERT_TRUE(testutil::waitUntil([&] { return m_reader.calls().size() == 1; }));
    EXPECT_EQ(store->pendingCount(), 2);

    store->setWanted(&right, {c});
    // Replacing the left list drops b and leaves c, since the right pane still wants it; the
    // second call then drops d at 108.
    store->setWanted(&left, {d, req(d.path, 64)}); // scrolled on, then a size step
    store->setWanted(&left, {req(d.path, 64)});
    EXPECT_EQ(store->pendingCount(), 2); // c for the right pane, d at 64
    m_reader.open();
    ASSERT_TRUE(idle(*store));
    EXPECT_EQ(m_reader.calls(),
              QStringList(
                  {QStringLiteral("/p/a.png|108"), QStringLiteral("/p/c.png|108"), QStringLiteral("/p/d.png|64")}));
    // The read that had begun kept its picture.
    EXPECT_FALSE(store->lookup(a.path, a.edge, a.modifiedAt, a.size).isNull());

    // Clears both entries while the ints whose addresses key them are still in scope.
    store->setWanted(&left, {});
    store->setWanted(&right, {});
}

TEST_F(ThumbnailStoreTest, TheQueueIsBoundedAndDropsItsOldestRequests)
{
    auto store = makeStore(/*threads=*/1, /*pendingLimit=*/3);
    m_reader.close();
    for (int i = 0; i < 10; ++i)
        request(*store, req(QStringLiteral("/p/%1.png").arg(i)));
    // 0 is taken by the blocked thread; of 1 to 9 only the newest three stay queued.
    ASSERT_TRUE(testutil::waitUntil([&] { return m_reader.calls().size() == 1; }));
    EXPECT_EQ(store->pendingCount(), 3);
    m_reader.open();
    ASSERT_TRUE(idle(*store));
    EXPECT_EQ(m_reader.calls(),
              QStringList({QStringLiteral("/p/0.png|108"), QStringLiteral("/p/7.png|108"),
                           QStringLiteral("/p/8.png|108"), QStringLiteral("/p/9.png|108")}));
}

// While new cells keep arriving (a fast scroll) nothing is read; the cells
// wanted once the view stops are.
TEST_F(ThumbnailStoreTest, ReadingStartsOnceTheWantedCellsHoldStill)
{
    auto store = makeStore(/*threads=*/2, 256, /*settleMs=*/50);
    int view = 0;
    for (int step = 0; step < 20; ++step) {
        QList<ThumbnailRequest> visible;
        for (int i = 0; i < 6; ++i)
            visible.append(req(QStringLiteral("/p/%1.png").arg(step * 6 + i)));
        // Each call replaces the whole list, 20 times in a row with no pause, so the 50 ms settle
        // delay never expires in between.
        store->setWanted(&view, visible);
    }
    EXPECT_EQ(store->readsStarted(), 0);
    ASSERT_TRUE(idle(*store));
    EXPECT_EQ(store->readsStarted(), 6);
    QStringList calls = m_reader.calls();
    calls.sort();
    // Only the last step's cells, 114 to 119, are read.
    EXPECT_EQ(calls.first(), QStringLiteral("/p/114.png|108"));
    store->setWanted(&view, {});
}

TEST_F(ThumbnailStoreTest, ReadyPicturesStayWithinTheMemoryLimit)
{
    // An RGB32 picture uses 4 bytes per pixel: 64 × 64 × 4 = 16384 bytes.
    const qint64 picture = 64 * 64 * 4;
    auto store = makeStore(1, 256, 0, 3 * picture);
    for (int i = 0; i < 5; ++i)
        request(*store, req(QStringLiteral("/p/%1.png").arg(i)));
    ASSERT_TRUE(idle(*store));
    EXPECT_LE(store->memoryUsed(), 3 * picture);
    const auto first = req(QStringLiteral("/p/0.png"));
    const auto last = req(QStringLiteral("/p/4.png"));
    // Five pictures into room for three: the earliest read is evicted and the latest is kept.
    EXPECT_TRUE(store->lookup(first.path, first.edge, first.modifiedAt, first.size).isNull());
    EXPECT_FALSE(store->lookup(last.path, last.edge, last.modifiedAt, last.size).isNull());
}

// With the real reader: files that only look like images by name settle as
// failures quickly and the store goes idle; real pictures arrive.
TEST(ThumbnailStoreFiles, HostileFilesFailAndTheStoreGoesIdle)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto path = [&](const char *name) { return dir.filePath(QString::fromUtf8(name)); };
    // A FIFO blocks an ordinary open until a writer appears, and /dev/zero never ends, so both
    // must fail instead of hanging the pool.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("x.png")).constData(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(path("z.jpg")).constData()), 0);
    testfiles::writeFile(path("y.jpg"), "not a picture\n");
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(path("real.png"), "PNG"));
    ASSERT_TRUE(picture.save(path("real.jpg"), "JPEG"));

    ThumbnailStore::Options options;
    const ThumbnailReader reader{QString()};
    options.reader = [reader](const QString &file, int edge) { return reader.read(file, edge); };
    ThumbnailStore store(options);
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    int view = 0;
    QList<ThumbnailRequest> cells;
    for (const char *name : {"x.png", "z.jpg", "y.jpg", "real.png", "real.jpg"})
        cells.append({path(name), 108, when, 1});
    store.setWanted(&view, cells);
    // A 5-second wait is allowed because these reads touch real files.
    ASSERT_TRUE(testutil::waitUntil([&] { return store.pendingCount() == 0 && store.runningCount() == 0; }, 5000));
    for (const char *name : {"x.png", "z.jpg", "y.jpg"})
        EXPECT_TRUE(store.hasFailed(path(name), when, 1)) << name;
    EXPECT_EQ(store.lookup(path("real.png"), 108, when, 1).size(), QSize(108, 72));
    // 300 × 200 is scaled to a 108 longer edge keeping its aspect ratio: 108 × 72.
    EXPECT_EQ(store.lookup(path("real.jpg"), 108, when, 1).size(), QSize(108, 72));

    // Painting the same cells again reads nothing.
    const int reads = store.readsStarted();
    store.setWanted(&view, cells);
    // The failures and the cached pictures both answer the repeated list, so no new read starts
    // and nothing is queued.
    EXPECT_EQ(store.readsStarted(), reads);
    EXPECT_EQ(store.pendingCount(), 0);
    store.setWanted(&view, {});
}

} // namespace
