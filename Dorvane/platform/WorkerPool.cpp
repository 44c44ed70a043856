#include "platform/WorkerPool.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

namespace {

thread_local WorkerPool *currentPool = nullptr;

// The pauses between the pool's own tries for a refused thread: short at
// first, as a shortage often passes at once, then doubling, so that a lasting
// one costs a wake-up every few seconds at most.
constexpr int firstRetryDelayMs = 50;
constexpr int longestRetryDelayMs = 3200;

} // namespace

WorkerPool::WorkerPool(int maxThreads) : m_maxThreads(std::max(1, maxThreads))
{
    // The tries run on the GUI thread, whose event loop is there for the
    // program's life; a pool first asked for on a worker is moved there.
    if (QCoreApplication *app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
}

WorkerPool::~WorkerPool()
{
    std::deque<std::function<void()>> dropped; // destroyed after the lock is let go
    std::unique_lock lock(m_mutex);
    m_ending = true;
    dropped.swap(m_queue);
    m_wakeups += m_waiting;
    m_waiting = 0;
    m_wake.notify_all();
    m_idle.wait(lock, [this] { return m_threads == 0; });
    // A try still due is dropped with this object: its timer and the queued
    // calls name it as their context.
}

void WorkerPool::start(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(task));
    dispatchLocked();
}

// Wakes an idle thread for each queued task that may start now and that no
// thread is already on its way to, and starts a thread for each one left. A
// thread that cannot be started leaves its task queued: the next thread that
// comes free takes it, or the thread of the next start(), or the pool's own
// next try.
void WorkerPool::dispatchLocked()
{
    if (m_ending)
        return;
    long unserved = std::min<long>(long(m_queue.size()), long(m_maxThreads) - m_busy) - m_wakeups - m_starting;
    for (; unserved > 0 && m_waiting > 0; --unserved) {
        --m_waiting;
        ++m_wakeups;
        m_wake.notify_one();
    }
    for (; unserved > 0; --unserved) {
        bool started = false;
        if (!m_refusingThreads) {
            try {
                std::thread([this] { serve(); }).detach();
                started = true;
            } catch (const std::system_error &) {
            }
        }
        if (!started) {
            setWaitingLocked(true);
            if (!m_retryDue && QCoreApplication::instance()) {
                m_retryDue = true;
                QMetaObject::invokeMethod(this, &WorkerPool::scheduleRetry, Qt::QueuedConnection);
            }
            return;
        }
        ++m_threads;
        ++m_starting;
    }
    setWaitingLocked(false);
    m_retryDelayMs = 0; // the next shortage starts again with a short pause
}

void WorkerPool::setWaitingLocked(bool waiting)
{
    if (waiting == m_waitingForThread)
        return;
    m_waitingForThread = waiting;
    if (QCoreApplication::instance())
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT waitingForThreadChanged(); }, Qt::QueuedConnection);
}

// On the GUI thread: the next try, after a pause twice as long as the last.
void WorkerPool::scheduleRetry()
{
    int delayMs = 0;
    {
        std::lock_guard lock(m_mutex);
        m_retryDelayMs = m_retryDelayMs == 0 ? firstRetryDelayMs : std::min(2 * m_retryDelayMs, longestRetryDelayMs);
        delayMs = m_retryDelayMs;
    }
    QTimer::singleShot(delayMs, Qt::PreciseTimer, this, &WorkerPool::retry);
}

void WorkerPool::retry()
{
    std::lock_guard lock(m_mutex);
    m_retryDue = false;
    ++m_retries;
    // Schedules the next try when the thread is refused again; none when it
    // starts, or when a thread of the pool took the task meanwhile.
    dispatchLocked();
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
        if (m_ending || m_refusingThreads || m_waiting + m_wakeups >= m_maxThreads) {
            --m_threads;
            if (m_ending)
                m_idle.notify_all();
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
    dispatchLocked(); // nothing left to wait for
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

bool WorkerPool::isWaitingForThread()
{
    std::lock_guard lock(m_mutex);
    return m_waitingForThread;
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

int WorkerPool::retriesForTesting()
{
    std::lock_guard lock(m_mutex);
    return m_retries;
}

bool WorkerPool::isRetryDueForTesting()
{
    std::lock_guard lock(m_mutex);
    return m_retryDue;
}

#include "moc_WorkerPool.cpp"
