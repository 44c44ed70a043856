#include "platform/WorkerPool.h"

#include "support/TestUtil.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// The system refuses threads for a while (a process limit) and the pool has
// none to spare: what was asked meanwhile waits, and runs with everything asked
// once threads start again. Qt's pool dropped each such task and kept its slot
// for good, so that one of 4 given 6 tasks then ran nothing more.
TEST(WorkerPool, TasksAskedWhileThreadsAreRefusedRunOnceTheyStartAgain)
{
    auto *pool = new WorkerPool(4); // never deleted, as the program's pools
    std::atomic<int> ran = 0;
    pool->setRefusingThreadsForTesting(true);
    for (int i = 0; i < 6; ++i)
        pool->start([&ran] { ++ran; });
    EXPECT_EQ(pool->threadsForTesting(), 0);
    EXPECT_FALSE(pool->waitForDone(50));
    EXPECT_EQ(ran.load(), 0);
    pool->setRefusingThreadsForTesting(false);

    for (int i = 0; i < 6; ++i)
        pool->start([&ran] { ++ran; });
    ASSERT_TRUE(pool->waitForDone(30000));
    EXPECT_EQ(ran.load(), 12);
    EXPECT_LE(pool->threadsForTesting(), 4);
}

// A task that got no thread is taken by the next thread of the pool that
// comes free, though nothing more is asked.
TEST(WorkerPool, ATaskThatGotNoThreadRunsOnTheNextOneFree)
{
    auto *pool = new WorkerPool(2);
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool open = false;
    std::atomic<bool> ran = false;
    pool->start([&] {
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return started; }));
    }
    pool->setRefusingThreadsForTesting(true);
    pool->start([&ran] { ran = true; });
    EXPECT_EQ(pool->threadsForTesting(), 1);
    pool->setRefusingThreadsForTesting(false);
    EXPECT_FALSE(ran.load());
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    changed.notify_all();
    ASSERT_TRUE(pool->waitForDone(30000));
    EXPECT_TRUE(ran.load());
}

// The system refuses threads for a while and nothing more is asked: the pool
// tries again by itself, with longer pauses while the refusal lasts, says
// meanwhile that it waits for a thread, and runs the task once a thread starts;
// then it stops trying.
TEST(WorkerPool, ATaskRefusedAThreadRunsByItselfOnceThreadsStartAgain)
{
    auto *pool = new WorkerPool(2);
    pool->setRefusingThreadsForTesting(true);
    ASSERT_TRUE(testutil::waitUntil([&] { return pool->threadsForTesting() == 0; }));
    QList<bool> told; // isWaitingForThread() at each signal
    QObject receiver;
    QObject::connect(pool, &WorkerPool::waitingForThreadChanged, &receiver,
                     [&] { told.append(pool->isWaitingForThread()); });
    std::atomic<bool> ran = false;
    QElapsedTimer clock;
    clock.start();
    pool->start([&ran] { ran = true; });
    EXPECT_TRUE(pool->isWaitingForThread());

    // Tries 50, 100 and 200 ms apart: the third comes 350 ms after the start
    // at the earliest; one that tried without a pause would be there at once.
    ASSERT_TRUE(testutil::waitUntil([&] { return pool->retriesForTesting() >= 3; }));
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(told, QList<bool>{true});

    pool->setRefusingThreadsForTesting(false);
    ASSERT_TRUE(testutil::waitUntil([&] { return ran.load(); }));
    EXPECT_FALSE(pool->isRetryDueForTesting());
    EXPECT_FALSE(pool->isWaitingForThread());
    ASSERT_TRUE(testutil::waitUntil([&] { return told.size() == 2; }));
    EXPECT_EQ(told, (QList<bool>{true, false}));
    ASSERT_TRUE(pool->waitForDone(30000));
}

// A pool destroyed while its task waits for a thread lets go of the task (and
// what it holds) and is not tried again.
TEST(WorkerPool, ADestroyedPoolLetsGoOfItsWaitingTaskAndIsNotTriedAgain)
{
    auto held = std::make_shared<int>(1);
    const std::weak_ptr<int> watch = held;
    auto *pool = new WorkerPool(1);
    pool->setRefusingThreadsForTesting(true);
    ASSERT_TRUE(testutil::waitUntil([&] { return pool->threadsForTesting() == 0; }));
    pool->start([held = std::move(held)] {});
    ASSERT_TRUE(testutil::waitUntil([&] { return pool->retriesForTesting() >= 1 && pool->isRetryDueForTesting(); }));
    delete pool;
    EXPECT_TRUE(watch.expired());

    // The event loop runs past the destroyed pool's next try (100 ms): a try
    // that still named it would run on freed memory.
    auto *other = new WorkerPool(1);
    other->setRefusingThreadsForTesting(true);
    other->start([] {});
    ASSERT_TRUE(testutil::waitUntil([&] { return other->retriesForTesting() >= 3; }));
    other->setRefusingThreadsForTesting(false);
    ASSERT_TRUE(testutil::waitUntil([&] { return other->waitForDone(0); }));
}

// Tasks that wait give their slot to the next one; the limit bounds the rest.
TEST(WorkerPool, ATaskThatReleasesItsSlotLetsTheNextOneRun)
{
    auto *pool = new WorkerPool(1);
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::atomic<int> ran = 0;
    pool->start([&] {
        pool->releaseThread();
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return open; });
        lock.unlock();
        pool->reserveThread();
    });
    pool->start([&ran] { ++ran; });
    ASSERT_TRUE(testutil::waitUntil([&] { return ran.load() == 1; }));
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    changed.notify_all();
    ASSERT_TRUE(pool->waitForDone(30000));
}

} // namespace
