#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <sys/syscall.h>
#include <unistd.h>

namespace testutil {

// How long the GUI thread waited while this object lived: the longest time,
// between two turns of its event loop, that it spent asleep (blocked in a
// call), as opposed to running or ready to run. A timer ticks every
// millisecond whenever the loop runs (testutil::waitUntil runs it and never
// sleeps), so a call that blocks shows up whole.
//
// The kernel counts per thread the time it ran and the time it was ready but
// held back (/proc/.../schedstat); the rest of the wall time between two ticks
// is time asleep. On a busy machine (the suite runs many tests at once) being
// held back is common and says nothing about the code under test; waiting
// does. Where the kernel does not count, the whole gap is taken.
class EventLoopGaps
{
public:
    EventLoopGaps()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
        m_clock.start();
        m_lastAwake = awakeNs();
        m_timer.start();
    }

    // In milliseconds, including the gap still open now.
    qint64 longestMs() const { return std::max(m_longest, asleepSinceLastTick()) / 1000000; }

private:
    // Time this thread ran or was ready to run, in nanoseconds (0 where the
    // kernel does not count it).
    static qint64 awakeNs()
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%ld/schedstat", long(::syscall(SYS_gettid)));
        FILE *file = std::fopen(path, "r");
        if (!file)
            return 0;
        unsigned long long running = 0, waiting = 0;
        const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
        std::fclose(file);
        return read == 2 ? qint64(running + waiting) : 0;
    }
    qint64 asleepSinceLastTick() const { return (m_clock.nsecsElapsed() - m_last) - (awakeNs() - m_lastAwake); }
    void tick()
    {
        m_longest = std::max(m_longest, asleepSinceLastTick());
        m_last = m_clock.nsecsElapsed();
        m_lastAwake = awakeNs();
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastAwake = 0;
    qint64 m_longest = 0;
};

} // namespace testutil
