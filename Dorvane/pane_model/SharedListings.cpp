#include "pane_model/SharedListings.h"

#include "pane_model/FileSystemService.h"
#include "pane_model/ListingPool.h"
#include "platform/PathNames.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <algorithm>
#include <ctime>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace SharedListings {

namespace {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

QString keyOf(const QString &folder, bool showHidden)
{
    return folder + (showHidden ? QStringLiteral("\n1") : QStringLiteral("\n0"));
}

// The running listings are told apart by whether they read comments and tags
// too; the listings the panes hold are not (with and without them, two
// listings are equal exactly when no entry has either, and then one serves both).
QString runningKeyOf(const QString &folder, bool showHidden, bool commentsAndTags)
{
    return keyOf(folder, showHidden) + (commentsAndTags ? QStringLiteral("\nc") : QString());
}

// What changes whenever an entry of a folder is added, removed or renamed.
struct FolderStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modifiedSec = 0, modifiedNsec = 0;
    qint64 changedSec = 0, changedNsec = 0;
    friend bool operator==(const FolderStamp &, const FolderStamp &) = default;
};

std::optional<FolderStamp> stampOf(const QString &folder)
{
    struct statx st;
    const QByteArray encoded = PathNames::toDisk(folder);
    if (statx(AT_FDCWD, encoded.constData(), AT_NO_AUTOMOUNT, STATX_INO | STATX_MTIME | STATX_CTIME, &st) != 0)
        return std::nullopt;
    FolderStamp stamp;
    stamp.device = (quint64(st.stx_dev_major) << 32) | st.stx_dev_minor;
    stamp.inode = st.stx_ino;
    stamp.modifiedSec = st.stx_mtime.tv_sec, stamp.modifiedNsec = st.stx_mtime.tv_nsec;
    stamp.changedSec = st.stx_ctime.tv_sec, stamp.changedNsec = st.stx_ctime.tv_nsec;
    return stamp;
}

// A request as the registry tells whether it is superseded.
struct Asker {
    const void *asker = nullptr;
    quint64 turn = 0;
};

// A listing others may join: the panes that join wait for its result.
struct Running {
    qint64 startedAtNs = 0;
    std::optional<FolderStamp> stamp; // the folder's, taken before it was read
    // The requests it serves: its own and those that joined it (under the
    // registry's mutex).
    QList<Asker> askers;
    QMutex mutex;
    QWaitCondition done;
    std::optional<Listed> listed;
};

struct Registry {
    QMutex mutex;
    QHash<QString, std::shared_ptr<Running>> running;
    std::function<void(const QString &, bool)> hook;
    std::function<void(const QString &)> indexHook;
    // Each asker's newest request (request()); entries stay, a few bytes per
    // pane ever made.
    quint64 turns = 0;
    QHash<const void *, quint64> newestTurns;
    // The newest listing per folder, weakly (take()).
    QMutex shelfMutex;
    QHash<QString, std::weak_ptr<const PaneListingIndex>> shelf;
};

Registry &registry()
{
    static Registry *shared = new Registry; // never deleted: a listing may still finish while the program quits
    return *shared;
}

bool isServiceLister(const Lister &lister)
{
    using Contents = FileSystemResult<QList<FileItem>> (*)(const QString &, bool);
    const Contents *target = lister.target<Contents>();
    return target && *target == &FileSystemService::contents;
}

// Whether a pane that asked with `request`, and found its folder as `now`,
// sees in `running` what a listing of its own would show.
bool fresh(const Running &running, const Request &request, const std::optional<FolderStamp> &now)
{
    if (running.startedAtNs >= request.requestedAtNs)
        return true; // read entirely after the request
    // Begun a moment before the request: as good as new while no entry was
    // added, removed or renamed since it began.
    return request.requestedAtNs - running.startedAtNs <= joinToleranceNs && running.stamp && now == running.stamp;
}

// Under the registry's mutex.
bool wanted(const Registry &shared, const Asker &asker)
{
    return !asker.asker || shared.newestTurns.value(asker.asker) == asker.turn;
}

FileSystemResult<QList<FileItem>> read(const Request &request, const Lister &lister)
{
    const ListingPool::FileSystemWait waiting;
    return isServiceLister(lister)
        ? FileSystemService::listing(request.folder, request.showHidden, request.commentsAndTags)
        : lister(request.folder, request.showHidden);
}

// The index of what was read (ours, or the equal one another pane holds); not
// waiting on the file system.
Listed indexed(const Request &request, FileSystemResult<QList<FileItem>> result)
{
    if (!result.ok())
        return {std::move(result), nullptr};
    std::shared_ptr<const PaneListingIndex> index = take(request.folder, request.showHidden, result.value());
    return {FileSystemResult<QList<FileItem>>(index->items()), std::move(index)};
}

} // namespace

Request request(const QString &folder, bool showHidden, bool commentsAndTags, const void *asker)
{
    Request made{folder, showHidden, monotonicNs(), commentsAndTags, asker, 0};
    if (asker) {
        Registry &shared = registry();
        QMutexLocker locker(&shared.mutex);
        made.turn = ++shared.turns;
        shared.newestTurns.insert(asker, made.turn);
    }
    return made;
}

void setListingHookForTesting(std::function<void(const QString &folder, bool joined)> hook)
{
    QMutexLocker locker(&registry().mutex);
    registry().hook = std::move(hook);
}

void setIndexHookForTesting(std::function<void(const QString &folder)> hook)
{
    QMutexLocker locker(&registry().mutex);
    registry().indexHook = std::move(hook);
}

Listed list(const Request &request, const Lister &lister)
{
    Registry &shared = registry();
    const Asker asker{request.asker, request.turn};
    if (!isServiceLister(lister)) {
        FileSystemResult<QList<FileItem>> result = read(request, lister);
        {
            QMutexLocker locker(&shared.mutex);
            if (!wanted(shared, asker))
                return {std::move(result), nullptr}; // superseded: not worth an index
        }
        return indexed(request, std::move(result));
    }

    const QString key = runningKeyOf(request.folder, request.showHidden, request.commentsAndTags);
    // A listing with comments and tags serves a request without them too.
    const QString richerKey = runningKeyOf(request.folder, request.showHidden, true);
    auto own = std::make_shared<Running>();
    own->askers.append(asker);
    {
        const ListingPool::FileSystemWait waiting;
        own->startedAtNs = monotonicNs();
        own->stamp = stampOf(request.folder);
    }
    std::shared_ptr<Running> other;
    std::function<void(const QString &, bool)> hook;
    {
        // Joined, or registered to be joined, in one step with the check of
        // whether a listing is still wanted below: a listing given up is
        // never joined.
        QMutexLocker locker(&shared.mutex);
        for (const QString &candidateKey : {key, richerKey}) {
            const std::shared_ptr<Running> candidate = shared.running.value(candidateKey);
            if (candidate && fresh(*candidate, request, own->stamp)) {
                other = candidate;
                break;
            }
        }
        if (other)
            other->askers.append(asker);
        else
            shared.running.insert(key, own); // a newer listing replaces an older one
        hook = shared.hook;
    }
    if (other) {
        if (hook)
            hook(request.folder, true);
        // The listing joined may be the one that hangs on the folder.
        const ListingPool::FileSystemWait waiting;
        QMutexLocker locker(&other->mutex);
        while (!other->listed)
            other->done.wait(&other->mutex);
        return *other->listed;
    }
    if (hook)
        hook(request.folder, false);
    FileSystemResult<QList<FileItem>> result = read(request, lister);
    auto unregister = [&] {
        const auto it = shared.running.constFind(key);
        if (it != shared.running.constEnd() && it.value() == own)
            shared.running.erase(it);
    };
    bool stillWanted = false;
    {
        QMutexLocker locker(&shared.mutex);
        stillWanted = std::any_of(own->askers.cbegin(), own->askers.cend(),
                                  [&](const Asker &each) { return wanted(shared, each); });
        if (!stillWanted)
            unregister(); // superseded for every asker: not indexed, and joined no more
    }
    Listed listed = stillWanted ? indexed(request, std::move(result)) : Listed{std::move(result), nullptr};
    if (stillWanted) {
        QMutexLocker locker(&shared.mutex);
        unregister();
    }
    QMutexLocker locker(&own->mutex);
    own->listed = listed;
    own->done.wakeAll();
    return listed;
}

std::shared_ptr<const PaneListingIndex> take(const QString &folder, bool showHidden, const QList<FileItem> &items)
{
    QMutex &mutex = registry().shelfMutex;
    QHash<QString, std::weak_ptr<const PaneListingIndex>> &shelf = registry().shelf;
    const QString key = keyOf(folder, showHidden);
    std::shared_ptr<const PaneListingIndex> held;
    {
        QMutexLocker locker(&mutex);
        held = shelf.value(key).lock();
    }
    if (held && held->items() == items)
        return held;
    // Compared and found different (only its address is kept, to tell it again).
    const PaneListingIndex *rejected = held.get();
    held.reset(); // the last reference may go here, on the worker
    std::function<void(const QString &)> indexHook;
    {
        QMutexLocker locker(&registry().mutex);
        indexHook = registry().indexHook;
    }
    if (indexHook)
        indexHook(folder);
    auto built = std::make_shared<const PaneListingIndex>(PaneListingIndex::build(items));
    // Both panes list one folder at the same time when the window opens: the
    // listing that lands second takes the first's if they are equal.
    for (;;) {
        {
            QMutexLocker locker(&mutex);
            std::shared_ptr<const PaneListingIndex> current = shelf.value(key).lock();
            if (!current || current.get() == rejected) {
                shelf.removeIf([](const auto &it) { return it.value().expired(); });
                shelf.insert(key, built);
                return built;
            }
            held = std::move(current);
        }
        if (held->items() == items)
            return held; // ours is freed here, on the worker
        rejected = held.get();
        held.reset();
    }
}

} // namespace SharedListings
