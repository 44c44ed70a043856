#pragma once

#include "platform/MountTable.h"
#include "platform/PathProbe.h"

#include <QFile>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <sys/stat.h>

namespace testutil {

// A mount that stops answering: PathProbe's stat(2) of `root` or of anything
// below it blocks until release() (the destructor releases), as on a network
// share whose server is gone; every other path is asked for real. `root` is a
// mount point of MountTable::current() meanwhile.
class HangingStat
{
public:
    explicit HangingStat(const QString &root) : m_state(std::make_shared<State>())
    {
        m_state->root = root;
        m_state->gui = QThread::currentThread();
        MountTable::setAddedForTesting({root});
        PathProbe::setStatForTesting([state = m_state](const QByteArray &path, struct stat &st) {
            enter(*state, QFile::decodeName(path));
            return ::stat(path.constData(), &st);
        });
    }
    ~HangingStat()
    {
        release();
        PathProbe::setStatForTesting(nullptr);
        MountTable::setAddedForTesting({});
        // The released questions answer now; let them finish before the next test.
        PathProbe::waitForQuestionsForTesting();
    }
    HangingStat(const HangingStat &) = delete;
    HangingStat &operator=(const HangingStat &) = delete;

    // Questions blocked in the hanging place right now (never on the GUI
    // thread: a question asked there is answered at once and noted). Read
    // without the lock: the GUI thread polls these while the measured gaps
    // run, and a blocked thread preempted while it holds the lock (a busy
    // machine) would make the GUI thread sleep as if the code under test did.
    int hanging() const { return m_state->hanging.load(); }
    bool askedOnGuiThread() const { return m_state->askedOnGuiThread.load(); }
    // For other injected calls (mkdir, rename, access, a copy's read): blocks
    // like the stat when its path is in the hanging place. Usable after this
    // object is gone (it then never blocks).
    std::function<void(const QString &path)> gate() const
    {
        return [state = m_state](const QString &path) { enter(*state, path); };
    }

    void release()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    struct State;
    static void enter(State &state, const QString &path)
    {
        if (path != state.root && !path.startsWith(state.root + QLatin1Char('/')))
            return;
        std::unique_lock lock(state.mutex);
        if (QThread::currentThread() == state.gui) {
            // Would freeze the window: noted, and answered so the test can say so.
            state.askedOnGuiThread = true;
            return;
        }
        ++state.hanging;
        state.changed.notify_all();
        state.changed.wait(lock, [&] { return state.released; });
        --state.hanging;
    }

    // Shared with the blocked threads, which may outlive this object's scope.
    struct State {
        QString root;
        QThread *gui = nullptr;
        std::mutex mutex;
        std::condition_variable changed;
        std::atomic<int> hanging = 0;
        std::atomic<bool> askedOnGuiThread = false;
        bool released = false;
    };
    std::shared_ptr<State> m_state;
};

} // namespace testutil
