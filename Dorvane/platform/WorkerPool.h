#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// A pool of worker threads for long background work (listings, folder sizes,
// thumbnails, search) that never loses a task.
//
// QThreadPool (Qt 6.4) counts a thread it could not start as busy for good
// and drops the task it was given: where the system refuses threads for a
// while (a container's pids.max, RLIMIT_NPROC), each refusal takes a slot of
// the pool for ever, and once all are gone every later task queues behind
// them and never runs. Here a task that gets no thread stays queued: it runs
// as soon as a thread of the pool comes free, or when a later start() gets
// its thread, or when the pool tries again by itself: while a task waits for
// a thread the system refused, the GUI thread's event loop asks again after
// 50 ms, then after twice as long each time up to 3.2 s, and stops once the
// thread starts (or a thread of the pool took the task). Meanwhile the pool
// says it is waiting for a thread (isWaitingForThread), so that what waits on
// it can say so. The threads, once started, are kept for the program's life
// (up to maxThreadCount of them idle), so a shortage that comes later finds
// them there. The program's pools are never destroyed and their threads are
// never stopped: quitting never waits for a task that hangs on a dead mount.
//
// A task that waits on the file system may give its slot to the next task
// (releaseThread) and take it back when the wait ends (reserveThread), as
// with QThreadPool: a hung task then keeps its thread but not its slot.
// The pool belongs to the GUI thread (it is moved there when made elsewhere):
// its tries and its signal run there. Without an application object it does
// not try again by itself.
class WorkerPool : public QObject
{
    Q_OBJECT
public:
    // Tasks lower their own thread's priority where they should yield.
    explicit WorkerPool(int maxThreads);
    // Only for a pool whose tasks have ended, on the GUI thread (tests): its
    // idle threads end and it waits for them; a try still due is dropped.
    ~WorkerPool() override;

    // Queues `task`; it runs on a thread of the pool when a slot is free.
    void start(std::function<void()> task);

    int maxThreadCount() const { return m_maxThreads; }

    // From a task of this pool: its slot goes to the next task while it waits;
    // reserveThread takes it back (it may exceed the limit until the task ends).
    void releaseThread();
    void reserveThread();

    // Drops the tasks not yet started.
    void clear();

    // For tests and for the end of the process: whether every task queued or
    // running ended within `msecs` (-1: no limit).
    bool waitForDone(int msecs = -1);

    // The pool whose task the calling thread runs, or null.
    static WorkerPool *current();

    // Whether queued tasks wait for a thread that the system refused: no
    // thread of the pool is free or on its way for them. Any thread.
    bool isWaitingForThread();

    // Test seam: while set, the pool cannot start a thread, as when the
    // system refuses one, and its idle threads end (a pool that has none to
    // spare, as when the program starts).
    void setRefusingThreadsForTesting(bool refusing);
    // Threads of this pool that are running (for tests).
    int threadsForTesting();
    // How often the pool tried again by itself, and whether a try is due (for tests).
    int retriesForTesting();
    bool isRetryDueForTesting();

Q_SIGNALS:
    // isWaitingForThread() changed; emitted on the GUI thread.
    void waitingForThreadChanged();

private:
    void dispatchLocked();
    void setWaitingLocked(bool waiting);
    void scheduleRetry();
    void retry();
    void serve();

    const int m_maxThreads;
    std::mutex m_mutex;
    std::condition_variable m_wake; // an idle thread has a task to look at
    std::condition_variable m_idle; // a task ended, or a thread of an ending pool
    std::deque<std::function<void()>> m_queue;
    int m_threads = 0;  // threads running serve()
    int m_starting = 0; // threads started that have not yet looked at the queue
    int m_waiting = 0;  // idle threads not yet woken
    int m_wakeups = 0;  // idle threads woken that have not yet looked at the queue
    int m_busy = 0;     // tasks running that hold a slot
    int m_running = 0;  // tasks running, those that gave their slot back included
    bool m_refusingThreads = false;
    bool m_waitingForThread = false; // a task that may start now has no thread coming
    bool m_retryDue = false;         // a try is scheduled on the GUI thread
    int m_retryDelayMs = 0;          // the pause before the next try
    int m_retries = 0;
    bool m_ending = false; // the pool is being destroyed: idle threads end
};
