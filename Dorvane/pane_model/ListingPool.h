#pragma once

#include "platform/WorkerPool.h"

#include <memory>
#include <type_traits>
#include <utility>

// The worker pool the panes list folders and order large listings on, and the
// hand-over of large values to it for freeing. Its size is in CONTRIBUTING.md
// ("What waits where"), with the program's other threads.
//
// The pool is never deleted, so quitting never waits for a listing that hangs
// on a slow or dead mount. Destroying 100,000 entries costs the GUI thread
// several milliseconds (their data is shared by atomic counts), so a large
// value the GUI thread lets go of is freed on a worker instead.
namespace ListingPool {

// Listings, orderings and the freeing of large values. A task whose thread
// the system refuses stays queued until a thread comes free or the next task
// gets one (see WorkerPool): a reload after a passing shortage lists again.
WorkerPool *workers();

// Held by a task of the pool only while it waits on the file system (a listing
// reading its folder, a pane waiting for the other pane's listing of it). A
// folder on a mount that does not answer keeps its task there for ever;
// meanwhile its thread does not count against the pool's limit, so the next
// task gets a thread at once however many listings hang
// (WorkerPool::releaseThread, the pool's provision for a task that waits).
// The work on what was read (a listing's index, its orders) is not waiting: it
// runs outside, so the pool's limit bounds how much of it runs at once. Only
// on a thread of workers() does it count; elsewhere it changes nothing.
class FileSystemWait
{
public:
    FileSystemWait();
    ~FileSystemWait();
    FileSystemWait(const FileSystemWait &) = delete;
    FileSystemWait &operator=(const FileSystemWait &) = delete;

    // Whether the calling thread holds one (for tests of where the waiting ends).
    static bool heldHere();

private:
    WorkerPool *const m_workers; // null off the threads of workers()
};

// Lets a worker free a large value.
template <typename T>
void releaseInBackground(T &&value)
{
    if (value.size() < 4096)
        return; // small: freed here, cheaper than a hand-over
    workers()->start([held = std::make_shared<std::decay_t<T>>(std::forward<T>(value))]() mutable { held.reset(); });
}

// Lets a worker free the last reference to a large shared value.
template <typename T>
void releaseShared(std::shared_ptr<T> value)
{
    if (!value || value.use_count() > 1 || value->size() < 4096)
        return;
    workers()->start([held = std::move(value)]() mutable { held.reset(); });
}

// Hands the free pages of the C library's heaps back to the system. A listing
// of a million entries leaves hundreds of megabytes of freed scratch memory
// (names, collation keys) between the entries it keeps; without this the
// process keeps its peak as resident memory. Costs the calling worker a few
// milliseconds.
void releaseFreeMemory();

} // namespace ListingPool
