#include "platform/TreeSizeWalker.h"

#include "platform/UniqueFd.h"
#include "platform/WorkerPool.h"

#include <QThread>

#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr qint64 maxBytes = std::numeric_limits<qint64>::max();

struct PendingFolder {
    std::string path;
    dev_t parentDevice; // the device of the folder it was found in
};

// One measurement, shared by the calling thread and its helpers. Helpers keep
// it alive through a shared_ptr, so one that starts after the walk has ended
// finds an empty stack and returns.
struct Walk {
    std::mutex mutex;
    std::condition_variable idle;
    std::vector<PendingFolder> stack;
    int pending = 0; // folders on the stack or being read
    int helpers = 0; // helpers started or queued, not yet returned
    qint64 total = 0;
    bool failed = false;
    bool stopped = false;

    WorkerPool *pool = nullptr;
    int maxHelpers = 0;
    std::shared_ptr<const std::atomic<bool>> stop;
    std::function<int(const std::string &)> openFault;
};

struct FolderResult {
    qint64 bytes = 0;
    bool failed = false;
    std::vector<PendingFolder> subfolders;
};

std::string childPath(const std::string &folder, const char *name)
{
    std::string path;
    path.reserve(folder.size() + 1 + strlen(name));
    path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

constexpr int folderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// Opens a folder whose path may be longer than PATH_MAX: such a path is opened
// in pieces of whole components, each relative to the previous one.
UniqueFd openFolder(const std::string &path)
{
    UniqueFd fd(::open(path.c_str(), folderOpenFlags));
    if (fd.valid() || errno != ENAMETOOLONG)
        return fd;
    constexpr size_t pieceBytes = PATH_MAX / 2;
    UniqueFd dir; // none: the first piece is relative to the working folder
    size_t start = 0;
    for (;;) {
        size_t end = path.size();
        if (end - start > pieceBytes) {
            end = path.rfind('/', start + pieceBytes);
            if (end == std::string::npos || end <= start) { // one component longer than a piece
                errno = ENAMETOOLONG;
                return {};
            }
        }
        const bool last = end == path.size();
        const std::string piece = path.substr(start, end - start);
        UniqueFd next(::openat(dir.valid() ? dir.get() : AT_FDCWD, piece.c_str(),
                               last ? folderOpenFlags : (O_PATH | O_DIRECTORY | O_CLOEXEC)));
        if (!next.valid() || last)
            return next; // closing `dir` keeps openat's errno
        dir = std::move(next);
        start = end + 1;
    }
}

dev_t makeDevice(const struct statx &stx)
{
    return makedev(stx.stx_dev_major, stx.stx_dev_minor);
}

// Reads one folder: adds the sizes of its entries and collects its subfolders.
// `isRoot`: the folder the walk was asked for (a link there measures 0, and a
// missing root is an error rather than an entry that vanished).
FolderResult readFolder(const Walk &walk, const PendingFolder &folder, bool isRoot)
{
    FolderResult result;
    UniqueFd fd;
    if (const int fault = walk.openFault ? walk.openFault(folder.path) : 0) {
        errno = fault;
    } else {
        fd = openFolder(folder.path);
    }
    if (!fd.valid()) {
        const int error = errno;
        if (isRoot) {
            // A link given as the folder is measured as the link itself, which
            // holds nothing (O_DIRECTORY|O_NOFOLLOW fails on it with ENOTDIR).
            struct stat st {
            };
            if ((error == ENOTDIR || error == ELOOP) && ::lstat(folder.path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                return result;
        } else if (error == ENOENT || error == ENOTDIR || error == ELOOP) {
            return result; // removed or replaced since its parent was listed
        }
        result.failed = true;
        return result;
    }

    struct statx self {
    };
    if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_TYPE, &self) != 0) {
        result.failed = true;
        return result;
    }
    const dev_t device = makeDevice(self);
    if (isRoot || device != folder.parentDevice) {
        struct statfs fs {
        };
        if (::fstatfs(fd.get(), &fs) == 0 && TreeSizeWalker::isPseudoFileSystem(quint64(fs.f_type)))
            return result; // a kernel pseudo file system counts 0
    }

    DirectoryStream dir(::fdopendir(fd.get()));
    if (!dir) {
        result.failed = true;
        return result;
    }
    (void)fd.release(); // the stream owns it now and closes it
    const int dirFd = ::dirfd(dir.get());
    for (;;) {
        errno = 0;
        const struct dirent64 *entry = ::readdir64(dir.get());
        if (!entry) {
            if (errno != 0)
                result.failed = true;
            break;
        }
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (entry->d_type == DT_LNK)
            continue; // a link adds nothing and is not followed
        if (entry->d_type == DT_DIR) {
            result.subfolders.push_back({childPath(folder.path, name), device});
            continue;
        }
        struct statx stx {
        };
        if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE,
                    &stx)
            != 0) {
            if (errno != ENOENT)
                result.failed = true;
            continue;
        }
        const mode_t type = stx.stx_mode & S_IFMT;
        if (type == S_IFLNK)
            continue;
        if (type == S_IFDIR) {
            result.subfolders.push_back({childPath(folder.path, name), device});
            continue;
        }
        result.bytes = TreeSizeWalker::saturatingAdd(result.bytes, stx.stx_size);
    }
    return result;
}

void work(const std::shared_ptr<Walk> &walk, bool isCaller);

void startHelper(const std::shared_ptr<Walk> &walk)
{
    walk->pool->start([walk] {
        TreeSizeWalker::lowerCurrentThreadPriority();
        work(walk, false);
    });
}

// The loop every thread of a walk runs. The caller stays until every folder is
// read; a helper returns as soon as the stack is empty.
void work(const std::shared_ptr<Walk> &walk, bool isCaller)
{
    std::unique_lock lock(walk->mutex);
    bool first = isCaller;
    for (;;) {
        if (walk->stack.empty()) {
            if (!isCaller)
                break;
            if (walk->pending == 0)
                break;
            walk->idle.wait(lock);
            continue;
        }
        const PendingFolder folder = std::move(walk->stack.back());
        walk->stack.pop_back();
        const bool stopNow = walk->stopped || (walk->stop && walk->stop->load(std::memory_order_relaxed));
        lock.unlock();

        FolderResult result;
        if (!stopNow)
            result = readFolder(*walk, folder, first);
        first = false;

        lock.lock();
        if (stopNow)
            walk->stopped = true;
        walk->total = TreeSizeWalker::saturatingAdd(walk->total, quint64(result.bytes));
        walk->failed = walk->failed || result.failed;
        walk->pending += int(result.subfolders.size()) - 1;
        for (PendingFolder &sub : result.subfolders)
            walk->stack.push_back(std::move(sub));
        int toStart = 0;
        if (walk->pool) {
            // Helpers for the folders beyond the one this thread takes next.
            const int wanted = std::min<int>(int(walk->stack.size()) - 1, walk->maxHelpers - walk->helpers);
            toStart = std::max(0, wanted);
            walk->helpers += toStart;
        }
        if (walk->pending == 0)
            walk->idle.notify_all();
        else if (!result.subfolders.empty())
            walk->idle.notify_one(); // a waiting caller can take a new folder
        if (toStart > 0) {
            lock.unlock();
            for (int i = 0; i < toStart; ++i)
                startHelper(walk);
            lock.lock();
        }
    }
    if (!isCaller)
        --walk->helpers;
}

} // namespace

std::optional<qint64> TreeSizeWalker::measure(const std::string &path, const Options &options)
{
    auto walk = std::make_shared<Walk>();
    walk->pool = options.pool;
    walk->maxHelpers = options.pool ? std::max(0, options.maxWorkers - 1) : 0;
    walk->stop = options.stop;
    walk->openFault = options.openFault;
    walk->stack.push_back({path, 0});
    walk->pending = 1;
    work(walk, true);

    std::lock_guard lock(walk->mutex);
    if (walk->failed || walk->stopped)
        return std::nullopt;
    return walk->total;
}

qint64 TreeSizeWalker::saturatingAdd(qint64 total, quint64 size)
{
    if (total < 0)
        total = 0;
    if (size > quint64(maxBytes - total))
        return maxBytes;
    return total + qint64(size);
}

bool TreeSizeWalker::isPseudoFileSystem(quint64 fsType)
{
    // Kernel interfaces whose "files" are views of kernel state: their sizes
    // are meaningless (/proc/kcore alone claims 128 TiB) and they change while
    // being read. Magic numbers from linux/magic.h; the ones older headers lack
    // are spelled out.
    switch (fsType) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case NSFS_MAGIC:
    case 0x62656570: // configfs
    case 0x42494e4d: // binfmt_misc
    case 0x65735543: // fusectl
    case 0x19800202: // mqueue
    case 0x67596969: // rpc_pipefs
        return true;
    default:
        return false;
    }
}

WorkerPool *TreeSizeWalker::lowPriorityPool()
{
    // Deliberately never destroyed: a walk of a large or hung tree must never
    // delay quitting. At exit the process ends with the pool's threads
    // wherever they are; a walk touches only its own data and posts its
    // result only to a service that is alive.
    static WorkerPool *const pool = new WorkerPool(std::max(4, QThread::idealThreadCount()));
    return pool;
}

void TreeSizeWalker::lowerCurrentThreadPriority()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    const auto tid = pid_t(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, id_t(tid), 10);
    constexpr int ioprioWhoProcess = 1;
    constexpr int ioprioClassBestEffort = 2;
    constexpr int ioprioClassShift = 13;
    ::syscall(SYS_ioprio_set, ioprioWhoProcess, tid, (ioprioClassBestEffort << ioprioClassShift) | 7);
}
