#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <sys/syscall.h>
#include <unistd.h>

namespace testutil {

// The longest time the GUI thread went without turning its event loop while
// this object lived: a timer ticks every millisecond whenever the loop runs
// (testutil::waitUntil runs it), so a call that blocks, or test code that
// runs long between two waits, shows up as a gap.
//
// A thread that waits on a call is off the run queue; a thread the scheduler
// holds back on a busy machine (the suite runs many tests at once) is on it.
// The kernel counts the second (run_delay in /proc/.../schedstat), and it is
// taken out of each gap, so a gap measures waiting, not the machine's load.
class EventLoopGaps
{
public:
    EventLoopGaps()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
        m_clock.start();
        m_lastDelay = runQueueDelayNs();
        m_timer.start();
    }

    // In milliseconds, including the gap still open now.
    qint64 longestMs() const { return std::max(m_longest, gapSinceLastTick()) / 1000000; }

private:
    // Time this thread spent runnable but not running, in nanoseconds (0 where
    // the kernel does not count it).
    static qint64 runQueueDelayNs()
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%ld/schedstat", long(::syscall(SYS_gettid)));
        FILE *file = std::fopen(path, "r");
        if (!file)
            return 0;
        unsigned long long running = 0, waiting = 0;
        const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
        std::fclose(file);
        return read == 2 ? qint64(waiting) : 0;
    }
    qint64 gapSinceLastTick() const
    {
        return (m_clock.nsecsElapsed() - m_last) - (runQueueDelayNs() - m_lastDelay);
    }
    void tick()
    {
        m_longest = std::max(m_longest, gapSinceLastTick());
        m_last = m_clock.nsecsElapsed();
        m_lastDelay = runQueueDelayNs();
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastDelay = 0;
    qint64 m_longest = 0;
};

} // namespace testutil
