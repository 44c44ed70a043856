#include "platform/PathProbe.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>

#include <cerrno>
#include <condition_variable>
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
    struct stat st {};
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

void PathProbe::run(std::function<void()> work)
{
    {
        std::lock_guard lock(underWayMutex);
        ++underWay;
    }
    auto task = [work = std::move(work)] {
        work();
        finishOne();
    };
    // A pooled thread when one is free; else, as the busy ones may be stuck
    // on a mount that never answers, a thread of the question's own (it ends
    // with the question).
    if (probePool()->tryStart(task))
        return;
    std::thread(std::move(task)).detach();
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
