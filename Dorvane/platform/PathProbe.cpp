#include "platform/PathProbe.h"

#include "platform/PathNames.h"

#include <QCoreApplication>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

std::mutex hookMutex;
PathProbe::StatFunction statHook;

// Work given to run() and not yet finished, or its thread not yet free for
// the next (for the test seam).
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
    // The listed entry itself, also when its name is not valid UTF-8.
    const QByteArray encoded = PathNames::toDisk(path);
    return hook ? hook(encoded, st) : ::stat(encoded.constData(), &st);
}

namespace {

// A question as run() got it: the work, and what to do when it cannot be run.
struct Task {
    std::function<void()> work;
    std::function<void(const PathProbe::Refusal &)> refused;
};

std::atomic<bool> threadStartsFail = false;

// Starts a thread of the probe, detached; throws std::system_error when the
// system has no room for one, as std::thread does.
void startThread(std::function<void()> body)
{
    if (threadStartsFail.load())
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread(std::move(body)).detach();
}

PathProbe::Refusal tooManyWaiting()
{
    return {EAGAIN, QStringLiteral("Too many places are not answering. Try again once they do.")};
}

PathProbe::Refusal noThread(const std::system_error &failure)
{
    const int code = failure.code().category() == std::generic_category() ? failure.code().value() : EAGAIN;
    return {code, QStringLiteral("The system could not start another task. Try again in a moment.")};
}

// Counts a question as done once its thread is free for the next one (for
// the test seam).
void refuse(Task &task, const PathProbe::Refusal &why)
{
    if (task.refused)
        task.refused(why);
    finishOne();
}

// Hands questions to threads. The caller (the GUI thread) only appends to a
// queue; this thread starts the threads, since starting one maps its stack,
// and mapping waits until no other thread of the process is in the middle of
// a page fault: on a busy machine the GUI thread slept up to 200 ms there.
// Never deleted, nor are its threads stopped.
//
// A question goes to a pooled thread that waits for one; else to a new pooled
// thread while there are fewer than PathProbe::pooledThreads; else, as the
// busy ones may be stuck on a mount that never answers, to a thread of its own
// that ends with it, while fewer than PathProbe::extraThreadLimit of those
// run; else it is refused. Counting under the lock keeps the number of
// threads within the budget however fast questions come.
class Dispatcher
{
public:
    static Dispatcher &of(PathProbe::Lane lane)
    {
        static Dispatcher *questions = new Dispatcher;
        static Dispatcher *reads = new Dispatcher;
        return lane == PathProbe::Lane::Reads ? *reads : *questions;
    }

    void submit(Task task)
    {
        std::deque<Task> refused;
        std::optional<PathProbe::Refusal> why;
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(task));
            if (!m_serving) {
                // Started with the first question (and again after a start
                // that failed), on the asking thread.
                try {
                    startThread([this] { serve(); });
                    m_serving = true;
                } catch (const std::system_error &failure) {
                    why = noThread(failure);
                    refused.swap(m_queue);
                }
            }
        }
        if (why) {
            for (Task &each : refused)
                refuse(each, *why);
            return;
        }
        m_queued.notify_one();
    }

    int threads()
    {
        std::lock_guard lock(m_mutex);
        return m_pooled + m_extra;
    }

private:
    Dispatcher() = default;

    [[noreturn]] void serve()
    {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(m_mutex);
                m_queued.wait(lock, [this] { return !m_queue.empty(); });
                task = std::move(m_queue.front());
                m_queue.pop_front();
            }
            dispatch(std::move(task));
        }
    }

    void dispatch(Task task)
    {
        enum class Place { Pooled, Extra, Refused };
        Place place = Place::Refused;
        {
            std::lock_guard lock(m_mutex);
            if (m_idle > 0) {
                --m_idle;
                m_handOver.push_back(std::move(task));
                m_handedOver.notify_one();
                return;
            }
            if (m_pooled < PathProbe::pooledThreads) {
                place = Place::Pooled;
                ++m_pooled;
            } else if (m_extra < PathProbe::extraThreadLimit) {
                place = Place::Extra;
                ++m_extra;
            }
        }
        if (place == Place::Refused) {
            refuse(task, tooManyWaiting());
            return;
        }
        // The task stays here until the thread has started: a start that
        // fails leaves it to be refused.
        auto held = std::make_shared<Task>(std::move(task));
        try {
            if (place == Place::Pooled)
                startThread([this, held] { pooledThread(std::move(*held)); });
            else
                startThread([this, held] { extraThread(std::move(*held)); });
        } catch (const std::system_error &failure) {
            {
                std::lock_guard lock(m_mutex);
                if (place == Place::Pooled)
                    --m_pooled;
                else
                    --m_extra;
            }
            refuse(*held, noThread(failure));
        }
    }

    [[noreturn]] void pooledThread(Task task)
    {
        for (;;) {
            task.work();
            task = {};
            std::unique_lock lock(m_mutex);
            ++m_idle;
            finishOne();
            m_handedOver.wait(lock, [this] { return !m_handOver.empty(); });
            task = std::move(m_handOver.front());
            m_handOver.pop_front();
        }
    }

    void extraThread(Task task)
    {
        task.work();
        task = {};
        std::lock_guard lock(m_mutex);
        --m_extra;
        finishOne();
    }

    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<Task> m_queue;
    bool m_serving = false;
    // Questions given to idle pooled threads, no more than there were idle.
    std::condition_variable m_handedOver;
    std::deque<Task> m_handOver;
    int m_idle = 0;
    int m_pooled = 0; // started and not failed to start (they never end)
    int m_extra = 0;  // started and not ended
};

} // namespace

void PathProbe::run(std::function<void()> work, std::function<void(const Refusal &)> refused, Lane lane)
{
    {
        std::lock_guard lock(underWayMutex);
        ++underWay;
    }
    Dispatcher::of(lane).submit({std::move(work), std::move(refused)});
}

QString PathProbe::questionKey(QStringView question, const QString &path)
{
    // No path holds a NUL: the key names one question and one path.
    QString key;
    key.reserve(question.size() + 1 + path.size());
    key.append(question);
    key.append(QChar(0));
    key.append(path);
    return key;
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

void PathProbe::setThreadStartsFailForTesting(bool fail)
{
    threadStartsFail = fail;
}

int PathProbe::threadsForTesting(Lane lane)
{
    return Dispatcher::of(lane).threads();
}

bool PathProbe::waitForQuestionsForTesting(int timeoutMs)
{
    std::unique_lock lock(underWayMutex);
    return underWayChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return underWay == 0; });
}
