#include "platform/PathProbe.h"

#include <QFile>
#include <QThreadPool>

#include <condition_variable>
#include <memory>
#include <mutex>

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

struct Question {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    PathProbe::Kind kind = PathProbe::Kind::Missing;
};

} // namespace

PathProbe::Kind PathProbe::kindOf(const QString &path, int timeoutMs)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return Kind::Missing;
    auto question = std::make_shared<Question>();
    StatFunction hook;
    {
        std::lock_guard lock(hookMutex);
        hook = statHook;
    }
    probePool()->start([question, hook, encoded = QFile::encodeName(path)] {
        struct stat st {};
        const int result = hook ? hook(encoded, st) : ::stat(encoded.constData(), &st);
        const Kind kind = result != 0 ? Kind::Missing : S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
        std::lock_guard lock(question->mutex);
        question->kind = kind;
        question->done = true;
        question->answered.notify_all();
    });
    std::unique_lock lock(question->mutex);
    if (!question->answered.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return question->done; }))
        return Kind::Unreachable;
    return question->kind;
}

void PathProbe::setStatForTesting(StatFunction function)
{
    std::lock_guard lock(hookMutex);
    statHook = std::move(function);
}
