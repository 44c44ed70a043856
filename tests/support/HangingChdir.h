#pragma once

#include "platform/terminal/PtyProcess.h"

#include <atomic>

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace testutil {

// A working folder on a mount that stops answering: while this object lives,
// a child that PtyProcess starts waits in the step that enters its working
// folder until release() (the destructor releases), as chdir(2) waits for a
// network share whose server is gone. Once released it enters the folder for
// real.
//
// The step runs in the child, which shares our memory until it runs its
// program: it waits on the atomics here with nanosleep (async-signal-safe),
// and gives up after giveUpSeconds so that code that waits for the child on
// the GUI thread ends the test with a failure instead of hanging it.
class HangingChdir
{
public:
    static constexpr int giveUpSeconds = 10;

    HangingChdir()
    {
        s_released = false;
        s_waiting = 0;
        s_child = 0;
        PtyProcess::setWorkingFolderStepForTesting(&step);
    }
    ~HangingChdir()
    {
        release();
        PtyProcess::setWorkingFolderStepForTesting(nullptr);
    }
    HangingChdir(const HangingChdir &) = delete;
    HangingChdir &operator=(const HangingChdir &) = delete;

    // Children waiting in the step now.
    int waiting() const { return s_waiting.load(); }
    // The pid of the last child that entered the step (0: none).
    pid_t child() const { return s_child.load(); }
    // release() was called, or a child gave up waiting.
    bool released() const { return s_released.load(); }
    void release() { s_released = true; }

private:
    static int step(const char *folder)
    {
        s_child = ::getpid();
        ++s_waiting;
        timespec start;
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        while (!s_released.load()) {
            timespec now;
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            if (now.tv_sec - start.tv_sec >= giveUpSeconds) {
                s_released = true;
                break;
            }
            const timespec pause = {0, 1000000};
            ::nanosleep(&pause, nullptr);
        }
        --s_waiting;
        return ::chdir(folder);
    }

    static inline std::atomic<bool> s_released = true;
    static inline std::atomic<int> s_waiting = 0;
    static inline std::atomic<pid_t> s_child = 0;
};

} // namespace testutil
