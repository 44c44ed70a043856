#pragma once

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class WorkerPool;

// Sums the logical sizes (st_size) of everything below one folder that is
// neither a folder nor a symbolic link.
//
// - Folders are read with open(O_DIRECTORY|O_NOFOLLOW)/readdir, entries with
//   statx(AT_SYMLINK_NOFOLLOW): links are never followed, neither inside the
//   tree nor as the folder itself (a link given as the folder measures 0).
// - Every hard link counts (each directory entry is counted on its own).
// - Kernel pseudo file systems (proc, sysfs, cgroup, debugfs, ...) are not
//   descended into and count 0: a folder whose device differs from its
//   parent's is checked with fstatfs. Other mounts are walked.
// - The sum saturates at INT64_MAX.
// - Any error (an unreadable folder, an entry whose metadata cannot be read)
//   makes the result "no size", but the walk still runs to its end. An entry
//   that disappears between the listing and its stat is no longer below the
//   folder and counts nothing (readdir and stat are not one atomic step here).
//
// Parallel walk: the calling thread works through a shared stack of folders;
// whenever the stack holds more than one folder it starts helpers on the pool
// (up to maxWorkers threads in all), which take folders from the same stack
// and return when it is empty. Only the calling thread ever waits, and only
// for folders that running threads are reading, so a full pool cannot
// deadlock it. One lock round trip per folder; per-file work (one statx) runs
// unlocked. Folders are taken last-in first-out, which keeps the stack short.
class TreeSizeWalker
{
public:
    struct Options {
        WorkerPool *pool = nullptr; // where helpers run; null: the calling thread alone
        int maxWorkers = 1;         // threads working on one walk, the caller included
        // Checked before each folder; once set, the walk drains and gives no size.
        std::shared_ptr<const std::atomic<bool>> stop;
        // Test seam: consulted before each folder is opened, with its path; a
        // nonzero errno makes that open fail with it.
        std::function<int(const std::string &path)> openFault;
    };

    // Measures the folder at `path` (bytes as the file system names them).
    static std::optional<qint64> measure(const std::string &path, const Options &options);

    // total + size, held at INT64_MAX instead of overflowing.
    static qint64 saturatingAdd(qint64 total, quint64 size);

    // Whether a statfs f_type names a kernel pseudo file system.
    static bool isPseudoFileSystem(quint64 fsType);

    // The process-wide pool for low-priority background work (folder sizes).
    // It is created on first use and never destroyed, so quitting never waits
    // for it; its threads lower their own CPU and I/O priority.
    static WorkerPool *lowPriorityPool();

    // Lowers the calling thread to nice 10 and best-effort I/O level 7, once
    // per thread (QThread priorities do nothing under SCHED_OTHER on Linux).
    static void lowerCurrentThreadPriority();
};
