#include "platform/WorkerPool.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

struct RefusedThreads {
    RefusedThreads() { WorkerPool::setThreadStartsFailForTesting(true); }
    ~RefusedThreads() { WorkerPool::setThreadStartsFailForTesting(false); }
    RefusedThreads(const RefusedThreads &) = delete;
    RefusedThreads &operator=(const RefusedThreads &) = delete;
};

// The system refuses threads for a while (a process limit): what was asked
// meanwhile waits, and runs with everything asked once threads start again.
TEST(WorkerPool, TasksAskedWhileThreadsAreRefusedRunOnceTheyStartAgain)
{
    auto *pool = new WorkerPool(4); // never deleted, as the program's pools
    std::atomic<int> ran = 0;
    {
        const RefusedThreads refused;
        for (int i = 0; i < 6; ++i)
            pool->start([&ran] { ++ran; });
        EXPECT_EQ(pool->threadsForTesting(), 0);
        EXPECT_FALSE(pool->waitForDone(50));
    }
    for (int i = 0; i < 6; ++i)
        pool->start([&ran] { ++ran; });
    ASSERT_TRUE(pool->waitForDone(30000));
    EXPECT_EQ(ran.load(), 12);
    EXPECT_LE(pool->threadsForTesting(), 4);

    // Its threads stay: a shortage that comes later finds them, and a task
    // that gets no new thread runs on them.
    {
        const RefusedThreads refused;
        for (int i = 0; i < 6; ++i)
            pool->start([&ran] { ++ran; });
        ASSERT_TRUE(pool->waitForDone(30000));
    }
    EXPECT_EQ(ran.load(), 18);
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
