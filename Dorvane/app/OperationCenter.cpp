#include "app/OperationCenter.h"

#include "platform/FileTransfer.h"
#include "platform/PathNames.h"
#include "platform/Trash.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

// What the GUI thread and an operation's worker share.
struct OperationCenter::Running {
    QUuid id;
    std::atomic<bool> stop{false};
    std::function<void(const OperationOutcome &)> completion; // GUI thread only

    // The newest progress report, handed over under the mutex.
    std::mutex mutex;
    int index = 0;
    QString name;
    bool posted = false;

    QElapsedTimer lastApplied; // GUI thread only
    bool finished = false;     // GUI thread only
};

// How workers reach the center. A worker posts under the mutex, and the
// destructor clears `center` under the same mutex before anything of the
// object goes: a post either reaches a live object (and its destruction drops
// the post unapplied) or is not made at all. Each worker holds the link, so it
// outlives the center for a worker that ends late.
struct OperationCenter::Link {
    std::mutex mutex;
    OperationCenter *center = nullptr;
};

// The operations' threads. A thread takes queued operations one after the
// other and ends when the queue is empty; a new operation starts a thread
// while fewer than maxThreads run.
struct OperationCenter::Workers {
    struct Task {
        std::function<void()> run;
        std::function<void()> refuse; // no thread could be had for it
    };

    std::mutex mutex;
    std::condition_variable ended; // a thread ended (stopAndWait)
    std::deque<Task> queue;
    int live = 0;

    void serve()
    {
        for (;;) {
            Task task;
            {
                std::lock_guard lock(mutex);
                if (queue.empty()) {
                    --live;
                    ended.notify_all();
                    return;
                }
                task = std::move(queue.front());
                queue.pop_front();
            }
            task.run();
        }
    }
};

OperationCenter::OperationCenter(QObject *parent)
    : QObject(parent)
    , m_workers(std::make_shared<Workers>())
    , m_link(std::make_shared<Link>())
{
    m_link->center = this;
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &OperationCenter::stopAndWait);
}

OperationCenter::~OperationCenter()
{
    {
        std::lock_guard lock(m_link->mutex);
        m_link->center = nullptr;
    }
    // Completions belong to this thread: they go now, not with the state of a
    // worker that ends later on its own thread.
    for (const auto &running : std::as_const(m_running))
        running->completion = nullptr;
    stopAndWait();
}

void OperationCenter::post(const std::shared_ptr<Link> &link, std::function<void(OperationCenter &)> apply)
{
    std::lock_guard lock(link->mutex);
    if (OperationCenter *center = link->center) {
        QMetaObject::invokeMethod(
            center, [center, apply = std::move(apply)] { apply(*center); }, Qt::QueuedConnection);
    }
}

QList<FileOperationStatus> OperationCenter::activeOperations() const
{
    QList<FileOperationStatus> active;
    for (const FileOperationStatus &status : m_operations) {
        if (!status.isFinished)
            active.append(status);
    }
    return active;
}

void OperationCenter::requestStop()
{
    for (const auto &running : std::as_const(m_running))
        running->stop.store(true);
}

void OperationCenter::stopAndWait()
{
    requestStop();
    {
        std::unique_lock lock(m_workers->mutex);
        if (m_workers->ended.wait_for(lock, std::chrono::milliseconds(stopWaitMs),
                                      [this] { return m_workers->live == 0; }))
            return;
    }
    // What is still running hangs in a call that does not return (a mount
    // that stopped answering); nothing can cancel it. Its threads keep their
    // queue; operations started later get threads of their own.
    m_workers = std::make_shared<Workers>();
}

void OperationCenter::start(std::function<void()> run, std::function<void()> refuse)
{
    const std::shared_ptr<Workers> workers = m_workers;
    {
        std::lock_guard lock(workers->mutex);
        workers->queue.push_back({std::move(run), std::move(refuse)});
        if (workers->live >= maxThreads)
            return; // a running thread takes it when its operation ends
        ++workers->live;
    }
    try {
        if (m_hooks && m_hooks->refuseOperationThread)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        std::thread([workers] { workers->serve(); }).detach();
        return;
    } catch (const std::system_error &) {
    }
    // No thread: the operations waiting are taken by a thread that runs, if
    // any; with none, they can only fail.
    std::deque<Workers::Task> refused;
    {
        std::lock_guard lock(workers->mutex);
        --workers->live;
        if (workers->live == 0)
            refused.swap(workers->queue);
    }
    for (Workers::Task &task : refused)
        task.refuse();
}

void OperationCenter::perform(FileOperationKind kind, const QStringList &sources,
                              const std::optional<QString> &destination,
                              std::function<void(const OperationOutcome &)> completion)
{
    if (sources.isEmpty())
        return;

    auto running = std::make_shared<Running>();
    running->id = QUuid::createUuid();
    running->completion = std::move(completion);
    running->name = PathNames::fileName(sources.first());
    m_running.insert(running->id, running);

    FileOperationStatus status;
    status.id = running->id;
    status.kind = kind;
    status.total = int(sources.size());
    status.completed = 0;
    status.currentName = running->name;
    m_operations.append(status);
    Q_EMIT operationsChanged();

    std::shared_ptr<const TransferHooks> hooks = m_hooks;
    const auto refuse = [link = m_link, running] {
        OperationOutcome outcome;
        outcome.failure = QStringLiteral("The operation could not start: the system allows no more threads for "
                                         "this program (too many processes are running).");
        post(link, [running, outcome](OperationCenter &center) { center.finish(running, outcome); });
    };
    // The worker uses only what it holds itself: the center may be gone by
    // the time a call that hung returns.
    start(
        [link = m_link, running, kind, sources, destination, hooks] {
            // Reports the item in progress; posts a call to the GUI thread only
            // when none is pending there.
            auto report = [&link, &running](int index, const QString &name) {
                bool due = false;
                {
                    std::lock_guard lock(running->mutex);
                    running->index = index;
                    running->name = name;
                    due = !std::exchange(running->posted, true);
                }
                if (due)
                    post(link, [running](OperationCenter &center) { center.applyProgress(running); });
            };

            OperationOutcome outcome;
            std::optional<QString> &failure = outcome.failure;
            if (kind != FileOperationKind::Trash && !destination) {
                // Nothing can be done without a destination; saying so beats
                // reporting an operation that did nothing as done.
                failure = QStringLiteral("No destination folder was given.");
            } else {
                TransferOptions options;
                options.stop = &running->stop;
                options.hooks = hooks.get();
                // Temporaries of an earlier run that was killed mid-copy would
                // otherwise stay, hidden, for ever.
                if (kind != FileOperationKind::Trash)
                    FileTransfer::removeLeftovers(*destination);
                for (int i = 0; i < sources.size(); ++i) {
                    if (running->stop.load()) {
                        failure = FileTransfer::errnoText(ECANCELED) + QLatin1Char('.');
                        break;
                    }
                    report(i, PathNames::fileName(sources.at(i)));
                    TransferResult result;
                    switch (kind) {
                    case FileOperationKind::Copy:
                        result = FileTransfer::copyItem(sources.at(i), *destination, options);
                        break;
                    case FileOperationKind::Move:
                        result = FileTransfer::moveItem(sources.at(i), *destination, options);
                        break;
                    case FileOperationKind::Trash:
                        result.error = Trash::moveToTrash(sources.at(i));
                        break;
                    }
                    // A move whose original could not all be removed still made
                    // its copy: it counts as made, and its failure ends the run.
                    if (!result.target.isEmpty())
                        outcome.made.append(result.target);
                    if (!result.note.isEmpty())
                        outcome.notes.append(result.note);
                    if (result.error) {
                        failure = result.error->description;
                        break;
                    }
                }
            }
            // Ending and completion in one call: the list shows the operation as
            // finished by the time its completion runs.
            post(link, [running, outcome](OperationCenter &center) { center.finish(running, outcome); });
        },
        refuse);
}

void OperationCenter::applyProgress(const std::shared_ptr<Running> &running)
{
    if (running->lastApplied.isValid()) {
        const qint64 since = running->lastApplied.elapsed();
        if (since < progressIntervalMs) {
            // Too soon after the last one: apply the newest state a little later.
            QTimer::singleShot(int(progressIntervalMs - since), this, [this, running] { applyProgress(running); });
            return;
        }
    }
    int index = 0;
    QString name;
    {
        std::lock_guard lock(running->mutex);
        running->posted = false;
        index = running->index;
        name = running->name;
    }
    running->lastApplied.start();
    if (running->finished)
        return;
    for (FileOperationStatus &status : m_operations) {
        if (status.id != running->id)
            continue;
        if (status.completed == index && status.currentName == name)
            return;
        status.completed = index;
        status.currentName = name;
        Q_EMIT operationsChanged();
        return;
    }
}

void OperationCenter::finish(const std::shared_ptr<Running> &running, const OperationOutcome &outcome)
{
    const std::optional<QString> &failure = outcome.failure;
    running->finished = true;
    m_running.remove(running->id);
    for (FileOperationStatus &status : m_operations) {
        if (status.id != running->id)
            continue;
        if (!failure)
            status.completed = status.total;
        else {
            // Keeps the index of the failing item, also when its progress
            // report was still on its way.
            std::lock_guard lock(running->mutex);
            status.completed = running->index;
            status.currentName = running->name;
        }
        status.failure = failure;
        status.isFinished = true;
        if (m_operations.size() > keptOperations)
            m_operations.erase(m_operations.begin(), m_operations.end() - keptOperations);
        Q_EMIT operationsChanged();
        break;
    }
    if (running->completion)
        running->completion(outcome);
}

// Compiled here rather than in the shared moc unit, so this object links on its own.
#include "moc_OperationCenter.cpp"
