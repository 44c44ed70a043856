#include "platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

namespace {

std::atomic<bool> threadStartsFail = false;
thread_local WorkerPool *currentPool = nullptr;

} // namespace

WorkerPool::WorkerPool(int maxThreads) : m_maxThreads(std::max(1, maxThreads)) {}

void WorkerPool::start(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(task));
    dispatchLocked();
}

// Wakes an idle thread for each task that may start now, and starts a thread
// for each one left. A thread that cannot be started leaves its task queued
// for the next thread that comes free or the next start().
void WorkerPool::dispatchLocked()
{
    const long freeSlots = m_maxThreads - m_busy;
    long unserved = std::min<long>(long(m_queue.size()), freeSlots) - m_wakeups - m_starting;
    for (; unserved > 0 && m_waiting > 0; --unserved) {
        --m_waiting;
        ++m_wakeups;
        m_wake.notify_one();
    }
    for (; unserved > 0; --unserved) {
        try {
            if (threadStartsFail.load())
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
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
            lock.unlock();
            task();
            task = nullptr; // what it holds is released outside the lock
            lock.lock();
            --m_busy;
            --m_running;
            dispatchLocked();
            if (m_running == 0 && m_queue.empty())
                m_idle.notify_all();
            continue;
        }
        // Threads beyond the limit (started while tasks waited) end once idle.
        if (m_waiting + m_wakeups >= m_maxThreads) {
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
    std::deque<std::function<void()>> dropped;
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

void WorkerPool::setThreadStartsFailForTesting(bool fail)
{
    threadStartsFail = fail;
}

int WorkerPool::threadsForTesting()
{
    std::lock_guard lock(m_mutex);
    return m_threads;
}
