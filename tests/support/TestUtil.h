#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace testutil {

// Runs the event loop until the condition holds or the timeout passes.
// Returns whether the condition held. Never a fixed sleep. The default
// timeout is generous: a condition that holds returns at once, and a busy
// machine (a parallel test run, a shell starting under load) needs the room.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
        if (!condition())
            QThread::yieldCurrentThread();
    }
    return true;
}

} // namespace testutil
