#include "platform/TreeCopier.h"

#include "platform/PathNames.h"
#include "platform/TransferTemporary.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The process umask, read without changing it (umask(2) would race with
// other threads creating files).
mode_t currentUmask()
{
    if (FILE *f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, f)) {
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                found = true;
                break;
            }
        }
        std::fclose(f);
        if (found)
            return mode_t(value);
    }
    return mode_t(-1); // unknown: always set modes explicitly
}

// The permission bits a copy gets: set-user/group-ID only survive when the
// copy keeps the source's owner, which it does only when we are that owner.
mode_t wantedMode(const struct stat &st)
{
    static const uid_t user = ::geteuid();
    static const gid_t group = ::getegid();
    mode_t mode = st.st_mode & 07777;
    if (st.st_uid != user || st.st_gid != group)
        mode &= ~mode_t(S_ISUID | S_ISGID);
    return mode;
}

// Writes all `length` bytes at `offset`, through short writes and EINTR;
// 0 or the errno.
int writeAllAt(int fd, const char *data, size_t length, off_t offset)
{
    for (size_t done = 0; done < length;) {
        const ssize_t w = ::pwrite(fd, data + done, length - done, offset + off_t(done));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += size_t(w);
    }
    return 0;
}

// Whether a refusal to set a mode or a time only says that the file system
// cannot hold it (vfat refuses modes it cannot show with EPERM; we made the
// entry, so no other right is missing): the copy goes on without it.
bool cannotHold(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// The namespace of the user's own attributes: tags and comments live there.
bool isUserAttribute(const char *name)
{
    return std::strncmp(name, "user.", 5) == 0;
}

} // namespace

// One thread's place in the tree (for the failure text) and its buffer.
struct TreeCopier::Lane {
    std::string relative;
    std::vector<size_t> lengths;
    std::vector<char> buffer;
    bool worker = false;

    void push(const char *name)
    {
        lengths.push_back(relative.size());
        if (!relative.empty())
            relative += '/';
        relative += name;
    }
    void pop()
    {
        relative.resize(lengths.back());
        lengths.pop_back();
    }
};

// A folder of the copy while entries are still being made in it: both
// descriptors (the workers copy through them) and what its end needs. The
// walker holds it while listing, each file handed over holds it until
// written; the last to let go gives the copy its mode and times, which must
// come after every entry is made in it.
struct TreeCopier::Folder {
    UniqueFd source;
    UniqueFd target;
    struct stat st {
    };
    std::string relative;
    std::atomic<int> holds{1};
};

// A few files of one folder, handed over together: one queue step and one
// wake-up for several small files.
struct TreeCopier::Job {
    std::shared_ptr<Folder> folder;
    std::vector<std::string> names;
};

// The workers and their queue. The queue is bounded so that the walker stays
// only a little ahead of the workers: every folder with a queued file keeps
// two descriptors open.
class TreeCopier::Pool
{
public:
    Pool(TreeCopier &copier, int workers) : m_copier(copier), m_limit(size_t(workers) * 4)
    {
        if (copier.m_hooks && copier.m_hooks->workerThreads >= 0)
            workers = std::min(workers, copier.m_hooks->workerThreads);
        m_threads.reserve(size_t(workers));
        try {
            for (int i = 0; i < workers; ++i)
                m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            // Out of threads (a process limit): those started so far do the
            // work; with none, the walker copies everything itself.
        }
    }

    ~Pool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
    }

    int size() const { return int(m_threads.size()); }

    void submit(Job job)
    {
        {
            std::unique_lock lock(m_mutex);
            m_progress.wait(lock, [this] { return m_queue.size() < m_limit; });
            m_queue.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    // Until every job handed over has been run (or dropped after a stop).
    void drain()
    {
        std::unique_lock lock(m_mutex);
        m_progress.wait(lock, [this] { return m_queue.empty() && m_busy == 0; });
    }

private:
    void work()
    {
        Lane lane;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_closing || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
                ++m_busy;
            }
            // Room in the queue: the walker may go on.
            m_progress.notify_one();
            m_copier.runJob(lane, job);
            job = {}; // may close the folder's descriptors: outside the lock
            {
                std::lock_guard lock(m_mutex);
                --m_busy;
            }
            m_progress.notify_one();
        }
    }

    TreeCopier &m_copier;
    const size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;     // workers: a job or the end
    std::condition_variable m_progress; // the walker: room in the queue, or all done
    std::deque<Job> m_queue;
    int m_busy = 0;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

namespace {

// Small enough that the last files of a tree spread over the workers.
constexpr size_t filesPerJob = 16;

// Enough to keep a disk and the kernel's file-system paths busy with small
// files; more mostly adds contention on the folders' locks.
int defaultWorkerCount()
{
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores, 2, 4);
}

} // namespace

TreeCopier::TreeCopier(const TransferOptions &options, bool forMove)
    : m_options(options)
    , m_hooks(options.hooks)
    , m_forMove(forMove)
    , m_umask(currentUmask())
{
    if (m_options.chunkBytes <= 0)
        m_options.chunkBytes = qint64(16) << 20;
    if (m_hooks && m_hooks->copyThroughBuffer)
        m_cloneWorks = m_rangeWorks = m_sendfileWorks = false;
    m_workerCount = m_options.workers < 0 ? defaultWorkerCount() : m_options.workers;
    if (m_forMove)
        made.indexSources();
}

TreeCopier::~TreeCopier() = default;

int TreeCopier::fail(const Lane &lane, int error, int ownCode)
{
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_firstError) {
            m_firstError = error;
            failedAt = lane.relative;
            quillonError = ownCode;
            first = true;
        }
    }
    m_failed.store(true, std::memory_order_relaxed);
    if (first && m_hooks && m_hooks->afterFirstFailure)
        m_hooks->afterFirstFailure(error);
    return error;
}

int TreeCopier::firstError()
{
    std::lock_guard lock(m_mutex);
    return m_firstError;
}

int TreeCopier::failMaking(const Lane &lane, int error, int ownCode)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_firstError)
            destinationSide = true;
    }
    return fail(lane, error, ownCode);
}

int TreeCopier::failAttributes(const Lane &lane, int error)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_firstError)
            attributesRefused = true;
    }
    return failMaking(lane, error);
}

int TreeCopier::noteMade(const Lane &lane, int dstDirFd, const char *dstName, const struct stat &source,
                         CopyRecord::Stage stage, bool sourceSteady)
{
    const int error = made.add(dstDirFd, dstName, source, stage, sourceSteady);
    if (error == EEXIST) {
        // Its inode number belonged to an entry made earlier: that one is
        // gone (another program took it out of the copy), whenever it went.
        return failMaking(lane, ENOENT, int(TransferErrorCode::CopyChanged));
    }
    return error ? failMaking(lane, error) : 0;
}

bool TreeCopier::removedMeanwhile(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_nlink == 0;
}

int TreeCopier::copyXattrs(const Lane &lane, int in, int out)
{
    char small[1024];
    std::vector<char> large;
    char *names = small;
    ssize_t length = ::flistxattr(in, small, sizeof small);
    if (length < 0 && errno == ERANGE) {
        const ssize_t needed = ::flistxattr(in, nullptr, 0);
        if (needed < 0)
            return errno;
        large.resize(size_t(needed));
        length = ::flistxattr(in, large.data(), large.size());
        names = large.data();
    }
    if (length < 0)
        return cannotHold(errno) ? 0 : errno; // the source's file system has none
    std::vector<char> value(4096);
    bool lost = false;
    for (const char *name = names; name < names + length; name += std::strlen(name) + 1) {
        ssize_t size = ::fgetxattr(in, name, value.data(), value.size());
        if (size < 0 && errno == ERANGE) {
            const ssize_t needed = ::fgetxattr(in, name, nullptr, 0);
            if (needed >= 0) {
                value.resize(size_t(needed));
                size = ::fgetxattr(in, name, value.data(), value.size());
            }
        }
        if (size < 0) {
            if (errno == ENODATA)
                continue; // removed since it was listed
            if (isUserAttribute(name))
                return errno;
            continue;
        }
        int error = 0;
        if (m_hooks && m_hooks->beforeSetAttribute)
            error = m_hooks->beforeSetAttribute(QByteArray(name));
        if (!error && ::fsetxattr(out, name, value.data(), size_t(size), 0) != 0)
            error = errno;
        if (!error)
            continue;
        if (!isUserAttribute(name)) {
            // The system's own namespaces (security, trusted, ACLs): some
            // only the administrator may set, some make no sense elsewhere.
            if (cannotHold(error))
                continue;
            return error;
        }
        if (error != ENOTSUP && error != EOPNOTSUPP)
            return error; // too large, no space, ...: the tags would be lost
        lost = true;      // this file system holds no such attributes at all
    }
    if (lost) {
        std::lock_guard lock(m_mutex);
        if (int(lostAttributes.size()) < 3)
            lostAttributes.push_back(lane.relative);
        ++lostAttributesCount;
    }
    return 0;
}

void TreeCopier::created(const Lane &lane)
{
    // Only the item itself is made at the top; everything else lies inside it.
    if (lane.relative.empty())
        createdTop = true;
}

void TreeCopier::reportProgress()
{
    if (m_options.progress)
        m_options.progress({m_bytes.load(std::memory_order_relaxed), m_entries.load(std::memory_order_relaxed)});
}

int TreeCopier::copyTop(const QString &source, const struct stat &st, int destinationFd, const QByteArray &tempName)
{
    m_topDevice = st.st_dev;
    m_firstError = 0;
    m_failed = false;
    Lane lane;
    const QByteArray path = PathNames::toDisk(source);
    const QByteArray name = PathNames::toDisk(PathNames::fileName(source));
    const mode_t type = st.st_mode & S_IFMT;
    int error = 0;
    if (type == S_IFREG) {
        UniqueFd in(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!in.valid())
            return fail(lane, errno);
        struct stat now;
        if (::fstat(in.get(), &now) != 0)
            return fail(lane, errno);
        if (!S_ISREG(now.st_mode))
            return fail(lane, ENOENT); // replaced meanwhile by something else
        error = copyRegularFrom(lane, in.get(), now, destinationFd, tempName.constData(), name.constData());
    } else if (type == S_IFDIR) {
        UniqueFd in(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.valid())
            return fail(lane, errno);
        struct stat now;
        if (::fstat(in.get(), &now) != 0)
            return fail(lane, errno);
        if (::mkdirat(destinationFd, tempName.constData(), 0700) != 0)
            return failMaking(lane, errno);
        created(lane);
        struct stat top;
        if (::fstatat(destinationFd, tempName.constData(), &top, AT_SYMLINK_NOFOLLOW) == 0)
            temporaryIdentity = FileIdentity::of(top);
        error = copyDirectory(lane, std::move(in), now, destinationFd, tempName.constData());
        if (m_pool)
            m_pool->drain();
        // A worker's failure is the item's, whatever the walk met after it.
        if (const int first = firstError())
            error = first;
        if (!error && !halted() && m_hooks && m_hooks->afterCopied)
            m_hooks->afterCopied(tempName);
    } else if (type == S_IFLNK) {
        const QByteArray parent = PathNames::toDisk(PathNames::parentPath(source));
        UniqueFd parentFd(::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parentFd.valid())
            return fail(lane, errno);
        error = copySymlink(lane, parentFd.get(), name.constData(), st, destinationFd, tempName.constData());
    } else {
        error = copySpecial(lane, st, destinationFd, tempName.constData());
        if (error)
            fail(lane, error);
    }
    if (!error)
        reportProgress();
    return error;
}

bool TreeCopier::mayHandOver(const Lane &lane) const
{
    // Only the walker hands over; a worker that meets a folder where it
    // expected a file (replaced meanwhile) copies it itself.
    return m_workerCount > 0 && !lane.worker;
}

bool TreeCopier::startWorkers()
{
    if (!m_pool)
        m_pool = std::make_unique<Pool>(*this, m_workerCount);
    if (m_pool->size() > 0)
        return true;
    // No thread to be had: everything on the walker. A pool without threads
    // must not stay: a file queued there would wait for nobody and drain()
    // would never return.
    m_pool.reset();
    m_workerCount = 0;
    return false;
}

void TreeCopier::handOver(Job &batch)
{
    if (batch.names.empty())
        return;
    batch.folder->holds.fetch_add(1, std::memory_order_relaxed);
    m_pool->submit({batch.folder, std::exchange(batch.names, {})});
}

void TreeCopier::runJob(Lane &lane, Job &job)
{
    Folder &folder = *job.folder;
    lane.worker = true;
    lane.relative = folder.relative;
    lane.lengths.clear();
    for (const std::string &name : job.names) {
        if (halted())
            break; // the files not started yet are never touched
        lane.push(name.c_str());
        if (int error = copyRegular(lane, folder.source.get(), name.c_str(), folder.target.get(), name.c_str()))
            fail(lane, error);
        lane.pop();
    }
    leave(job.folder);
}

void TreeCopier::leave(const std::shared_ptr<Folder> &folder)
{
    if (folder->holds.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (halted())
        return; // the copy is removed anyway
    Lane lane;
    lane.relative = folder->relative;
    if (int error = copyXattrs(lane, folder->source.get(), folder->target.get()))
        failAttributes(lane, error);
    else if (int error = finishDirectory(folder->target.get(), folder->st))
        failMaking(lane, error);
    else if (m_hooks && m_hooks->afterFolderDone)
        m_hooks->afterFolderDone(QByteArray::fromStdString(folder->relative));
}

int TreeCopier::copyEntry(Lane &lane, int srcDirFd, const char *name, unsigned char type, int dstDirFd,
                          const char *dstName)
{
    if (halted())
        return fail(lane, ECANCELED);
    if (type == DT_REG)
        return copyRegular(lane, srcDirFd, name, dstDirFd, dstName);
    struct stat st;
    if (::fstatat(srcDirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(lane, errno);
    switch (st.st_mode & S_IFMT) {
    case S_IFREG:
        return copyRegular(lane, srcDirFd, name, dstDirFd, dstName);
    case S_IFDIR: {
        if (m_forMove && st.st_dev != m_topDevice)
            return fail(lane, EXDEV, int(TransferErrorCode::NestedMount));
        if (FileIdentity::of(st) == temporaryIdentity) {
            // The destination lies inside the source by a path the first
            // check could not see (a bind mount): never copy our own output.
            return fail(lane, EINVAL, int(TransferErrorCode::IntoItself));
        }
        UniqueFd in(::openat(srcDirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.valid())
            return fail(lane, errno);
        struct stat now;
        if (::fstat(in.get(), &now) != 0)
            return fail(lane, errno);
        if (::mkdirat(dstDirFd, dstName, 0700) != 0)
            return failMaking(lane, errno);
        return copyDirectory(lane, std::move(in), now, dstDirFd, dstName);
    }
    case S_IFLNK:
        return copySymlink(lane, srcDirFd, name, st, dstDirFd, dstName);
    default: {
        const int error = copySpecial(lane, st, dstDirFd, dstName);
        return error ? fail(lane, error) : 0;
    }
    }
}

int TreeCopier::copyRegular(Lane &lane, int srcDirFd, const char *name, int dstDirFd, const char *dstName)
{
    // O_NONBLOCK: should the entry have been swapped for a FIFO since it was
    // listed, opening it does not hang; the fstat below then refuses it.
    UniqueFd in(::openat(srcDirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in.valid()) {
        if (errno == ELOOP) // became a link since it was listed
            return copyEntry(lane, srcDirFd, name, DT_UNKNOWN, dstDirFd, dstName);
        return fail(lane, errno);
    }
    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        return fail(lane, errno);
    if (!S_ISREG(st.st_mode)) {
        in.reset();
        return copyEntry(lane, srcDirFd, name, DT_UNKNOWN, dstDirFd, dstName);
    }
    return copyRegularFrom(lane, in.get(), st, dstDirFd, dstName, name);
}

int TreeCopier::copyRegularFrom(Lane &lane, int in, const struct stat &st, int dstDirFd, const char *dstName,
                                const char *name)
{
    const mode_t createMode = st.st_mode & 0777;
    UniqueFd out(::openat(dstDirFd, dstName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode));
    if (!out.valid())
        return failMaking(lane, errno);
    created(lane);
    // Noted once: when finished, or as unfinished when it fails half-way
    // (by its descriptor, so it is ours), for the removal of the copy.
    const auto failed = [&](int error, bool making, bool attributes = false) {
        if (attributes)
            failAttributes(lane, error);
        else if (making)
            failMaking(lane, error);
        else
            fail(lane, error);
        noteMade(lane, out.get(), "", st, CopyRecord::Stage::Making);
        return error;
    };
    if (int error = copyData(lane, in, out.get(), st, name)) {
        // A full disk or quota is the destination's; a no-op when copyData
        // noted the failure already.
        return failed(error, error == ENOSPC || error == EDQUOT || error == EFBIG);
    }
    // For a move: the original must still be what was read, checked on the
    // open file after the last read (see ChangeStamp for what no check sees).
    bool steady = true;
    if (m_forMove) {
        struct stat after;
        steady = ::fstat(in, &after) == 0 && ChangeStamp::of(after) == ChangeStamp::of(st);
    }
    if (int error = copyXattrs(lane, in, out.get()))
        return failed(error, true, true);
    if (int error = setMode(out.get(), st, createMode))
        return failed(error, true);
    if (int error = finishFile(out.get(), st))
        return failed(error, true);
    if (int error = noteMade(lane, out.get(), "", st, CopyRecord::Stage::Finished, steady))
        return error;
    // close() reports late write errors (NFS and the like).
    if (const int error = out.close())
        return failMaking(lane, error);
    m_entries.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int TreeCopier::setMode(int out, const struct stat &st, mode_t createdWith)
{
    const mode_t wanted = wantedMode(st);
    if ((m_umask == mode_t(-1) || wanted != (createdWith & ~m_umask)) && ::fchmod(out, wanted) != 0)
        return cannotHold(errno) ? 0 : errno;
    return 0;
}

int TreeCopier::finishFile(int out, const struct stat &st)
{
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0)
        return cannotHold(errno) ? 0 : errno;
    return 0;
}

int TreeCopier::copyData(Lane &lane, int in, int out, const struct stat &st, const char *name)
{
    if (st.st_size == 0) {
        // Some files (in /proc and the like) report no size but have
        // content; a single read tells.
        if (m_hooks && m_hooks->beforeChunk) {
            if (int error = m_hooks->beforeChunk(QByteArray(name), 0))
                return error;
        }
        qint64 copied = 0;
        const int error = copyThroughBuffer(lane, in, out, 0, -1, copied);
        m_bytes.fetch_add(copied, std::memory_order_relaxed);
        return error;
    }

    // Whole-file clone where the file system offers it (Btrfs, XFS...).
    if (m_cloneWorks.load(std::memory_order_relaxed) && !(m_hooks && m_hooks->beforeChunk)) {
        if (::ioctl(out, FICLONE, in) == 0) {
            m_bytes.fetch_add(st.st_size, std::memory_order_relaxed);
            return 0;
        }
        m_cloneWorks = false; // not offered here; do not ask again for this item
    }

    // A sparse file keeps its holes: only the data ranges are copied.
    const bool sparse = qint64(st.st_blocks) * 512 < qint64(st.st_size);
    if (!sparse)
        return copyRange(lane, in, out, 0, st.st_size, name);
    off_t offset = 0;
    while (offset < st.st_size) {
        const off_t data = ::lseek(in, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole remains
            return copyRange(lane, in, out, offset, st.st_size - offset, name);
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            hole = st.st_size;
        hole = std::min<off_t>(hole, st.st_size);
        if (int error = copyRange(lane, in, out, data, hole - data, name))
            return error;
        offset = hole;
    }
    if (::ftruncate(out, st.st_size) != 0)
        return errno;
    return 0;
}

int TreeCopier::copyRange(Lane &lane, int in, int out, off_t offset, off_t length, const char *name)
{
    const off_t end = offset + length;
    off_t inOffset = offset;
    while (inOffset < end) {
        if (halted())
            return ECANCELED;
        if (m_hooks && m_hooks->beforeChunk) {
            if (int error = m_hooks->beforeChunk(QByteArray(name), qint64(inOffset)))
                return error;
        }
        const size_t chunk = size_t(std::min<qint64>(m_options.chunkBytes, qint64(end - inOffset)));
        ssize_t n = -1;
        if (m_rangeWorks.load(std::memory_order_relaxed)) {
            off_t outOffset = inOffset;
            off_t from = inOffset;
            n = ::copy_file_range(in, &from, out, &outOffset, chunk, 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS || errno == EBADF
                    || errno == EPERM || errno == ETXTBSY) {
                    m_rangeWorks = false;
                } else {
                    return errno;
                }
            }
        }
        if (n < 0 && m_sendfileWorks.load(std::memory_order_relaxed)) {
            // In-kernel copy between file systems that copy_file_range does
            // not join.
            if (::lseek(out, inOffset, SEEK_SET) < 0)
                return errno;
            off_t from = inOffset;
            n = ::sendfile(out, in, &from, chunk);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
                    m_sendfileWorks = false;
                else
                    return errno;
            }
        }
        if (n < 0) {
            qint64 copied = 0;
            if (int error = copyThroughBuffer(lane, in, out, inOffset, inOffset + off_t(chunk), copied))
                return error;
            n = ssize_t(copied);
        }
        if (n == 0)
            break; // the file shrank while being copied
        if (length > m_options.chunkBytes && removedMeanwhile(out)) {
            // Taken out of the copy (an rm -rf of the destination, say):
            // writing on would fill a file nobody can reach.
            return failMaking(lane, ENOENT, int(TransferErrorCode::CopyChanged));
        }
        inOffset += n;
        m_bytes.fetch_add(n, std::memory_order_relaxed);
        // Progress is the caller's thread's: a worker's chunks show at the
        // walker's next report.
        if (length > m_options.chunkBytes && !lane.worker)
            reportProgress();
    }
    return 0;
}

// Copies through the lane's buffer from `offset` up to `end`, or with `end`
// -1 read in sequence up to the end of the input (a file that reports no
// size but has content, in /proc and the like). Stops early at the end of
// the input; `copied` counts the bytes written.
int TreeCopier::copyThroughBuffer(Lane &lane, int in, int out, off_t offset, off_t end, qint64 &copied)
{
    std::vector<char> &buffer = lane.buffer;
    if (buffer.empty())
        buffer.resize(1 << 20);
    const bool toTheEnd = end < 0;
    while (toTheEnd || offset < end) {
        if (halted())
            return ECANCELED;
        const size_t want = toTheEnd ? buffer.size() : size_t(std::min<off_t>(off_t(buffer.size()), end - offset));
        const ssize_t n = toTheEnd ? ::read(in, buffer.data(), want) : ::pread(in, buffer.data(), want, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        if (int error = writeAllAt(out, buffer.data(), size_t(n), offset))
            return error;
        offset += n;
        copied += n;
    }
    return 0;
}

int TreeCopier::copyDirectory(Lane &lane, UniqueFd in, const struct stat &st, int dstDirFd, const char *dstName)
{
    auto folder = std::make_shared<Folder>();
    folder->target = UniqueFd(::openat(dstDirFd, dstName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder->target.valid())
        return failMaking(lane, errno);
    if (int error = noteMade(lane, folder->target.get(), "", st, CopyRecord::Stage::Making))
        return error;
    folder->source = std::move(in);
    folder->st = st;
    folder->relative = lane.relative;
    m_entries.fetch_add(1, std::memory_order_relaxed);
    const int error = copyContents(lane, folder);
    leave(folder);
    return error;
}

// Cost: one more listing of each folder of the copy, whose names were just
// written and are in the kernel's cache, with a lookup of each entry's inode
// number in the record; a statx only for each folder and where the listing's
// inode number is not the one the file system gives (overlay file systems).
// With the statx per entry made, measured with quillon-bench copy on a tree
// of 20,492 files (ext4 to tmpfs, a loaded 8-core machine): 230 ms median,
// cp -a 3.3 s in the same run.
int TreeCopier::checkStands(int folderFd, const char *name)
{
    const Lane lane;
    const auto changed = [&] { return fail(lane, EIO, int(TransferErrorCode::CopyChanged)); };
    CopyRecord::Made top;
    if (!made.isOurs(folderFd, name, &top))
        return changed();
    if (!S_ISDIR(top.type))
        return made.size() == 1 ? 0 : changed();
    std::unordered_set<ino_t> seen;
    const bool complete = findMade(folderFd, name, seen);
    // A folder of ours that we may not list (copied with mode 0300, say)
    // hides its entries: only fewer than we made is then a loss we can tell.
    if (complete ? seen.size() != made.size() : seen.size() > made.size())
        return changed();
    return 0;
}

bool TreeCopier::findMade(int parentFd, const char *name, std::unordered_set<ino_t> &seen)
{
    UniqueFd dir(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct statx stx;
    if (!dir.valid()) {
        if (errno != EACCES)
            return true; // gone: its entries are not counted
        // Ours, but closed to us: counted, its entries cannot be.
        if (::statx(parentFd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) == 0
            && made.isOurs(stx))
            seen.insert(stx.stx_ino);
        return false;
    }
    if (::statx(dir.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0 || !made.isOurs(stx))
        return true; // not a folder we made: what it holds is not ours
    seen.insert(stx.stx_ino);
    std::vector<std::string> folders;
    {
        DirectoryStream stream(openDirectoryStream(dir.get()));
        if (!stream)
            return false;
        for (;;) {
            const dirent *entry = ::readdir(stream.get());
            if (!entry)
                break;
            const char *child = entry->d_name;
            if (child[0] == '.' && (child[1] == 0 || (child[1] == '.' && child[2] == 0)))
                continue;
            if (entry->d_type == DT_DIR) {
                folders.emplace_back(child);
                continue;
            }
            if (entry->d_type != DT_UNKNOWN && made.listedAsOurs(entry->d_ino, DTTOIF(entry->d_type))) {
                seen.insert(entry->d_ino);
                continue;
            }
            // Not known by the listing's number: ask the file system.
            struct statx cstx;
            if (::statx(dir.get(), child, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &cstx) != 0)
                continue;
            if (S_ISDIR(cstx.stx_mode))
                folders.emplace_back(child);
            else if (made.isOurs(cstx))
                seen.insert(cstx.stx_ino);
        }
    }
    // The stream is closed before going deeper: one descriptor per level.
    bool complete = true;
    for (const std::string &folder : folders)
        complete = findMade(dir.get(), folder.c_str(), seen) && complete;
    return complete;
}

int TreeCopier::finishDirectory(int out, const struct stat &st)
{
    if (::fchmod(out, wantedMode(st)) != 0 && !cannotHold(errno))
        return errno;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0 && !cannotHold(errno))
        return errno;
    return 0;
}

int TreeCopier::copyContents(Lane &lane, const std::shared_ptr<Folder> &folder)
{
    const int srcFd = folder->source.get();
    const int dstFd = folder->target.get();
    DirectoryStream stream(openDirectoryStream(srcFd));
    if (!stream)
        return fail(lane, errno);
    bool handOverFiles = mayHandOver(lane);
    Job batch{folder, {}};
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(stream.get());
        if (!entry) {
            if (errno)
                error = fail(lane, errno);
            break;
        }
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (name[0] == '.' && TransferTemporary::isTemporary(QByteArrayView(name))) {
            // Our own temporary met inside the source: the destination lies
            // inside the item by a path the first check could not see (a bind
            // mount). Told before any temporary is skipped.
            struct stat tst;
            if (TransferTemporary::ownerOf(QByteArrayView(name)) == ::getpid()
                && ::fstatat(srcFd, name, &tst, AT_SYMLINK_NOFOLLOW) == 0
                && FileIdentity::of(tst) == temporaryIdentity) {
                lane.push(name);
                error = fail(lane, EINVAL, int(TransferErrorCode::IntoItself));
                lane.pop();
                break;
            }
            // Another operation's copy under way into this folder, or the
            // leftover of a killed one: not ours to take (half made) nor,
            // for a move, to remove.
            continue;
        }
        if (handOverFiles && entry->d_type == DT_REG && m_workerCount > 0 && (m_pool || startWorkers())) {
            if (halted()) {
                error = fail(lane, ECANCELED);
                break;
            }
            batch.names.emplace_back(name);
            if (batch.names.size() >= filesPerJob)
                handOver(batch);
            reportProgress();
            continue;
        }
        // The files met so far go to the workers before the walk descends.
        if (!batch.names.empty())
            handOver(batch);
        lane.push(name);
        error = copyEntry(lane, srcFd, name, entry->d_type, dstFd, name);
        lane.pop();
        if (error)
            break;
        reportProgress();
    }
    stream.reset();
    if (!error && !halted())
        handOver(batch);
    return error;
}

int TreeCopier::copySymlink(Lane &lane, int srcDirFd, const char *name, const struct stat &st, int dstDirFd,
                            const char *dstName)
{
    std::vector<char> target(size_t(std::max<off_t>(st.st_size, 255)) + 1);
    for (;;) {
        const ssize_t n = ::readlinkat(srcDirFd, name, target.data(), target.size());
        if (n < 0)
            return fail(lane, errno);
        if (size_t(n) < target.size()) {
            target[size_t(n)] = 0;
            break;
        }
        target.resize(target.size() * 2);
    }
    if (::symlinkat(target.data(), dstDirFd, dstName) != 0)
        return failMaking(lane, errno);
    created(lane);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(dstDirFd, dstName, times, AT_SYMLINK_NOFOLLOW) != 0 && !cannotHold(errno)) {
        const int error = failMaking(lane, errno);
        noteMade(lane, dstDirFd, dstName, st, CopyRecord::Stage::Making);
        return error;
    }
    if (int error = noteMade(lane, dstDirFd, dstName, st, CopyRecord::Stage::Finished))
        return error;
    m_entries.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int TreeCopier::copySpecial(Lane &lane, const struct stat &st, int dstDirFd, const char *dstName)
{
    // FIFOs, sockets and devices are made anew, never opened.
    if (::mknodat(dstDirFd, dstName, (st.st_mode & S_IFMT) | 0600, st.st_rdev) != 0)
        return failMaking(lane, errno);
    created(lane);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if ((::fchmodat(dstDirFd, dstName, wantedMode(st), 0) != 0 && !cannotHold(errno))
        || (::utimensat(dstDirFd, dstName, times, AT_SYMLINK_NOFOLLOW) != 0 && !cannotHold(errno))) {
        const int error = failMaking(lane, errno);
        noteMade(lane, dstDirFd, dstName, st, CopyRecord::Stage::Making);
        return error;
    }
    if (int error = noteMade(lane, dstDirFd, dstName, st, CopyRecord::Stage::Finished))
        return error;
    m_entries.fetch_add(1, std::memory_order_relaxed);
    return 0;
}
