#include "platform/PathProbe.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Never deleted: quitting never waits for a question that hangs.
QThreadPool *probePool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return pool;
}

std::mutex hookMutex;
PathProbe::StatFunction statHook;

// Work given to run() and not yet finished (for the test seam).
std::mutex underWayMutex;
std::condition_variable underWayChanged;
int underWay = 0;

void finishOne()
{
    std::lock_guard lock(underWayMutex);
    --underWay;
    underWayChanged.notify_all();
}

} // namespace

PathProbe::Kind PathProbe::kindOf(const QString &path)
{
    struct stat st {
    };
    if (statPath(path, st) != 0)
        return Kind::Missing;
    return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
}

int PathProbe::statPath(const QString &path, struct stat &st)
{
    if (path.isEmpty() || path.contains(QChar(0))) {
        errno = ENOENT;
        return -1;
    }
    StatFunction hook;
    {
        std::lock_guard lock(hookMutex);
        hook = statHook;
    }
    const QByteArray encoded = QFile::encodeName(path);
    return hook ? hook(encoded, st) : ::stat(encoded.constData(), &st);
}

namespace {

// Hands questions to threads. The caller (the GUI thread) only appends to a
// queue; this thread starts the threads, since starting one maps its stack,
// and mapping waits until no other thread of the process is in the middle of
// a page fault: on a busy machine the GUI thread slept up to 200 ms there.
// Never deleted, like the pool.
class Dispatcher
{
public:
    static Dispatcher &instance()
    {
        static Dispatcher *dispatcher = new Dispatcher;
        return *dispatcher;
    }

    void submit(std::function<void()> task)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(task));
        }
        m_queued.notify_one();
    }

private:
    Dispatcher()
    {
        std::thread([this] { serve(); }).detach();
    }

    [[noreturn]] void serve()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_queued.wait(lock, [this] { return !m_queue.empty(); });
                task = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // A pooled thread when one is free; else, as the busy ones may be
            // stuck on a mount that never answers, a thread of the question's
            // own (it ends with the question).
            if (!probePool()->tryStart(task))
                std::thread(std::move(task)).detach();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<std::function<void()>> m_queue;
};

} // namespace

void PathProbe::run(std::function<void()> work)
{
    {
        std::lock_guard lock(underWayMutex);
        ++underWay;
    }
    Dispatcher::instance().submit([work = std::move(work)] {
        work();
        finishOne();
    });
}

void PathProbe::deliver(std::function<void()> call)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}

void PathProbe::setStatForTesting(StatFunction function)
{
    std::lock_guard lock(hookMutex);
    statHook = std::move(function);
}

bool PathProbe::waitForQuestionsForTesting(int timeoutMs)
{
    std::unique_lock lock(underWayMutex);
    return underWayChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return underWay == 0; });
}
