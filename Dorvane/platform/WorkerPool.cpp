#include "platform/WorkerPool.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

namespace {

thread_local WorkerPool *currentPool = nullptr;

} // namespace

WorkerPool::WorkerPool(int maxThreads) : m_maxThreads(std::max(1, maxThreads)) {}

void WorkerPool::start(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(task));
    dispatchLocked();
}

// Wakes an idle thread for each queued task that may start now and that no
// thread is already on its way to, and starts a thread for each one left. A
// thread that cannot be started leaves its task queued: the next thread that
// comes free takes it, or the thread of the next start().
void WorkerPool::dispatchLocked()
{
    long unserved = std::min<long>(long(m_queue.size()), long(m_maxThreads) - m_busy) - m_wakeups - m_starting;
    for (; unserved > 0 && m_waiting > 0; --unserved) {
        --m_waiting;
        ++m_wakeups;
        m_wake.notify_one();
    }
    for (; unserved > 0; --unserved) {
        if (m_refusingThreads)
            return;
        try {
            std::thread([this] { serve(); }).detach();
        } catch (const std::system_error &) {
            return;
        }
        ++m_threads;
        ++m_starting;
    }
}

void WorkerPool::serve()
{
    currentPool = this;
    std::unique_lock lock(m_mutex);
    --m_starting;
    for (;;) {
        if (!m_queue.empty() && m_busy < m_maxThreads) {
            std::function<void()> task = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_busy;
            ++m_running;
            // Tasks queued while no thread could start get one now.
            dispatchLocked();
            lock.unlock();
            task();
            task = nullptr; // what it holds is released outside the lock
            lock.lock();
            --m_busy;
            --m_running;
            if (m_running == 0 && m_queue.empty())
                m_idle.notify_all();
            continue;
        }
        // Up to maxThreads idle threads are kept; one more ends.
        if (m_refusingThreads || m_waiting + m_wakeups >= m_maxThreads) {
            --m_threads;
            return;
        }
        ++m_waiting;
        m_wake.wait(lock, [this] { return m_wakeups > 0; });
        --m_wakeups;
    }
}

void WorkerPool::releaseThread()
{
    std::lock_guard lock(m_mutex);
    --m_busy;
    dispatchLocked();
}

void WorkerPool::reserveThread()
{
    std::lock_guard lock(m_mutex);
    ++m_busy;
}

void WorkerPool::clear()
{
    std::deque<std::function<void()>> dropped; // destroyed after the lock is let go
    std::lock_guard lock(m_mutex);
    dropped.swap(m_queue);
    if (m_running == 0)
        m_idle.notify_all();
}

bool WorkerPool::waitForDone(int msecs)
{
    std::unique_lock lock(m_mutex);
    const auto done = [this] { return m_running == 0 && m_queue.empty(); };
    if (msecs < 0) {
        m_idle.wait(lock, done);
        return true;
    }
    return m_idle.wait_for(lock, std::chrono::milliseconds(msecs), done);
}

WorkerPool *WorkerPool::current()
{
    return currentPool;
}

void WorkerPool::setRefusingThreadsForTesting(bool refusing)
{
    std::lock_guard lock(m_mutex);
    m_refusingThreads = refusing;
    if (refusing) {
        // The idle threads end, as a thread ends once it finds nothing to do.
        m_wakeups += m_waiting;
        m_waiting = 0;
        m_wake.notify_all();
    }
}

int WorkerPool::threadsForTesting()
{
    std::lock_guard lock(m_mutex);
    return m_threads;
}
