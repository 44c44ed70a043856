#pragma once

#include "pane_model/PaneModel.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <ctime>

// Helpers the benchmark commands share.

// Sleeps in an event loop (no polling, so the GUI thread's CPU time counts
// only real work) until the pane's listing has been applied.
inline bool waitForListing(const PaneModel &pane, int timeoutMs = 120000)
{
    if (!pane.isLoading())
        return true;
    QEventLoop loop;
    QObject::connect(&pane, &PaneModel::isLoadingChanged, &loop, [&] {
        if (!pane.isLoading())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return !pane.isLoading();
}

// CPU time of the calling thread, in milliseconds.
inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
