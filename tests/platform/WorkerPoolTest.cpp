#include "platform/WorkerPool.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
