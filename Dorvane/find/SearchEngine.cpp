#include "find/SearchEngine.h"

#include "find/ContentMatcher.h"
#include "find/SearchCriteria.h"
#include "pane_model/FileItemLoader.h"
#include "pane_model/TextOrder.h"
#include "platform/FileSystemError.h"
#include "platform/PathNames.h"
#include "platform/UniqueFd.h"
#include "platform/WorkerPool.h"

#include <QCollatorSortKey>
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Candidates per batch: large enough that handing a batch over costs little
// next to testing it, small enough that a folder of a few thousand entries
// still spreads over all threads.
constexpr size_t batchSize = 128;

// A folder on the path from the root, for the loop guard.
struct Ancestor {
    dev_t device;
    ino_t inode;
    std::shared_ptr<const Ancestor> parent;
};

struct FolderJob {
    QString path;
    std::string encodedPath;
    std::shared_ptr<const Ancestor> parent;
};

// A folder that is open while its candidates are tested; the last batch
// closes it.
struct OpenFolder {
    UniqueFd fd;
    QString prefix;           // path followed by "/"
    QByteArray encodedPrefix; // the same in bytes on disk
};

struct Candidate {
    std::string encodedName;
    QString name;       // PathNames::fromDisk of encodedName: a name that is not text keeps a path of its own
    unsigned char type; // d_type
};

struct Batch {
    std::shared_ptr<OpenFolder> folder;
    std::vector<Candidate> entries;
};

struct Job {
    std::optional<FolderJob> folder;
    std::optional<Batch> batch;
    bool isRoot = false;
};

struct Found {
    Found(QCollatorSortKey sortKey, SearchMatch found) : key(std::move(sortKey)), match(std::move(found)) {}
    // Moving shares implicitly shared data and cannot fail; saying so lets a
    // growing vector move its elements instead of copying them.
    Found(Found &&) noexcept = default;
    Found &operator=(Found &&) noexcept = default;

    QCollatorSortKey key;
    SearchMatch match;
};
// The matches of one job, handed over whole: no match is copied or moved
// again until the result list is built.
using FoundBatch = std::vector<Found>;

// What one thread needs to test entries; built once per thread and search.
struct Worker {
    explicit Worker(const SearchOptions &options) : criteria(options), content(criteria) {}
    SearchCriteria criteria;
    ContentMatcher content;
    FileItemLoader loader;
    TextOrder order;
    FoundBatch found;
};

struct Walk {
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<Job> stack;
    int pending = 0;       // jobs on the stack or running
    int helpers = 0;       // helpers started or queued and not returned
    int queuedBatches = 0; // batches on the stack
    std::vector<FoundBatch> results;
    std::optional<SearchError> error;
    std::vector<std::unique_ptr<Worker>> idleWorkers;

    SearchOptions options;
    const std::atomic<bool> *stop = nullptr;
    std::atomic<bool> failed{false};
    WorkerPool *pool = nullptr;
    int maxHelpers = 0;
    int maxQueuedBatches = 0;

    bool halted() const
    {
        return failed.load(std::memory_order_relaxed) || (stop && stop->load(std::memory_order_relaxed));
    }
};

void work(const std::shared_ptr<Walk> &walk, bool isCaller);

// Search threads yield to the GUI thread: a search runs on every core, and
// the window must keep answering meanwhile. Set once per pool thread (nice 4;
// QThread priorities do nothing under SCHED_OTHER on Linux).
void yieldToInterface()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), 4);
}

void startHelper(const std::shared_ptr<Walk> &walk)
{
    walk->pool->start([walk] {
        yieldToInterface();
        work(walk, false);
    });
}

// Puts a job on the shared stack and wakes or starts a thread for it. A batch
// is refused while enough batches wait: it comes back, and the caller tests it
// itself. No value when the job was taken.
std::optional<Job> submit(Walk &walk, const std::shared_ptr<Walk> &shared, Job job)
{
    bool startOne = false;
    {
        std::lock_guard lock(walk.mutex);
        if (job.batch) {
            if (walk.queuedBatches >= walk.maxQueuedBatches)
                return job;
            ++walk.queuedBatches;
        }
        walk.stack.push_back(std::move(job));
        ++walk.pending;
        if (walk.pool && walk.helpers < walk.maxHelpers) {
            ++walk.helpers;
            startOne = true;
        }
    }
    walk.idle.notify_one();
    if (startOne)
        startHelper(shared);
    return std::nullopt;
}

void fail(Walk &walk, SearchError error)
{
    std::lock_guard lock(walk.mutex);
    if (!walk.error)
        walk.error = std::move(error);
    walk.failed = true;
}

bool kindAllowed(const SearchOptions &options, bool isDirectory)
{
    return isDirectory ? options.searchFolders : options.searchFiles;
}

void testBatch(Walk &walk, Worker &worker, const Batch &batch)
{
    const SearchOptions &options = walk.options;
    const bool withContent = !options.contentQuery.isEmpty();
    const OpenFolder &folder = *batch.folder;
    for (const Candidate &candidate : batch.entries) {
        if (walk.halted())
            return;
        if (withContent) {
            QString failure;
            const ContentMatcher::Outcome outcome = worker.content.test(folder.fd.get(), candidate.encodedName.c_str(),
                                                                        candidate.type, walk.stop, &failure);
            if (outcome == ContentMatcher::Outcome::Failed) {
                fail(walk, {SearchError::Kind::Content, failure});
                return;
            }
            if (outcome == ContentMatcher::Outcome::NoMatch)
                continue;
        }
        QString path = folder.prefix + candidate.name;
        std::optional<FileItem> item
            = worker.loader.load(folder.fd.get(), folder.encodedPrefix, candidate.encodedName.c_str(), path,
                                 PathNames::displayed(candidate.name));
        if (!item || !kindAllowed(options, item->isDirectory) || (withContent && item->isDirectory))
            continue;
        worker.found.emplace_back(worker.order.sortKey(path), SearchMatch{std::move(*item), withContent});
    }
}

unsigned char direntTypeOf(int dirFd, const char *name)
{
    struct stat st {
    };
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return DT_UNKNOWN;
    switch (st.st_mode & S_IFMT) {
    case S_IFDIR:
        return DT_DIR;
    case S_IFREG:
        return DT_REG;
    case S_IFLNK:
        return DT_LNK;
    case S_IFIFO:
        return DT_FIFO;
    case S_IFSOCK:
        return DT_SOCK;
    case S_IFCHR:
        return DT_CHR;
    case S_IFBLK:
        return DT_BLK;
    default:
        return DT_UNKNOWN;
    }
}

void readFolder(Walk &walk, const std::shared_ptr<Walk> &shared, Worker &worker, const FolderJob &job, bool isRoot)
{
    const SearchOptions &options = walk.options;
    // The root may be a link to a folder; below it links are never followed.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (isRoot ? 0 : O_NOFOLLOW);
    UniqueFd opened(::open(job.encodedPath.c_str(), flags));
    if (!opened.valid()) {
        // A folder that cannot be read is skipped; only a search of the root's
        // own entries fails when the root cannot be listed.
        if (isRoot && !options.recursive)
            fail(walk, {SearchError::Kind::Listing, FileSystemError::fromErrno(errno, job.path).description});
        return;
    }
    const int fd = opened.get();
    auto folder = std::make_shared<OpenFolder>();
    folder->fd = std::move(opened);
    folder->prefix = job.path == QLatin1String("/") ? job.path : job.path + QLatin1Char('/');
    folder->encodedPrefix = QByteArray::fromStdString(job.encodedPath);
    if (!folder->encodedPrefix.endsWith('/'))
        folder->encodedPrefix += '/';

    struct stat self {
    };
    if (::fstat(fd, &self) != 0)
        return;
    for (const Ancestor *a = job.parent.get(); a; a = a->parent.get()) {
        if (a->device == self.st_dev && a->inode == self.st_ino)
            return; // reached through a bind mount of one of its own ancestors
    }
    auto here = std::make_shared<const Ancestor>(Ancestor{self.st_dev, self.st_ino, job.parent});

    DirectoryStream dir(openDirectoryStream(fd));
    if (!dir) {
        if (isRoot && !options.recursive)
            fail(walk, {SearchError::Kind::Listing, FileSystemError::fromErrno(errno, job.path).description});
        return;
    }

    const bool withContent = !options.contentQuery.isEmpty();
    // With a content query only files can match, so nothing can without files.
    const bool anyCandidate = (options.searchFiles || (options.searchFolders && !withContent));
    Batch batch{folder, {}};
    std::vector<FolderJob> subfolders;
    auto handOver = [&] {
        if (batch.entries.empty())
            return;
        Job next;
        next.batch = Batch{folder, std::move(batch.entries)};
        if (std::optional<Job> refused = submit(walk, shared, std::move(next)))
            testBatch(walk, worker, *refused->batch);
        batch.entries = {};
        batch.entries.reserve(batchSize);
    };
    batch.entries.reserve(batchSize);

    for (;;) {
        if (walk.halted())
            break;
        errno = 0;
        const struct dirent64 *entry = ::readdir64(dir.get());
        if (!entry)
            break; // the end, or an error: what was read is kept
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (name[0] == '.' && !options.includeHidden)
            continue; // neither listed nor entered
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN)
            type = direntTypeOf(fd, name);
        QString path;
        if (type == DT_DIR && options.recursive) {
            path = folder->prefix + PathNames::fromDisk(name);
            subfolders.push_back(
                {path, std::string(folder->encodedPrefix.constData(), size_t(folder->encodedPrefix.size())) + name,
                 here});
        }
        if (!anyCandidate)
            continue;
        // The kind, where the folder entry tells it (a link's kind needs its target).
        if (type == DT_DIR && (!options.searchFolders || withContent))
            continue;
        if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN && !options.searchFiles)
            continue;
        const QString entryName = PathNames::fromDisk(name);
        const QString shownName = PathNames::displayed(entryName);
        if (worker.criteria.isExcluded(shownName) || !worker.criteria.nameMatches(shownName))
            continue;
        batch.entries.push_back({std::string(name), entryName, type});
        if (batch.entries.size() >= batchSize)
            handOver();
    }
    dir.reset();
    // Subfolders go on the stack before the last batch, which is taken first.
    for (FolderJob &sub : subfolders) {
        Job next;
        next.folder = std::move(sub);
        submit(walk, shared, std::move(next));
    }
    handOver();
}

std::unique_ptr<Worker> takeWorker(Walk &walk)
{
    {
        std::lock_guard lock(walk.mutex);
        if (!walk.idleWorkers.empty()) {
            std::unique_ptr<Worker> worker = std::move(walk.idleWorkers.back());
            walk.idleWorkers.pop_back();
            return worker;
        }
    }
    return std::make_unique<Worker>(walk.options);
}

// The loop every thread of a search runs. The caller stays until every job is
// done; a helper returns as soon as the stack is empty.
void work(const std::shared_ptr<Walk> &walk, bool isCaller)
{
    std::unique_ptr<Worker> worker;
    std::unique_lock lock(walk->mutex);
    for (;;) {
        if (walk->stack.empty()) {
            if (!isCaller || walk->pending == 0)
                break;
            walk->idle.wait(lock);
            continue;
        }
        Job job = std::move(walk->stack.back());
        walk->stack.pop_back();
        if (job.batch)
            --walk->queuedBatches;
        lock.unlock();

        if (!worker)
            worker = takeWorker(*walk);
        if (!walk->halted()) {
            if (job.folder)
                readFolder(*walk, walk, *worker, *job.folder, job.isRoot);
            else
                testBatch(*walk, *worker, *job.batch);
        }
        job = Job(); // the last batch of a folder closes it here, unlocked

        lock.lock();
        if (!worker->found.empty())
            walk->results.push_back(std::exchange(worker->found, FoundBatch()));
        if (--walk->pending == 0)
            walk->idle.notify_all();
    }
    if (worker)
        walk->idleWorkers.push_back(std::move(worker));
    if (!isCaller)
        --walk->helpers;
}

} // namespace

void SearchEngine::Handle::cancel()
{
    if (m_stop)
        m_stop->store(true);
}

bool SearchEngine::Handle::isCancelled() const
{
    return m_stop && m_stop->load();
}

bool SearchEngine::Handle::isWaitingForThread() const
{
    return m_started && !m_started->load() && pool()->isWaitingForThread();
}

std::optional<SearchError> SearchEngine::patternError(const SearchOptions &options)
{
    const SearchCriteria criteria(options);
    if (criteria.error())
        return SearchError{SearchError::Kind::Pattern, *criteria.error()};
    return std::nullopt;
}

SearchOutcome SearchEngine::run(const QString &root, const SearchOptions &options, const std::atomic<bool> *stop,
                                WorkerPool *pool, int maxThreads)
{
    const SearchError cancelled{SearchError::Kind::Cancelled, QStringLiteral("The search was cancelled.")};
    if (std::optional<SearchError> error = patternError(options))
        return {{}, std::move(error)};

    const int threads = maxThreads > 0 ? maxThreads : std::max(1, QThread::idealThreadCount());
    auto walk = std::make_shared<Walk>();
    walk->options = options;
    walk->stop = stop;
    walk->pool = pool;
    walk->maxHelpers = pool ? threads - 1 : 0;
    walk->maxQueuedBatches = 2 * threads;

    const QString path = PathNames::standardizedFromWorkingFolder(root);
    Job first;
    first.folder = FolderJob{path, PathNames::toDisk(path).toStdString(), nullptr};
    first.isRoot = true;
    walk->stack.push_back(std::move(first));
    walk->pending = 1;
    work(walk, true);

    std::vector<FoundBatch> found;
    {
        std::lock_guard lock(walk->mutex);
        if (walk->error)
            return {{}, walk->error};
        found = std::move(walk->results);
        walk->idleWorkers.clear();
    }
    if (stop && stop->load())
        return {{}, cancelled};

    // Paths are unique, and the tie-break makes the order total, so the order
    // in which threads found the matches does not show.
    std::vector<Found *> order;
    for (FoundBatch &batch : found) {
        for (Found &match : batch)
            order.push_back(&match);
    }
    std::sort(order.begin(), order.end(), [](const Found *a, const Found *b) {
        const int byKey = a->key.compare(b->key);
        if (byKey != 0)
            return byKey < 0;
        return TextOrder::tieBreak(a->match.item.url, b->match.item.url) < 0;
    });
    SearchOutcome outcome;
    outcome.matches.reserve(qsizetype(order.size()));
    for (Found *match : order)
        outcome.matches.append(std::move(match->match));
    if (stop && stop->load())
        return {{}, cancelled};
    return outcome;
}

WorkerPool *SearchEngine::pool()
{
    // One coordinating thread per search besides the workers, and room for a
    // cancelled search that is still draining.
    static WorkerPool *const instance = new WorkerPool(std::max(2, QThread::idealThreadCount()) + 2);
    return instance;
}

SearchEngine::Handle SearchEngine::search(const QString &root, const SearchOptions &options, QObject *context,
                                          Completion done)
{
    Handle handle;
    handle.m_stop = std::make_shared<std::atomic<bool>>(false);
    handle.m_started = std::make_shared<std::atomic<bool>>(false);
    QPointer<QObject> receiver(context);
    pool()->start(
        [root, options, stop = handle.m_stop, started = handle.m_started, receiver, done = std::move(done)]() mutable {
            started->store(true);
            yieldToInterface();
            SearchOutcome outcome = run(root, options, stop.get(), pool());
            QCoreApplication *app = QCoreApplication::instance();
            if (stop->load() || !app)
                return;
            QMetaObject::invokeMethod(
                app,
                [stop, receiver, done = std::move(done), outcome = std::move(outcome)]() mutable {
                    // Checked here, on the thread that cancels: a search cancelled
                    // after it finished still delivers nothing.
                    if (!stop->load() && receiver)
                        done(std::move(outcome));
                },
                Qt::QueuedConnection);
        });
    return handle;
}
