#include "platform/FileTransfer.h"

#include "pane_model/FileSystemService.h"
#include "platform/PathNames.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <signal.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------------------
// Small helpers

class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd &operator=(Fd &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

bool isStopped(const TransferOptions &options)
{
    return options.stop && options.stop->load(std::memory_order_relaxed);
}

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

QString lastComponent(const QString &path)
{
    return PathNames::fileName(path);
}

QString parentPath(const QString &path)
{
    return PathNames::parentPath(path);
}

QString quoted(const QString &name)
{
    return QStringLiteral("\u201C%1\u201D").arg(name);
}

// Tells this system's processes from those of another machine sharing the
// folder (a network share) or of another PID namespace (a container): the
// machine's id and our PID namespace, as 8 hex digits (FNV-1a, stable across
// runs). A PID is only ever checked against the processes it could belong to.
QByteArray processSpaceTag()
{
    static const QByteArray tag = [] {
        QByteArray identity;
        for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            QFile file(QString::fromLatin1(path));
            if (file.open(QIODevice::ReadOnly)) {
                identity = file.readAll().trimmed();
                if (!identity.isEmpty())
                    break;
            }
        }
        struct stat ns;
        if (::stat("/proc/self/ns/pid", &ns) == 0)
            identity += '/' + QByteArray::number(quint64(ns.st_ino));
        quint32 hash = 2166136261u;
        for (const char c : std::as_const(identity)) {
            hash ^= quint8(c);
            hash *= 16777619u;
        }
        return QByteArray::number(hash, 16).rightJustified(8, '0');
    }();
    return tag;
}

// ".quillon-partial-<pid>-<tag>-": the start of the temporaries of process
// `pid` on this system.
QByteArray temporaryPrefixOf(qint64 pid)
{
    return QFile::encodeName(FileTransfer::temporaryPrefix()) + QByteArray::number(pid) + '-' + processSpaceTag() + '-';
}

QByteArray randomTemporaryName()
{
    const quint64 marker = QRandomGenerator::global()->generate64();
    return temporaryPrefixOf(qint64(::getpid())) + QByteArray::number(marker, 16).rightJustified(16, '0');
}

bool isHexDigits(QByteArrayView text, qsizetype length)
{
    if (text.size() != length)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// The process that made the temporary `name` when it is one of ours on this
// system, or 0.
pid_t temporaryOwner(QByteArrayView name)
{
    const QByteArray prefix = QFile::encodeName(FileTransfer::temporaryPrefix());
    if (!name.startsWith(prefix))
        return 0;
    const QList<QByteArray> parts = name.sliced(prefix.size()).toByteArray().split('-');
    if (parts.size() != 3 || parts[1] != processSpaceTag() || !isHexDigits(parts[2], 16))
        return 0;
    bool ok = false;
    const qlonglong pid = parts[0].toLongLong(&ok);
    if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max() || parts[0].startsWith('+'))
        return 0;
    return pid_t(pid);
}

// Whether a process with that PID runs (EPERM: it does, as another user).
// A PID taken since by an unrelated process counts as running: its
// temporaries stay until that one ends too.
bool isRunning(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity &) const = default;
};

Identity identityOf(const struct stat &st)
{
    return {st.st_dev, st.st_ino};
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

// Whether the folder open at `folderFd` is the directory `dir` or lies below
// it, found by walking ".." up to the root (so symlinked and relative paths
// to the destination cannot hide it).
int isAtOrBelow(int folderFd, Identity dir, bool &result)
{
    result = false;
    Fd current(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!current.valid())
        return errno;
    for (int depth = 0; depth < 4096; ++depth) {
        struct stat st;
        if (::fstat(current.get(), &st) != 0)
            return errno;
        if (identityOf(st) == dir) {
            result = true;
            return 0;
        }
        Fd parent(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parent.valid())
            return errno;
        struct stat pst;
        if (::fstat(parent.get(), &pst) != 0)
            return errno;
        if (identityOf(pst) == identityOf(st))
            return 0; // reached the root
        current = std::move(parent);
    }
    return ELOOP;
}

struct Stamp {
    qint64 ctimeSec = 0;
    qint64 ctimeNsec = 0;
};

Stamp stampOf(const struct stat &st)
{
    return {qint64(st.st_ctim.tv_sec), qint64(st.st_ctim.tv_nsec)};
}

bool operator==(const Stamp &a, const Stamp &b)
{
    return a.ctimeSec == b.ctimeSec && a.ctimeNsec == b.ctimeNsec;
}

// Best effort: extended attributes (tags and comments live there) are copied
// where both file systems take them; a refusal does not fail the copy.
void copyXattrs(int in, int out)
{
    char small[1024];
    std::vector<char> large;
    char *names = small;
    ssize_t length = ::flistxattr(in, small, sizeof small);
    if (length < 0 && errno == ERANGE) {
        const ssize_t needed = ::flistxattr(in, nullptr, 0);
        if (needed <= 0)
            return;
        large.resize(size_t(needed));
        length = ::flistxattr(in, large.data(), large.size());
        names = large.data();
    }
    if (length <= 0)
        return;
    std::vector<char> value(4096);
    for (const char *name = names; name < names + length; name += std::strlen(name) + 1) {
        ssize_t size = ::fgetxattr(in, name, value.data(), value.size());
        if (size < 0 && errno == ERANGE) {
            const ssize_t needed = ::fgetxattr(in, name, nullptr, 0);
            if (needed < 0)
                continue;
            value.resize(size_t(needed));
            size = ::fgetxattr(in, name, value.data(), value.size());
        }
        if (size >= 0)
            (void)::fsetxattr(out, name, value.data(), size_t(size), 0);
    }
}

// ---------------------------------------------------------------------------
// Removal of a tree we own (a temporary) or of a moved source.

struct Removal {
    const TransferOptions *options = nullptr;
    dev_t device = 0;
    // For a moved source: the entries copied, by inode, with their change
    // time when copied. Entries missing here or changed since are kept.
    const std::unordered_map<ino_t, Stamp> *copied = nullptr;
    // For our own temporary: a folder copied read-only (0555) would refuse
    // the removal of what it holds; give it back its owner's rights first.
    bool ownTree = false;
    bool keptSomething = false;
    int firstError = 0;

    void note(int error)
    {
        if (!firstError)
            firstError = error;
    }

    bool mayRemove(const char *name, const struct stat &st)
    {
        if (options && options->hooks && options->hooks->beforeRemoveSource) {
            if (int error = options->hooks->beforeRemoveSource(QByteArray(name))) {
                note(error);
                return false;
            }
        }
        if (!copied)
            return true;
        const auto it = copied->find(st.st_ino);
        // A folder counts by identity (what it holds is checked entry by
        // entry); anything else must be unchanged since it was copied.
        if (it == copied->end() || (!S_ISDIR(st.st_mode) && !(it->second == stampOf(st)))) {
            keptSomething = true;
            return false;
        }
        return true;
    }

    // Removes `name` in `parentFd`; a folder with what it holds, bottom-up,
    // never following links and never entering another file system.
    void remove(int parentFd, const char *name)
    {
        struct stat st;
        if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            note(errno);
            return;
        }
        if (!S_ISDIR(st.st_mode)) {
            if (mayRemove(name, st) && ::unlinkat(parentFd, name, 0) != 0)
                note(errno);
            return;
        }
        if (st.st_dev != device) {
            note(EBUSY); // a mount point: never emptied
            return;
        }
        if (!mayRemove(name, st))
            return;
        if (ownTree && (st.st_mode & S_IRWXU) != S_IRWXU) {
            // AT_SYMLINK_NOFOLLOW: should the folder have been swapped for a
            // link meanwhile, nothing it names is changed.
            (void)::fchmodat(parentFd, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW);
        }
        {
            Fd dir(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!dir.valid()) {
                note(errno);
                return;
            }
            // Read the names first: removing while reading a directory
            // stream may skip entries.
            std::vector<std::string> names;
            DIR *stream = ::fdopendir(::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0));
            if (!stream) {
                note(errno);
                return;
            }
            for (;;) {
                errno = 0;
                const dirent *entry = ::readdir(stream);
                if (!entry) {
                    if (errno)
                        note(errno);
                    break;
                }
                if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, ".."))
                    names.emplace_back(entry->d_name);
            }
            ::closedir(stream);
            for (const std::string &child : names)
                remove(dir.get(), child.c_str());
        }
        if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0) {
            if (errno == ENOTEMPTY && (keptSomething || firstError))
                return; // holds what was kept on purpose
            note(errno);
        }
    }
};

void removeTemporary(int folderFd, const QByteArray &name)
{
    struct stat st;
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    Removal removal;
    removal.device = st.st_dev;
    removal.ownTree = true;
    removal.remove(folderFd, name.constData());
}

// ---------------------------------------------------------------------------
// The tree copy

class Copier
{
public:
    Copier(const TransferOptions &options, bool forMove)
        : m_options(options), m_hooks(options.hooks), m_forMove(forMove), m_umask(currentUmask())
    {
        if (m_options.chunkBytes <= 0)
            m_options.chunkBytes = qint64(64) << 20;
    }

    // Copies the source (already lstat'ed as `st`) to `tempName` in
    // `destinationFd`. Returns 0 or an errno; `failedAt` then names the entry
    // (relative to the item) where it failed.
    int copyTop(const QString &source, const struct stat &st, int destinationFd, const QByteArray &tempName);

    std::string failedAt;
    bool createdTop = false; // the temporary exists and is ours
    int quillonError = 0; // a TransferErrorCode when the failure is ours
    std::unordered_map<ino_t, Stamp> copied;
    Identity temporaryIdentity;

private:
    int copyEntry(int srcDirFd, const char *name, unsigned char type, int dstDirFd, const char *dstName);
    int copyRegular(int srcDirFd, const char *name, int dstDirFd, const char *dstName);
    int copyRegularFrom(int in, const struct stat &st, int dstDirFd, const char *dstName, const char *name);
    int copyDirectory(int srcFd, const struct stat &st, int dstDirFd, const char *dstName);
    int copyContents(int srcFd, int dstFd);
    int copySymlink(int srcDirFd, const char *name, const struct stat &st, int dstDirFd, const char *dstName);
    int copySpecial(const struct stat &st, int dstDirFd, const char *dstName);
    int copyData(int in, int out, const struct stat &st, const char *name);
    int copyRange(int in, int out, off_t offset, off_t length, const char *name);
    int copyRangeUserSpace(int in, int out, off_t offset, off_t length);
    void finishFile(int in, int out, const struct stat &st);
    void finishDirectory(int in, int out, const struct stat &st);
    void setMode(int out, const struct stat &st, mode_t createdWith);
    void record(const struct stat &st)
    {
        if (m_forMove)
            copied.emplace(st.st_ino, stampOf(st));
    }
    void created()
    {
        if (m_pathLengths.empty())
            createdTop = true;
    }
    void reportProgress()
    {
        if (m_options.progress)
            m_options.progress(m_progress);
    }
    void pushName(const char *name)
    {
        m_pathLengths.push_back(m_relative.size());
        if (!m_relative.empty())
            m_relative += '/';
        m_relative += name;
    }
    void popName()
    {
        m_relative.resize(m_pathLengths.back());
        m_pathLengths.pop_back();
    }
    int fail(int error)
    {
        if (failedAt.empty())
            failedAt = m_relative;
        return error;
    }

    TransferOptions m_options;
    const TransferHooks *m_hooks;
    bool m_forMove;
    mode_t m_umask;
    dev_t m_topDevice = 0;
    bool m_cloneWorks = true;
    bool m_rangeWorks = true;
    bool m_sendfileWorks = true;
    std::vector<char> m_buffer;
    std::string m_relative;
    std::vector<size_t> m_pathLengths;
    TransferProgress m_progress;
};

int Copier::copyTop(const QString &source, const struct stat &st, int destinationFd, const QByteArray &tempName)
{
    m_topDevice = st.st_dev;
    const QByteArray path = QFile::encodeName(source);
    const QByteArray name = QFile::encodeName(lastComponent(source));
    const mode_t type = st.st_mode & S_IFMT;
    int error = 0;
    if (type == S_IFREG) {
        Fd in(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!in.valid())
            return fail(errno);
        struct stat now;
        if (::fstat(in.get(), &now) != 0)
            return fail(errno);
        if (!S_ISREG(now.st_mode))
            return fail(ENOENT); // replaced meanwhile by something else
        error = copyRegularFrom(in.get(), now, destinationFd, tempName.constData(), name.constData());
    } else if (type == S_IFDIR) {
        Fd in(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.valid())
            return fail(errno);
        struct stat now;
        if (::fstat(in.get(), &now) != 0)
            return fail(errno);
        if (::mkdirat(destinationFd, tempName.constData(), 0700) != 0)
            return fail(errno);
        created();
        struct stat made;
        if (::fstatat(destinationFd, tempName.constData(), &made, AT_SYMLINK_NOFOLLOW) == 0)
            temporaryIdentity = identityOf(made);
        error = copyDirectory(in.get(), now, destinationFd, tempName.constData());
    } else if (type == S_IFLNK) {
        const QByteArray parent = QFile::encodeName(parentPath(source));
        Fd parentFd(::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parentFd.valid())
            return fail(errno);
        error = copySymlink(parentFd.get(), name.constData(), st, destinationFd, tempName.constData());
    } else {
        error = copySpecial(st, destinationFd, tempName.constData());
        if (!error)
            record(st);
    }
    if (!error)
        reportProgress();
    return error;
}

int Copier::copyEntry(int srcDirFd, const char *name, unsigned char type, int dstDirFd, const char *dstName)
{
    if (isStopped(m_options))
        return fail(ECANCELED);
    if (type == DT_REG)
        return copyRegular(srcDirFd, name, dstDirFd, dstName);
    struct stat st;
    if (::fstatat(srcDirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno);
    switch (st.st_mode & S_IFMT) {
    case S_IFREG:
        return copyRegular(srcDirFd, name, dstDirFd, dstName);
    case S_IFDIR: {
        if (m_forMove && st.st_dev != m_topDevice) {
            quillonError = int(TransferErrorCode::NestedMount);
            return fail(EXDEV);
        }
        if (identityOf(st) == temporaryIdentity) {
            // The destination lies inside the source by a path the first
            // check could not see (a bind mount): never copy our own output.
            quillonError = int(TransferErrorCode::IntoItself);
            return fail(EINVAL);
        }
        Fd in(::openat(srcDirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.valid())
            return fail(errno);
        struct stat now;
        if (::fstat(in.get(), &now) != 0)
            return fail(errno);
        if (::mkdirat(dstDirFd, dstName, 0700) != 0)
            return fail(errno);
        return copyDirectory(in.get(), now, dstDirFd, dstName);
    }
    case S_IFLNK:
        return copySymlink(srcDirFd, name, st, dstDirFd, dstName);
    default: {
        const int error = copySpecial(st, dstDirFd, dstName);
        if (!error)
            record(st);
        return error ? fail(error) : 0;
    }
    }
}

int Copier::copyRegular(int srcDirFd, const char *name, int dstDirFd, const char *dstName)
{
    // O_NONBLOCK: should the entry have been swapped for a FIFO since it was
    // listed, opening it does not hang; the fstat below then refuses it.
    Fd in(::openat(srcDirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in.valid()) {
        if (errno == ELOOP) // became a link since it was listed
            return copyEntry(srcDirFd, name, DT_UNKNOWN, dstDirFd, dstName);
        return fail(errno);
    }
    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode)) {
        in.reset();
        return copyEntry(srcDirFd, name, DT_UNKNOWN, dstDirFd, dstName);
    }
    return copyRegularFrom(in.get(), st, dstDirFd, dstName, name);
}

int Copier::copyRegularFrom(int in, const struct stat &st, int dstDirFd, const char *dstName, const char *name)
{
    const mode_t createMode = st.st_mode & 0777;
    Fd out(::openat(dstDirFd, dstName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode));
    if (!out.valid())
        return fail(errno);
    created();
    if (int error = copyData(in, out.get(), st, name))
        return fail(error);
    copyXattrs(in, out.get());
    setMode(out.get(), st, createMode);
    finishFile(in, out.get(), st);
    // close() reports late write errors (NFS and the like); the descriptor
    // is gone either way.
    if (::close(out.release()) != 0)
        return fail(errno);
    record(st);
    ++m_progress.entries;
    return 0;
}

void Copier::setMode(int out, const struct stat &st, mode_t createdWith)
{
    const mode_t wanted = wantedMode(st);
    if (m_umask == mode_t(-1) || wanted != (createdWith & ~m_umask))
        (void)::fchmod(out, wanted);
}

void Copier::finishFile(int, int out, const struct stat &st)
{
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(out, times);
}

int Copier::copyData(int in, int out, const struct stat &st, const char *name)
{
    if (st.st_size == 0) {
        // Some files (in /proc and the like) report no size but have
        // content; a single read tells.
        if (m_hooks && m_hooks->beforeChunk) {
            if (int error = m_hooks->beforeChunk(QByteArray(name), 0))
                return error;
        }
        if (m_buffer.empty())
            m_buffer.resize(1 << 20);
        off_t offset = 0;
        for (;;) {
            if (isStopped(m_options))
                return ECANCELED;
            const ssize_t n = ::read(in, m_buffer.data(), m_buffer.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (n == 0)
                return 0;
            if (int error = writeAllAt(out, m_buffer.data(), size_t(n), offset))
                return error;
            offset += n;
            m_progress.bytes += n;
        }
    }

    // Whole-file clone where the file system offers it (Btrfs, XFS...).
    if (m_cloneWorks && !(m_hooks && m_hooks->beforeChunk)) {
        if (::ioctl(out, FICLONE, in) == 0) {
            m_progress.bytes += st.st_size;
            return 0;
        }
        m_cloneWorks = false; // not offered here; do not ask again for this item
    }

    // A sparse file keeps its holes: only the data ranges are copied.
    const bool sparse = qint64(st.st_blocks) * 512 < qint64(st.st_size);
    if (!sparse)
        return copyRange(in, out, 0, st.st_size, name);
    off_t offset = 0;
    while (offset < st.st_size) {
        const off_t data = ::lseek(in, offset, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole remains
            return copyRange(in, out, offset, st.st_size - offset, name);
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            hole = st.st_size;
        hole = std::min<off_t>(hole, st.st_size);
        if (int error = copyRange(in, out, data, hole - data, name))
            return error;
        offset = hole;
    }
    if (::ftruncate(out, st.st_size) != 0)
        return errno;
    return 0;
}

int Copier::copyRange(int in, int out, off_t offset, off_t length, const char *name)
{
    const off_t end = offset + length;
    off_t inOffset = offset;
    while (inOffset < end) {
        if (isStopped(m_options))
            return ECANCELED;
        if (m_hooks && m_hooks->beforeChunk) {
            if (int error = m_hooks->beforeChunk(QByteArray(name), qint64(inOffset)))
                return error;
        }
        const size_t chunk = size_t(std::min<qint64>(m_options.chunkBytes, qint64(end - inOffset)));
        ssize_t n = -1;
        if (m_rangeWorks) {
            off_t outOffset = inOffset;
            off_t from = inOffset;
            n = ::copy_file_range(in, &from, out, &outOffset, chunk, 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS
                    || errno == EBADF || errno == EPERM || errno == ETXTBSY) {
                    m_rangeWorks = false;
                } else {
                    return errno;
                }
            }
        }
        if (n < 0 && m_sendfileWorks) {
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
            if (int error = copyRangeUserSpace(in, out, inOffset, off_t(chunk)))
                return error;
            n = ssize_t(chunk);
        }
        if (n == 0)
            break; // the file shrank while being copied
        inOffset += n;
        m_progress.bytes += n;
        if (length > m_options.chunkBytes)
            reportProgress();
    }
    return 0;
}

int Copier::copyRangeUserSpace(int in, int out, off_t offset, off_t length)
{
    if (m_buffer.empty())
        m_buffer.resize(1 << 20);
    const off_t end = offset + length;
    while (offset < end) {
        const size_t want = size_t(std::min<off_t>(off_t(m_buffer.size()), end - offset));
        const ssize_t n = ::pread(in, m_buffer.data(), want, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        if (int error = writeAllAt(out, m_buffer.data(), size_t(n), offset))
            return error;
        offset += n;
    }
    return 0;
}

int Copier::copyDirectory(int srcFd, const struct stat &st, int dstDirFd, const char *dstName)
{
    Fd out(::openat(dstDirFd, dstName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!out.valid())
        return fail(errno);
    ++m_progress.entries;
    if (int error = copyContents(srcFd, out.get()))
        return error;
    copyXattrs(srcFd, out.get());
    finishDirectory(srcFd, out.get(), st);
    record(st);
    return 0;
}

void Copier::finishDirectory(int, int out, const struct stat &st)
{
    (void)::fchmod(out, wantedMode(st));
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(out, times);
}

int Copier::copyContents(int srcFd, int dstFd)
{
    DIR *stream = ::fdopendir(::fcntl(srcFd, F_DUPFD_CLOEXEC, 0));
    if (!stream)
        return fail(errno);
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(stream);
        if (!entry) {
            if (errno)
                error = fail(errno);
            break;
        }
        const char *name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        pushName(name);
        error = copyEntry(srcFd, name, entry->d_type, dstFd, name);
        popName();
        if (error)
            break;
        reportProgress();
    }
    ::closedir(stream);
    return error;
}

int Copier::copySymlink(int srcDirFd, const char *name, const struct stat &st, int dstDirFd, const char *dstName)
{
    std::vector<char> target(size_t(std::max<off_t>(st.st_size, 255)) + 1);
    for (;;) {
        const ssize_t n = ::readlinkat(srcDirFd, name, target.data(), target.size());
        if (n < 0)
            return fail(errno);
        if (size_t(n) < target.size()) {
            target[size_t(n)] = 0;
            break;
        }
        target.resize(target.size() * 2);
    }
    if (::symlinkat(target.data(), dstDirFd, dstName) != 0)
        return fail(errno);
    created();
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::utimensat(dstDirFd, dstName, times, AT_SYMLINK_NOFOLLOW);
    record(st);
    ++m_progress.entries;
    return 0;
}

int Copier::copySpecial(const struct stat &st, int dstDirFd, const char *dstName)
{
    // FIFOs, sockets and devices are made anew, never opened.
    if (::mknodat(dstDirFd, dstName, (st.st_mode & S_IFMT) | 0600, st.st_rdev) != 0)
        return errno;
    created();
    (void)::fchmodat(dstDirFd, dstName, wantedMode(st), 0);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::utimensat(dstDirFd, dstName, times, AT_SYMLINK_NOFOLLOW);
    ++m_progress.entries;
    return 0;
}

// ---------------------------------------------------------------------------
// Claiming a free name

enum class Verb { Copy, Move };

struct ItemContext {
    Verb verb;
    QString source;
    QString destinationFolder;
    QString name;
    const TransferOptions *options;
};

TransferError posixError(const ItemContext &item, int code, const std::string &inside = {})
{
    const QString verb = item.verb == Verb::Copy ? QStringLiteral("copy") : QStringLiteral("move");
    QString text = QStringLiteral("Could not %1 %2: %3").arg(verb, quoted(item.name), FileTransfer::errnoText(code));
    if (!inside.empty())
        text += QStringLiteral(" (at %1)").arg(quoted(QFile::decodeName(QByteArray::fromStdString(inside))));
    text += QLatin1Char('.');
    return {QStringLiteral("posix"), code, text};
}

TransferError ownError(const ItemContext &item, TransferErrorCode code)
{
    const bool copy = item.verb == Verb::Copy;
    QString text;
    switch (code) {
    case TransferErrorCode::NoDestination:
        text = QStringLiteral("No destination folder was given.");
        break;
    case TransferErrorCode::IntoItself:
        text = QStringLiteral("The folder %1 cannot be %2 into itself or into one of its subfolders.")
                   .arg(quoted(item.name), copy ? QStringLiteral("copied") : QStringLiteral("moved"));
        break;
    case TransferErrorCode::NotAbsolute:
        text = QStringLiteral("Could not %1 %2: the location is not an absolute path.")
                   .arg(copy ? QStringLiteral("copy") : QStringLiteral("move"), quoted(item.source));
        break;
    case TransferErrorCode::UnreadableName:
        text = QStringLiteral("Could not %1 %2: its name is not valid text.")
                   .arg(copy ? QStringLiteral("copy") : QStringLiteral("move"), quoted(item.name));
        break;
    case TransferErrorCode::NestedMount:
        text = QStringLiteral("Could not move %1: it contains another mounted file system.").arg(quoted(item.name));
        break;
    case TransferErrorCode::NulInPath:
        text = QStringLiteral("Could not %1 %2: the location holds a character that names cannot hold.")
                   .arg(copy ? QStringLiteral("copy") : QStringLiteral("move"),
                        quoted(QString(item.name).replace(QChar(0), QChar::ReplacementCharacter)));
        break;
    case TransferErrorCode::SourceChanged:
        text = QStringLiteral("%1 was copied to %2, but parts of the original changed during the move and were kept.")
                   .arg(quoted(item.name), quoted(item.destinationFolder));
        break;
    }
    return {QStringLiteral("quillon"), int(code), text};
}

bool renameNoReplace(const ItemContext &item, int fromFd, const char *from, int toFd, const char *to)
{
    if (item.options->hooks && item.options->hooks->noReplaceUnsupported) {
        errno = EINVAL;
        return false;
    }
    return ::renameat2(fromFd, from, toFd, to, RENAME_NOREPLACE) == 0;
}

// Puts `from` at `to` without ever replacing what is there, also on file
// systems that refuse RENAME_NOREPLACE: there the name is first reserved
// exclusively (a link, an empty folder or an empty file of ours) and only our
// own reservation is replaced. Returns 0 or an errno (EEXIST: name taken).
int placeWithoutReplacing(const ItemContext &item, int fromFd, const char *from, bool isDirectory, int toFd,
                          const char *to)
{
    if (renameNoReplace(item, fromFd, from, toFd, to))
        return 0;
    if (errno != EINVAL)
        return errno;
    if (isDirectory) {
        if (::mkdirat(toFd, to, 0700) != 0)
            return errno;
        if (::renameat(fromFd, from, toFd, to) != 0) {
            const int error = errno;
            (void)::unlinkat(toFd, to, AT_REMOVEDIR); // only if still our empty reservation
            return error;
        }
        return 0;
    }
    if (::linkat(fromFd, from, toFd, to, 0) == 0) {
        (void)::unlinkat(fromFd, from, 0);
        return 0;
    }
    if (errno == EEXIST || errno == EXDEV)
        return errno;
    Fd reservation(::openat(toFd, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!reservation.valid())
        return errno;
    reservation.reset();
    if (::renameat(fromFd, from, toFd, to) != 0) {
        const int error = errno;
        (void)::unlinkat(toFd, to, 0);
        return error;
    }
    return 0;
}

// Chooses the first free name and claims it with `place`; a name taken at the
// last moment moves on to the next free one. Returns 0 and the final path,
// or an errno.
template<typename Place>
int claimFreeName(const ItemContext &item, QString &finalPath, Place place)
{
    QString lastTaken;
    for (int attempt = 0; attempt < 100000; ++attempt) {
        // The naming rule looks without following links (a dangling link
        // takes its name); the exclusive claim below is what guarantees.
        const QString candidate = FileSystemService::uniqueDestination(item.source, item.destinationFolder);
        if (candidate == lastTaken)
            return EEXIST; // the naming rule keeps offering a taken name
        if (item.options->hooks && item.options->hooks->beforeClaimName)
            item.options->hooks->beforeClaimName(candidate);
        const int error = place(QFile::encodeName(lastComponent(candidate)));
        if (error == 0) {
            finalPath = candidate;
            return 0;
        }
        if (error != EEXIST)
            return error;
        lastTaken = candidate;
    }
    return EEXIST;
}

struct Prepared {
    struct stat st {};
    Fd destination;
};

// Checks shared by copy and move. Returns an error, or fills `prepared`.
std::optional<TransferError> prepare(const ItemContext &item, Prepared &prepared)
{
    if (item.destinationFolder.isEmpty())
        return ownError(item, TransferErrorCode::NoDestination);
    if (!item.source.startsWith(QLatin1Char('/')) || !item.destinationFolder.startsWith(QLatin1Char('/'))
        || item.name.isEmpty())
        return ownError(item, TransferErrorCode::NotAbsolute);
    if (item.source.contains(QChar(0)) || item.destinationFolder.contains(QChar(0)))
        return ownError(item, TransferErrorCode::NulInPath);
    if (item.name.contains(QChar::ReplacementCharacter))
        return ownError(item, TransferErrorCode::UnreadableName);
    if (::lstat(QFile::encodeName(item.source).constData(), &prepared.st) != 0)
        return posixError(item, errno);
    // O_PATH: creating entries needs no right to list the folder.
    prepared.destination = Fd(::open(QFile::encodeName(item.destinationFolder).constData(),
                                     O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!prepared.destination.valid()) {
        TransferError failure = posixError(item, errno);
        failure.description = QStringLiteral("Could not %1 %2: the destination folder %3 cannot be opened: %4.")
                                  .arg(item.verb == Verb::Copy ? QStringLiteral("copy") : QStringLiteral("move"),
                                       quoted(item.name), quoted(item.destinationFolder),
                                       FileTransfer::errnoText(failure.code));
        return failure;
    }
    if (S_ISDIR(prepared.st.st_mode)) {
        bool inside = false;
        if (int error = isAtOrBelow(prepared.destination.get(), identityOf(prepared.st), inside))
            return posixError(item, error);
        if (inside)
            return ownError(item, TransferErrorCode::IntoItself);
    }
    return std::nullopt;
}

// Copies into a temporary and renames it to a free name. `copier` keeps what
// the copy recorded (for the removal of a moved source).
TransferResult copyPrepared(const ItemContext &item, Prepared &prepared, Copier &copier)
{
    TransferResult result;
    const int folderFd = prepared.destination.get();
    QByteArray temp;
    int error = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        temp = randomTemporaryName();
        copier.failedAt.clear();
        copier.createdTop = false;
        error = copier.copyTop(item.source, prepared.st, folderFd, temp);
        if (error != EEXIST || copier.createdTop)
            break;
        // Our random name was taken by something else: leave it, pick another.
    }
    if (!error && isStopped(*item.options))
        error = ECANCELED;
    if (error) {
        if (copier.createdTop)
            removeTemporary(folderFd, temp);
        if (copier.quillonError)
            result.error = ownError(item, TransferErrorCode(copier.quillonError));
        else
            result.error = posixError(item, error, copier.failedAt);
        return result;
    }
    const bool isDirectory = S_ISDIR(prepared.st.st_mode);
    error = claimFreeName(item, result.target, [&](const QByteArray &name) {
        return placeWithoutReplacing(item, folderFd, temp.constData(), isDirectory, folderFd, name.constData());
    });
    if (error) {
        removeTemporary(folderFd, temp);
        result.error = posixError(item, error);
    }
    return result;
}

} // namespace

QString FileTransfer::temporaryPrefix()
{
    return QStringLiteral(".quillon-partial-");
}

QString FileTransfer::temporaryPrefix(qint64 pid)
{
    return QFile::decodeName(temporaryPrefixOf(pid));
}

int FileTransfer::removeLeftovers(const QString &folder)
{
    if (!folder.startsWith(QLatin1Char('/')) || folder.contains(QChar(0)))
        return 0;
    Fd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return 0;
    std::vector<std::string> leftovers;
    DIR *stream = ::fdopendir(::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0));
    if (!stream)
        return 0;
    while (const dirent *entry = ::readdir(stream)) {
        // The cheap test first: in a large folder almost no name has the prefix.
        if (entry->d_name[0] == '.' && std::strncmp(entry->d_name, ".quillon-partial-", 17) == 0)
            leftovers.emplace_back(entry->d_name);
    }
    ::closedir(stream);
    static const uid_t user = ::geteuid();
    int removed = 0;
    for (const std::string &name : leftovers) {
        const pid_t pid = temporaryOwner(QByteArrayView(name.data(), qsizetype(name.size())));
        if (pid == 0 || pid == ::getpid() || isRunning(pid))
            continue;
        struct stat st;
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != user)
            continue;
        removeTemporary(dir.get(), QByteArray::fromStdString(name));
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            ++removed;
    }
    return removed;
}

QString FileTransfer::errnoText(int code)
{
    switch (code) {
    case ENOENT:
        return QStringLiteral("The item does not exist");
    case EACCES:
    case EPERM:
        return QStringLiteral("Permission denied");
    case ENOSPC:
        return QStringLiteral("There is not enough space on the disk");
    case EDQUOT:
        return QStringLiteral("The disk quota is exceeded");
    case EROFS:
        return QStringLiteral("The file system is read-only");
    case ENAMETOOLONG:
        return QStringLiteral("The name is too long");
    case EEXIST:
        return QStringLiteral("An item with that name already exists");
    case ENOTDIR:
        return QStringLiteral("The destination is not a folder");
    case EISDIR:
        return QStringLiteral("The item is a folder");
    case ENOTEMPTY:
        return QStringLiteral("The folder is not empty");
    case EBUSY:
        return QStringLiteral("The item is in use");
    case ECANCELED:
        return QStringLiteral("The operation was stopped");
    case EIO:
        return QStringLiteral("A read or write error occurred");
    case ELOOP:
        return QStringLiteral("There are too many levels of symbolic links");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Too many files are open");
    case EFBIG:
        return QStringLiteral("The file is too large for the destination");
    case EXDEV:
        return QStringLiteral("The item is on another file system");
    case EINVAL:
        return QStringLiteral("The operation is not possible here");
    default:
        if (const char *text = strerrordesc_np(code))
            return QString::fromUtf8(text);
        return QStringLiteral("Error %1").arg(code);
    }
}

TransferResult FileTransfer::copyItem(const QString &source, const QString &destinationFolder,
                                      const TransferOptions &options)
{
    const ItemContext item{Verb::Copy, source, destinationFolder, lastComponent(source), &options};
    Prepared prepared;
    if (auto error = prepare(item, prepared))
        return {std::move(error), {}};
    Copier copier(options, false);
    return copyPrepared(item, prepared, copier);
}

TransferResult FileTransfer::moveItem(const QString &source, const QString &destinationFolder,
                                      const TransferOptions &options)
{
    const ItemContext item{Verb::Move, source, destinationFolder, lastComponent(source), &options};
    Prepared prepared;
    if (auto error = prepare(item, prepared))
        return {std::move(error), {}};
    if (isStopped(options))
        return {posixError(item, ECANCELED), {}};

    TransferResult result;
    const QByteArray sourcePath = QFile::encodeName(source);
    const bool isDirectory = S_ISDIR(prepared.st.st_mode);
    const bool forceCrossDevice = options.hooks && options.hooks->forceCrossDevice;
    int error = EXDEV;
    if (!forceCrossDevice) {
        error = claimFreeName(item, result.target, [&](const QByteArray &name) {
            return placeWithoutReplacing(item, AT_FDCWD, sourcePath.constData(), isDirectory,
                                         prepared.destination.get(), name.constData());
        });
    }
    if (error == 0)
        return result;
    if (error != EXDEV) {
        result.error = posixError(item, error);
        result.target.clear();
        return result;
    }

    // Across file systems: the whole item is copied first; the source is
    // removed only once the copy stands complete under its real name.
    Copier copier(options, true);
    result = copyPrepared(item, prepared, copier);
    if (!result.ok())
        return result;
    // The copy must be on the disk before the original goes: after a crash
    // in between, a file system may otherwise hold neither. One syncfs per
    // moved item (not an fsync per file). A link or a special file counts as
    // much; it is never opened itself.
    {
        Fd copy;
        if (S_ISDIR(prepared.st.st_mode) || S_ISREG(prepared.st.st_mode))
            copy = Fd(::open(QFile::encodeName(result.target).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!copy.valid()) // a copy we may not read (mode 000): its folder is on the same file system
            copy = Fd(::open(QFile::encodeName(destinationFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!copy.valid() || ::syncfs(copy.get()) != 0) {
            TransferError failure = posixError(item, errno);
            failure.description = QStringLiteral("%1 was copied to %2, but the copy could not be written to the disk, "
                                                 "so the original was kept: %3.")
                                      .arg(quoted(item.name), quoted(destinationFolder), errnoText(failure.code));
            result.error = failure;
            return result;
        }
    }
    const QByteArray parent = QFile::encodeName(parentPath(source));
    Fd parentFd(::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid()) {
        result.error = posixError(item, errno);
        return result;
    }
    Removal removal;
    removal.options = &options;
    removal.device = prepared.st.st_dev;
    removal.copied = &copier.copied;
    removal.remove(parentFd.get(), QFile::encodeName(item.name).constData());
    if (removal.firstError) {
        TransferError failure = posixError(item, removal.firstError);
        failure.description = QStringLiteral("%1 was copied to %2, but the original could not be removed: %3.")
                                  .arg(quoted(item.name), quoted(destinationFolder),
                                       errnoText(removal.firstError));
        result.error = failure;
    } else if (removal.keptSomething) {
        result.error = ownError(item, TransferErrorCode::SourceChanged);
    }
    return result;
}
