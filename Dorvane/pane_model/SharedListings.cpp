#include "pane_model/SharedListings.h"

#include "pane_model/FileSystemService.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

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
    const QByteArray encoded = QFile::encodeName(folder);
    if (statx(AT_FDCWD, encoded.constData(), AT_NO_AUTOMOUNT, STATX_INO | STATX_MTIME | STATX_CTIME, &st) != 0)
        return std::nullopt;
    FolderStamp stamp;
    stamp.device = (quint64(st.stx_dev_major) << 32) | st.stx_dev_minor;
    stamp.inode = st.stx_ino;
    stamp.modifiedSec = st.stx_mtime.tv_sec, stamp.modifiedNsec = st.stx_mtime.tv_nsec;
    stamp.changedSec = st.stx_ctime.tv_sec, stamp.changedNsec = st.stx_ctime.tv_nsec;
    return stamp;
}

// A listing others may join: the panes that join wait for its result.
struct Running {
    qint64 startedAtNs = 0;
    std::optional<FolderStamp> stamp; // the folder's, taken before it was read
    QMutex mutex;
    QWaitCondition done;
    std::optional<Listed> listed;
};

struct Registry {
    QMutex mutex;
    QHash<QString, std::shared_ptr<Running>> running;
    std::function<void(const QString &, bool)> hook;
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

Listed listAndShare(const Request &request, const Lister &lister)
{
    FileSystemResult<QList<FileItem>> result = isServiceLister(lister)
        ? FileSystemService::listing(request.folder, request.showHidden, request.commentsAndTags)
        : lister(request.folder, request.showHidden);
    if (!result.ok())
        return {std::move(result), nullptr};
    std::shared_ptr<const PaneListingIndex> index = take(request.folder, request.showHidden, result.value());
    return {FileSystemResult<QList<FileItem>>(index->items()), std::move(index)}; // ours, or the equal one shared
}

} // namespace

Request request(const QString &folder, bool showHidden, bool commentsAndTags)
{
    return {folder, showHidden, monotonicNs(), commentsAndTags};
}

void setListingHookForTesting(std::function<void(const QString &folder, bool joined)> hook)
{
    QMutexLocker locker(&registry().mutex);
    registry().hook = std::move(hook);
}

Listed list(const Request &request, const Lister &lister)
{
    if (!isServiceLister(lister))
        return listAndShare(request, lister);

    Registry &shared = registry();
    const QString key = runningKeyOf(request.folder, request.showHidden, request.commentsAndTags);
    // A listing with comments and tags serves a request without them too.
    const QString richerKey = runningKeyOf(request.folder, request.showHidden, true);
    auto own = std::make_shared<Running>();
    own->startedAtNs = monotonicNs();
    own->stamp = stampOf(request.folder);
    std::shared_ptr<Running> other;
    std::function<void(const QString &, bool)> hook;
    {
        QMutexLocker locker(&shared.mutex);
        other = shared.running.value(key);
        if (key != richerKey && (!other || !fresh(*other, request, own->stamp))) {
            const std::shared_ptr<Running> richer = shared.running.value(richerKey);
            if (richer && fresh(*richer, request, own->stamp))
                other = richer;
        }
        if (!other)
            shared.running.insert(key, own);
        hook = shared.hook;
    }
    if (other) {
        if (fresh(*other, request, own->stamp)) {
            if (hook)
                hook(request.folder, true);
            QMutexLocker locker(&other->mutex);
            while (!other->listed)
                other->done.wait(&other->mutex);
            return *other->listed;
        }
        QMutexLocker locker(&shared.mutex);
        shared.running.insert(key, own); // the newer listing replaces the older one
    }
    if (hook)
        hook(request.folder, false);
    Listed listed = listAndShare(request, lister);
    {
        QMutexLocker locker(&shared.mutex);
        const auto it = shared.running.constFind(key);
        if (it != shared.running.constEnd() && it.value() == own)
            shared.running.erase(it);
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
